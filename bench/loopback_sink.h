// What the benchmarks' SMTP sinks share: a loopback listener with a thread
// per connection, joined when the sink stops, and the SMTP dialogue that
// answers every command at once and counts the messages.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/net.h"

// Sends every byte, waiting while the socket's buffer is full; false once
// the peer is gone.
bool SendAllBytes(platform::SocketHandle sock, const char* bytes, size_t length);

class LoopbackSink {
 public:
  virtual ~LoopbackSink();
  bool listening() const { return listener_ != platform::kInvalidSocket; }
  int port() const { return port_; }
  long connections() const { return connections_.load(); }

  LoopbackSink(const LoopbackSink&) = delete;
  LoopbackSink& operator=(const LoopbackSink&) = delete;

 protected:
  LoopbackSink() = default;
  // Listens and starts accepting; each connection is served by Serve on a
  // thread of its own, which closes it.
  void Start();
  // Stops accepting and joins every thread; a derived sink calls it before
  // its own members go.
  void Stop();
  bool stopping() const { return stop_.load(); }
  virtual void Serve(platform::SocketHandle sock) = 0;

 private:
  void AcceptLoop();

  platform::SocketHandle listener_ = platform::kInvalidSocket;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<long> connections_{0};
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<std::thread> servers_;
};

// One SMTP connection's side of the conversation.
class SmtpDialogue {
 public:
  enum class After { kMore, kQuit, kStartTls };
  // ehlo: the whole EHLO reply.
  SmtpDialogue(const char* ehlo, std::atomic<long>* messages) : ehlo_(ehlo), messages_(messages) {}
  // Answers every whole line of pending into replies and removes those
  // lines; stops after QUIT, or after STARTTLS when starttls is offered.
  After Answer(std::string* pending, std::string* replies, bool starttls);
  void set_ehlo(const char* ehlo) { ehlo_ = ehlo; }

 private:
  const char* ehlo_;
  std::atomic<long>* messages_;
  bool data_ = false;
};
