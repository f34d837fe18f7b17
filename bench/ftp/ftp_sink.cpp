/*
 * Runs a small FTP server on threads: one accepts control connections, and each connection gets a
 * session thread that reads commands and answers them in order. A PASV opens a listener that the
 * next RETR or STOR uses up for its single data connection. Sessions share the block of bytes,
 * which stays unchanged once the threads run, and the atomic count of the last upload. Destruction
 * waits for the sessions, so clients must quit or disconnect first.
 */
#include "ftp_sink.h"

#include <cstdio>
#include <cstring>

#include "platform/net.h"

namespace {

constexpr size_t kBlock = 256 * 1024;

// A send may take only part of the bytes, so this goes on from where the last one stopped.
bool SendAll(uintptr_t sock, const char* bytes, size_t length) {
  while (length > 0) {
    long n = platform::SendBytes(sock, bytes, static_cast<long>(length));
    if (n <= 0) return false;
    bytes += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

bool Reply(uintptr_t sock, const char* line) { return SendAll(sock, line, std::strlen(line)); }

// One command line through CR LF; false when the client has gone.
bool ReadLine(uintptr_t sock, std::string* pending, std::string* line) {
  // Bytes after the first CR LF stay in pending for the next call: "USER a\r\nPASS b" yields "USER
  // a" and leaves "PASS b" waiting for its line end.
  for (;;) {
    size_t end = pending->find("\r\n");
    if (end != std::string::npos) {
      *line = pending->substr(0, end);
      pending->erase(0, end + 2);
      return true;
    }
    char buffer[1024];
    long n = platform::ReceiveBytes(sock, buffer, sizeof buffer, false);
    if (n <= 0) return false;
    pending->append(buffer, static_cast<size_t>(n));
  }
}

}  // namespace

FtpSink::FtpSink(uint64_t fileSize) : fileSize_(fileSize), block_(kBlock) {
  for (size_t i = 0; i < block_.size(); ++i) block_[i] = static_cast<char>(i * 7 + i / 251);
  listener_ = platform::ListenLoopback(&port_, 16);
  // Started last, because the thread uses the listener and its sessions read block_.
  acceptor_ = std::thread(&FtpSink::AcceptLoop, this);
}

// The acceptor is joined before sessions_ is walked, since it is the one that adds to that vector.
// The listener is closed once no thread can use it.
FtpSink::~FtpSink() {
  stopping_ = true;
  acceptor_.join();
  for (auto& t : sessions_) t.join();
  platform::CloseSocket(listener_);
}

void FtpSink::AcceptLoop() {
  while (!stopping_) {
    // stopping_ is looked at only between accepts, so the wait has to be bounded; an invalid
    // socket just means another pass.
    uintptr_t s = platform::AcceptSocket(listener_, 50);
    if (s != platform::kInvalidSocket) sessions_.emplace_back(&FtpSink::Serve, this, s);
  }
}

void FtpSink::Serve(uintptr_t control) {
  std::string pending, line;
  uintptr_t passive = platform::kInvalidSocket;
  Reply(control, "220 bench sink\r\n");
  while (ReadLine(control, &pending, &line)) {
    // With no space in the line, find gives npos and the whole line becomes the verb.
    std::string verb = line.substr(0, line.find(' '));
    for (char& c : verb) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    if (verb == "USER") {
      Reply(control, "331 any password\r\n");
    } else if (verb == "PASS") {
      Reply(control, "230 in\r\n");
    } else if (verb == "PWD") {
      Reply(control, "257 \"/\"\r\n");
    } else if (verb == "TYPE" || verb == "CWD") {
      Reply(control, "200 ok\r\n");
    } else if (verb == "SIZE") {
      char text[64];
      std::snprintf(text, sizeof text, "213 %llu\r\n", static_cast<unsigned long long>(fileSize_));
      Reply(control, text);
    } else if (verb == "PASV") {
      // A repeated PASV replaces the listener of an earlier one that no transfer used.
      if (passive != platform::kInvalidSocket) platform::CloseSocket(passive);
      int port = 0;
      passive = platform::ListenLoopback(&port, 1);
      char text[96];
      // The port goes out as two bytes, high one first: 50000 becomes 195,80, as 195 * 256 + 80 =
      // 50000.
      std::snprintf(text, sizeof text, "227 Entering Passive Mode (127,0,0,1,%d,%d)\r\n", port / 256,
                    port % 256);
      Reply(control, text);
    } else if ((verb == "RETR" || verb == "STOR") && passive != platform::kInvalidSocket) {
      Reply(control, "150 data\r\n");
      uintptr_t data = platform::AcceptSocket(passive, 10000);
      // Each listener serves one transfer, so the next RETR or STOR needs a new PASV.
      platform::CloseSocket(passive);
      passive = platform::kInvalidSocket;
      if (data == platform::kInvalidSocket) {
        Reply(control, "425 no data connection\r\n");
        continue;
      }
      if (verb == "RETR") {
        for (uint64_t left = fileSize_; left > 0;) {
          // The last piece may be shorter than the block: 600 KiB goes out as 256, 256 and 88 KiB.
          size_t n = left < block_.size() ? static_cast<size_t>(left) : block_.size();
          if (!SendAll(data, block_.data(), n)) break;
          left -= n;
        }
      } else {
        uint64_t total = 0;
        std::vector<char> buffer(kBlock);
        long n;
        while ((n = platform::ReceiveBytes(data, buffer.data(), static_cast<long>(buffer.size()), false)) > 0) {
          total += static_cast<uint64_t>(n);
        }
        // Set before the 226 goes out, so a client that waits for that reply can then read the
        // full count from stored().
        stored_ = total;
      }
      platform::ShutdownSocket(data, 1);
      // In stream mode the end of the data connection marks the end of the file.
      platform::CloseSocket(data);
      Reply(control, "226 done\r\n");
    } else if (verb == "QUIT") {
      Reply(control, "221 bye\r\n");
      break;
    } else {
      Reply(control, "500 not here\r\n");
    }
  }
  if (passive != platform::kInvalidSocket) platform::CloseSocket(passive);
  platform::CloseSocket(control);
}
