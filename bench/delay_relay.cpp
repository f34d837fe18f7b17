/*
 * Joins each accepted client to a new connection to the target and copies bytes both ways at once.
 * Serve runs one direction on an extra thread and the other on its own, and closes both sockets
 * after the two have ended. Carry queues each piece with its due time and sends it when that
 * comes.
 */
#include "delay_relay.h"

#include <chrono>
#include <deque>
#include <string>
#include <thread>
#include <utility>

void DelayRelay::Serve(platform::SocketHandle client) {
  platform::SocketHandle server = platform::ConnectBlocking("127.0.0.1", target_);
  if (server == platform::kInvalidSocket) {
    platform::CloseSocket(client);
    return;
  }
  platform::SetNoDelay(client, true);
  platform::SetNoDelay(server, true);
  std::thread up([this, client, server] { Carry(client, server); });
  Carry(server, client);
  up.join();
  platform::CloseSocket(server);
  platform::CloseSocket(client);
}

void DelayRelay::Carry(platform::SocketHandle from, platform::SocketHandle to) {
  using Clock = std::chrono::steady_clock;
  const auto delay = std::chrono::milliseconds(delayMs_);
  std::deque<std::pair<Clock::time_point, std::string>> held;
  bool open = true;
  char buffer[65536];
  while (!stopping() && (open || !held.empty())) {
    const auto now = Clock::now();
    // Every piece gets the same delay, so due times never decrease and checking the front is
    // enough.
    while (!held.empty() && held.front().first <= now) {
      if (!SendAllBytes(to, held.front().second.data(), held.front().second.size())) return;
      held.pop_front();
    }
    int waitMs = 100;
    if (!held.empty()) {
      // The cast drops part of a millisecond, so one is added: 3.4 ms left waits 4, not 3.
      auto due = std::chrono::duration_cast<std::chrono::milliseconds>(held.front().first - now).count() + 1;
      waitMs = static_cast<int>(due < waitMs ? due : waitMs);
    }
    if (!open) {
      std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
      continue;
    }
    const int ready = platform::WaitReadable(from, waitMs);
    if (ready == 0) continue;
    const long got = ready > 0 ? platform::ReceiveBytes(from, buffer, sizeof buffer, false) : -1;
    if (got <= 0) {
      open = false;
      continue;
    }
    held.emplace_back(Clock::now() + delay, std::string(buffer, static_cast<size_t>(got)));
  }
  platform::ShutdownSocket(to, 1);
}
