// Ping-pong of short lines over loopback: VSocket's WriteString/ReadString
// against a plain blocking-socket loop doing the same exchange with the same
// echo server, in the same run. Prints the time per round trip and the
// ratio engine / plain.
//
//   bench_socket [round trips, default 20000]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "net/library.h"
#include "net/vsocket.h"
#include "platform/net.h"

namespace {

// Echoes every line it gets until the client closes.
void Echo(platform::SocketHandle listener) {
  platform::SocketHandle s = platform::AcceptSocket(listener, 10000);
  if (s == platform::kInvalidSocket) return;
  platform::SetNoDelay(s, true);
  std::string pending;
  char buffer[4096];
  for (;;) {
    long n = platform::ReceiveBytes(s, buffer, sizeof buffer, false);
    if (n <= 0) break;
    pending.append(buffer, static_cast<size_t>(n));
    size_t lf = pending.rfind('\n');
    if (lf == std::string::npos) continue;
    platform::SendBytes(s, pending.data(), static_cast<long>(lf + 1));
    pending.erase(0, lf + 1);
  }
  platform::CloseSocket(s);
}

struct EchoServer {
  EchoServer() {
    listener = platform::ListenLoopback(&port, 4);
    thread = std::thread(Echo, listener);
  }
  ~EchoServer() {
    thread.join();
    platform::CloseSocket(listener);
  }
  int port = 0;
  platform::SocketHandle listener;
  std::thread thread;
};

using Clock = std::chrono::steady_clock;

double EngineRun(int rounds) {
  EchoServer server;
  VSocket s;
  char host[] = "127.0.0.1";
  if (s.Connect(host, server.port, 10) != 0) {
    std::fprintf(stderr, "engine: connect failed\n");
    std::exit(1);
  }
  char line[64];
  char reply[64];
  auto start = Clock::now();
  for (int i = 0; i < rounds; ++i) {
    int n = std::snprintf(line, sizeof line, "PING %d\r\n", i);
    if (s.WriteString(line, n) != 0 || s.ReadString(reply, sizeof reply) != 0 ||
        std::strncmp(reply, line, static_cast<size_t>(n - 2)) != 0) {
      std::fprintf(stderr, "engine: round %d failed\n", i);
      std::exit(1);
    }
  }
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  s.Close();
  return seconds;
}

double PlainRun(int rounds) {
  EchoServer server;
  platform::SocketHandle s = platform::ConnectBlocking("127.0.0.1", server.port);
  if (s == platform::kInvalidSocket) {
    std::fprintf(stderr, "plain: connect failed\n");
    std::exit(1);
  }
  char line[64];
  char buffer[256];
  std::string pending;
  auto start = Clock::now();
  for (int i = 0; i < rounds; ++i) {
    int n = std::snprintf(line, sizeof line, "PING %d\r\n", i);
    platform::SendBytes(s, line, n);
    size_t lf;
    while ((lf = pending.find('\n')) == std::string::npos) {
      long got = platform::ReceiveBytes(s, buffer, sizeof buffer, false);
      if (got <= 0) {
        std::fprintf(stderr, "plain: round %d failed\n", i);
        std::exit(1);
      }
      pending.append(buffer, static_cast<size_t>(got));
    }
    if (pending.compare(0, static_cast<size_t>(n - 2), line, static_cast<size_t>(n - 2)) != 0) {
      std::fprintf(stderr, "plain: round %d echoed wrong\n", i);
      std::exit(1);
    }
    pending.erase(0, lf + 1);
  }
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  platform::CloseSocket(s);
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  net::LibraryAttach(nullptr);  // linked statically: no load hook runs
  int rounds = argc > 1 ? std::atoi(argv[1]) : 20000;
  if (rounds < 1) rounds = 20000;
  // Alternate the two and keep the best of three runs each, so a busy
  // moment of the machine does not decide the ratio.
  double engine = 1e9, plain = 1e9;
  for (int pass = 0; pass < 3; ++pass) {
    plain = std::min(plain, PlainRun(rounds));
    engine = std::min(engine, EngineRun(rounds));
  }
  std::printf("%d round trips of a short line over loopback\n", rounds);
  std::printf("  plain blocking socket  %8.2f us per round trip\n", plain * 1e6 / rounds);
  std::printf("  VSocket                %8.2f us per round trip\n", engine * 1e6 / rounds);
  std::printf("  ratio VSocket / plain  %8.2f\n", engine / plain);
  net::LibraryDetach();
  return 0;
}
