/*
 * Runs a listener whose accept thread starts a thread per connection, and answers SMTP text that
 * arrives in pieces. Start must find a port before the accept loop is launched; Stop raises the
 * shared flag, joins the threads and only then closes the listener. The dialogue touches no socket
 * and works on strings its caller passes in.
 */
#include "loopback_sink.h"

#include <cctype>
#include <cstring>

namespace {

// Only line is folded to upper case, so word must be given in capitals.
bool StartsWith(const std::string& line, const char* word) {
  size_t n = std::strlen(word);
  if (line.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (std::toupper(static_cast<unsigned char>(line[i])) != word[i]) return false;
  }
  return true;
}

}  // namespace

bool SendAllBytes(platform::SocketHandle sock, const char* bytes, size_t length) {
  while (length > 0) {
    long sent = platform::SendBytes(sock, bytes, static_cast<long>(length));
    if (sent <= 0) return false;
    bytes += sent;
    length -= static_cast<size_t>(sent);
  }
  return true;
}

LoopbackSink::~LoopbackSink() { Stop(); }

void LoopbackSink::Start() {
  platform::NetStartup();
  listener_ = platform::ListenLoopback(&port_, 64);
  if (listening()) acceptor_ = std::thread([this] { AcceptLoop(); });
}

void LoopbackSink::Stop() {
  stop_ = true;
  // The accept loop is what adds to servers_, so once it has ended the list can no longer grow.
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> servers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    servers.swap(servers_);
  }
  for (std::thread& t : servers) t.join();
  if (listening()) platform::CloseSocket(listener_);
  listener_ = platform::kInvalidSocket;
}

void LoopbackSink::AcceptLoop() {
  while (!stop_) {
    platform::SocketHandle sock = platform::AcceptSocket(listener_, 100);
    if (sock == platform::kInvalidSocket) continue;
    ++connections_;
    std::lock_guard<std::mutex> lock(mutex_);
    servers_.emplace_back([this, sock] { Serve(sock); });
  }
}

SmtpDialogue::After SmtpDialogue::Answer(std::string* pending, std::string* replies, bool starttls) {
  After after = After::kMore;
  size_t start = 0;
  while (after == After::kMore) {
    size_t end = pending->find('\n', start);
    // An unfinished line waits in pending for the next call: "EHLO a\r\nDA" gets the EHLO reply
    // and leaves "DA".
    if (end == std::string::npos) break;
    std::string line = pending->substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Within a message only a lone dot gets a reply, so a body line reading QUIT is not taken as a
    // command.
    if (data_) {
      if (line == ".") {
        data_ = false;
        ++*messages_;
        *replies += "250 OK queued\r\n";
      }
    } else if (StartsWith(line, "EHLO")) {
      *replies += ehlo_;
    } else if (starttls && StartsWith(line, "STARTTLS")) {
      *replies += "220 go ahead\r\n";
      after = After::kStartTls;
    } else if (StartsWith(line, "DATA")) {
      data_ = true;
      *replies += "354 go ahead\r\n";
    } else if (StartsWith(line, "QUIT")) {
      *replies += "221 bye\r\n";
      after = After::kQuit;
    } else {
      *replies += "250 OK\r\n";
    }
  }
  pending->erase(0, start);
  return after;
}
