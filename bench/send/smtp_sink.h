// A fast SMTP sink on loopback for the send benchmarks: takes any
// conversation, answers every command at once and counts the messages.
#pragma once

#include <atomic>

#include "loopback_sink.h"

class SmtpSink : public LoopbackSink {
 public:
  SmtpSink() { Start(); }
  ~SmtpSink() override { Stop(); }
  bool ok() const { return listening(); }
  long messages() const { return messages_.load(); }

 private:
  void Serve(platform::SocketHandle sock) override;

  std::atomic<long> messages_{0};
};
