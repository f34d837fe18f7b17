/*
 * Plays the server side of SMTP over loopback, far enough for a client to hand over its messages,
 * and counts them. One thread accepts connections and starts another for each, which splits the
 * incoming bytes into lines and answers them. The threads share the stop flag and the counters,
 * which are atomic, and the mutex guards the list of connection threads.
 */
#include "smtp_sink.h"

#include <cctype>
#include <cstring>
#include <string>

namespace {

// SendBytes may take only part of the text, so this loops until the rest is gone or a call fails.
bool SendAll(platform::SocketHandle sock, const char* text) {
  long length = static_cast<long>(std::strlen(text));
  while (length > 0) {
    long sent = platform::SendBytes(sock, text, length);
    if (sent <= 0) return false;
    text += sent;
    length -= sent;
  }
  return true;
}

// Only the line is raised to upper case, so word must be given in capitals.
bool StartsWith(const std::string& line, const char* word) {
  size_t n = std::strlen(word);
  if (line.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (std::toupper(static_cast<unsigned char>(line[i])) != word[i]) return false;
  }
  return true;
}

}  // namespace

SmtpSink::SmtpSink() {
  platform::NetStartup();
  listener_ = platform::ListenLoopback(&port_, 64);
  // Without a listener no thread starts, and the destructor has nothing to join or close.
  if (ok()) acceptor_ = std::thread([this] { AcceptLoop(); });
}

SmtpSink::~SmtpSink() {
  stop_ = true;
  // The acceptor is joined first so that no connection thread can be added after the list is
  // taken. The listener is closed last because AcceptLoop uses it.
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> servers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    servers.swap(servers_);
  }
  for (std::thread& t : servers) t.join();
  if (ok()) platform::CloseSocket(listener_);
}

void SmtpSink::AcceptLoop() {
  while (!stop_) {
    platform::SocketHandle sock = platform::AcceptSocket(listener_, 100);
    if (sock == platform::kInvalidSocket) continue;
    ++connections_;
    std::lock_guard<std::mutex> lock(mutex_);
    servers_.emplace_back([this, sock] { Serve(sock); });
  }
}

void SmtpSink::Serve(platform::SocketHandle sock) {
  platform::SetNoDelay(sock, true);
  SendAll(sock, "220 sink ESMTP ready\r\n");
  std::string pending;
  bool data = false;
  char buffer[65536];
  while (!stop_) {
    int ready = platform::WaitReadable(sock, 100);
    if (ready < 0) break;
    if (ready == 0) continue;
    long got = platform::ReceiveBytes(sock, buffer, sizeof buffer, false);
    if (got <= 0) break;
    pending.append(buffer, static_cast<size_t>(got));
    std::string replies;
    bool quit = false;
    size_t start = 0;
    for (;;) {
      size_t end = pending.find('\n', start);
      if (end == std::string::npos) break;
      std::string line = pending.substr(start, end - start);
      start = end + 1;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (data) {
        // Inside a message only a lone dot has meaning; other lines are dropped, even if they read
        // like commands.
        if (line == ".") {
          data = false;
          ++messages_;
          replies += "250 OK queued\r\n";
        }
      } else if (StartsWith(line, "EHLO")) {
        replies += "250-sink\r\n250-8BITMIME\r\n250 SIZE 10000000\r\n";
      } else if (StartsWith(line, "DATA")) {
        data = true;
        replies += "354 go ahead\r\n";
      } else if (StartsWith(line, "QUIT")) {
        replies += "221 bye\r\n";
        quit = true;
        // Lines after QUIT go unanswered, but the replies gathered so far are still sent before
        // the loop ends.
        break;
      } else {
        replies += "250 OK\r\n";
      }
    }
    // An unfinished line waits for the next receive: "RSET\r\nMAI" leaves "MAI".
    pending.erase(0, start);
    if (!replies.empty() && !SendAll(sock, replies.c_str())) break;
    if (quit) break;
  }
  platform::CloseSocket(sock);
}
