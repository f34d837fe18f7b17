// Timing helpers every benchmark can use, on both targets.
#pragma once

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

// Runs work (returning its seconds, or < 0 on failure) runs times in this
// process: the best time, no memory figure.
template <typename Work>
Measure InProcess(int runs, Work work) {
  Measure m;
  for (int i = 0; i < runs; ++i) {
    double s = work();
    if (s < 0) return Measure();
    if (m.seconds < 0 || s < m.seconds) m.seconds = s;
  }
  return m;
}

}  // namespace bench_child
