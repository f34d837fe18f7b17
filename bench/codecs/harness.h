// What the codec benchmarks share: Google Benchmark (or, where it is not
// built, a stand-in with the same loop interface), registration, the
// measured rates and the ratio table printed at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#if VEXOR_BENCH_STANDIN
#include "standin_benchmark.h"
#else
#include <benchmark/benchmark.h>
#endif

namespace codec_bench {

using BenchFunction = void (*)(benchmark::State&);

// Registers a benchmark; used through VEXOR_CODEC_BENCH.
bool Register(const char* name, BenchFunction function);

// A line of the ratio table: ours against a peer, with the goal if any.
struct Ratio {
  const char* ours;
  const char* peer;
  double goal;  // 0 none
};
bool AddRatio(const char* ours, const char* peer, double goal);

// The input size in bytes (64 MiB; VEXOR_BENCH_MIB changes it).
size_t BigSize();
// Random bytes, the same on every run.
const std::vector<unsigned char>& RandomBytes();

}  // namespace codec_bench

#define VEXOR_BENCH_CONCAT2(a, b) a##b
#define VEXOR_BENCH_CONCAT(a, b) VEXOR_BENCH_CONCAT2(a, b)
#define VEXOR_CODEC_BENCH(name, function) \
  static const bool VEXOR_BENCH_CONCAT(registered_, __LINE__) = codec_bench::Register(name, function)
#define VEXOR_CODEC_RATIO(ours, peer, goal) \
  static const bool VEXOR_BENCH_CONCAT(ratio_, __LINE__) = codec_bench::AddRatio(ours, peer, goal)
