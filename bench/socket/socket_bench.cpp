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
#include <vector>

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

bool EngineRound(VSocket& s, int i) {
  char line[64];
  char reply[64];
  int n = std::snprintf(line, sizeof line, "PING %d\r\n", i);
  return s.WriteString(line, n) == 0 && s.ReadString(reply, sizeof reply) == 0 &&
         std::strncmp(reply, line, static_cast<size_t>(n - 2)) == 0;
}

bool PlainRound(platform::SocketHandle s, std::string& pending, int i) {
  char line[64];
  char buffer[256];
  int n = std::snprintf(line, sizeof line, "PING %d\r\n", i);
  if (platform::SendBytes(s, line, n) != n) return false;
  size_t lf;
  while ((lf = pending.find('\n')) == std::string::npos) {
    long got = platform::ReceiveBytes(s, buffer, sizeof buffer, false);
    if (got <= 0) return false;
    pending.append(buffer, static_cast<size_t>(got));
  }
  bool same = pending.compare(0, static_cast<size_t>(n - 2), line, static_cast<size_t>(n - 2)) == 0;
  pending.erase(0, lf + 1);
  return same;
}

void Fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  net::LibraryAttach(nullptr);  // linked statically: no load hook runs
  int rounds = argc > 1 ? std::atoi(argv[1]) : 20000;
  if (rounds < 1) rounds = 20000;
  {
    EchoServer engineServer, plainServer;
    VSocket engine;
    char host[] = "127.0.0.1";
    if (engine.Connect(host, engineServer.port, 10) != 0) Fail("engine: connect failed");
    platform::SocketHandle plain = platform::ConnectBlocking("127.0.0.1", plainServer.port);
    if (plain == platform::kInvalidSocket) Fail("plain: connect failed");
    platform::SetNoDelay(plain, true);  // as the engine's sockets send
    std::string pending;

    // The two take turns in blocks, so a busy moment of the machine weighs on
    // both alike; the median of the blocks' ratios is the figure to read.
    const int kBlocks = 20;
    std::vector<double> ratios;
    double engineTotal = 0, plainTotal = 0;
    int done = 0;
    for (int b = 0; b < kBlocks; ++b) {
      int count = rounds / kBlocks + (b < rounds % kBlocks ? 1 : 0);
      auto t0 = Clock::now();
      for (int i = 0; i < count; ++i) {
        if (!PlainRound(plain, pending, done + i)) Fail("plain: a round trip failed");
      }
      auto t1 = Clock::now();
      for (int i = 0; i < count; ++i) {
        if (!EngineRound(engine, done + i)) Fail("engine: a round trip failed");
      }
      auto t2 = Clock::now();
      done += count;
      double p = std::chrono::duration<double>(t1 - t0).count();
      double e = std::chrono::duration<double>(t2 - t1).count();
      plainTotal += p;
      engineTotal += e;
      if (count > 0) ratios.push_back(e / p);
    }
    engine.Close();
    platform::CloseSocket(plain);
    std::sort(ratios.begin(), ratios.end());
    double median = ratios[ratios.size() / 2];
    std::printf("%d round trips of a short line over loopback, each way\n", rounds);
    std::printf("  plain blocking socket  %8.2f us per round trip\n", plainTotal * 1e6 / rounds);
    std::printf("  VSocket                %8.2f us per round trip\n", engineTotal * 1e6 / rounds);
    std::printf("  ratio VSocket / plain  %8.2f (totals), %.2f (median of %d blocks)\n",
                engineTotal / plainTotal, median, kBlocks);
  }
  net::LibraryDetach();
  return 0;
}
