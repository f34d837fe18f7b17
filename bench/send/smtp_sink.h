// A fast SMTP sink on loopback for the send benchmarks: takes any
// conversation, answers every command at once and counts the messages.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/net.h"

class SmtpSink {
 public:
  SmtpSink();
  ~SmtpSink();
  bool ok() const { return listener_ != platform::kInvalidSocket; }
  int port() const { return port_; }
  long messages() const { return messages_.load(); }
  long connections() const { return connections_.load(); }

  SmtpSink(const SmtpSink&) = delete;
  SmtpSink& operator=(const SmtpSink&) = delete;

 private:
  void AcceptLoop();
  void Serve(platform::SocketHandle sock);

  platform::SocketHandle listener_ = platform::kInvalidSocket;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<long> messages_{0};
  std::atomic<long> connections_{0};
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<std::thread> servers_;
};
