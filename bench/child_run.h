// Runs a piece of benchmark work in a child process of its own, so the peak
// memory it reports is that work's alone (POSIX only).
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace bench_child {

inline double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The size of a file in MiB.
inline double FileMiB(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return 0;
  std::fseek(f, 0, SEEK_END);
  double mib = static_cast<double>(std::ftell(f)) / (1 << 20);
  std::fclose(f);
  return mib;
}

struct Measure {
  double seconds = -1;  // the best run
  long peakKiB = 0;     // the child's peak resident size
};

// Runs work (returning its seconds, or < 0 on failure) runs times in a
// child; returns the best time and the child's peak memory.
template <typename Work>
Measure InChild(int runs, Work work) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    double best = -1;
    for (int i = 0; i < runs; ++i) {
      double s = work();
      if (s < 0) {
        best = -1;
        break;
      }
      if (best < 0 || s < best) best = s;
    }
    (void)!write(fds[1], &best, sizeof best);
    _exit(0);
  }
  close(fds[1]);
  Measure m;
  if (read(fds[0], &m.seconds, sizeof m.seconds) != sizeof m.seconds) m.seconds = -1;
  close(fds[0]);
  int status;
  struct rusage usage;
  wait4(pid, &status, 0, &usage);
  m.peakKiB = usage.ru_maxrss;
  return m;
}

}  // namespace bench_child
