// A relay on loopback that holds each direction's bytes for a set time
// before passing them on, so a benchmark sees the round trips of a real
// network: a client connects to port(), the relay connects to the target.
#pragma once

#include "loopback_sink.h"

class DelayRelay : public LoopbackSink {
 public:
  DelayRelay(int targetPort, int delayMs) : target_(targetPort), delayMs_(delayMs) { Start(); }
  ~DelayRelay() override { Stop(); }
  bool ok() const { return listening(); }
  int delayMs() const { return delayMs_; }

 private:
  void Serve(platform::SocketHandle client) override;
  // Passes what from sends on to to, each piece delayMs_ after it came;
  // once from has ended and everything held went out, ends to's sending.
  void Carry(platform::SocketHandle from, platform::SocketHandle to);

  int target_;
  int delayMs_;
};
