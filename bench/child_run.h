// Runs a piece of benchmark work in a child process of its own, so the peak
// memory it reports is that work's alone (POSIX only).
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "measure.h"

namespace bench_child {

// Runs work (returning its seconds, or < 0 on failure) runs times in a
// child; returns the best time and the child's peak memory.
template <typename Work>
Measure InChild(int runs, Work work) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    double best = InProcess(runs, work).seconds;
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
