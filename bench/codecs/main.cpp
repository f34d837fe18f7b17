#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <utility>

#include "harness.h"

namespace codec_bench {
namespace {

// A static inside the function is built on first use. Registrations from other sources can
// therefore run in any order during static initialization.
std::vector<std::pair<std::string, BenchFunction>>& Benchmarks() {
  static std::vector<std::pair<std::string, BenchFunction>> list;
  return list;
}

std::vector<Ratio>& Ratios() {
  static std::vector<Ratio> list;
  return list;
}

std::map<std::string, double>& Rates() {
  static std::map<std::string, double> rates;
  return rates;
}

#if !VEXOR_BENCH_STANDIN
// Keeps the bytes per second of every run for the ratio table.
class RateReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      auto it = run.counters.find("bytes_per_second");
      // Takes measured runs only, not aggregates such as a mean over repetitions.
      if (it != run.counters.end() && run.run_type == Run::RT_Iteration) {
        Rates()[run.benchmark_name()] = it->second.value;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
};
#endif

void PrintRatios() {
  std::printf("\n%-34s %-34s %10s %10s %8s %6s\n", "ours", "peer", "ours MB/s", "peer MB/s", "ratio", "goal");
  for (const Ratio& r : Ratios()) {
    auto ours = Rates().find(r.ours);
    auto peer = Rates().find(r.peer);
    // Leaves out a pair when either side has no rate, as when a filter skipped it.
    if (ours == Rates().end() || peer == Rates().end() || peer->second <= 0) continue;
    double ratio = ours->second / peer->second;
    char goal[16] = "";
    // A missed goal is marked with "!": a ratio of 1.40 against 1.5 shows "1.50x!".
    if (r.goal > 0) std::snprintf(goal, sizeof(goal), "%.2fx%s", r.goal, ratio >= r.goal ? "" : "!");
    std::printf("%-34s %-34s %10.1f %10.1f %7.2fx %6s\n", r.ours, r.peer, ours->second / 1e6, peer->second / 1e6,
                ratio, goal);
  }
}

}  // namespace

bool Register(const char* name, BenchFunction function) {
  Benchmarks().emplace_back(name, function);
  return true;
}

bool AddRatio(const char* ours, const char* peer, double goal) {
  Ratios().push_back(Ratio{ours, peer, goal});
  return true;
}

size_t BigSize() {
  const char* mib = std::getenv("VEXOR_BENCH_MIB");
  size_t n = mib != nullptr ? std::strtoul(mib, nullptr, 10) : 64;
  // Zero or text that is not a number falls back to 64 MiB.
  return (n > 0 ? n : 64) << 20;
}

const std::vector<unsigned char>& RandomBytes() {
  static const std::vector<unsigned char> bytes = [] {
    std::vector<unsigned char> b(BigSize());
    std::mt19937_64 random(42);
    // BigSize is a whole number of MiB, so steps of eight bytes fill the buffer completely.
    for (size_t i = 0; i + 8 <= b.size(); i += 8) {
      uint64_t v = random();
      for (int k = 0; k < 8; ++k) b[i + k] = static_cast<unsigned char>(v >> (8 * k));
    }
    return b;
  }();
  return bytes;
}

}  // namespace codec_bench

int main(int argc, char** argv) {
  using namespace codec_bench;
#if VEXOR_BENCH_STANDIN
  const char* only = argc > 1 ? argv[1] : nullptr;  // a name part to run only those
  for (auto& [name, function] : Benchmarks()) {
    if (only != nullptr && name.find(only) == std::string::npos) continue;
    int64_t iterations = 1;
    for (;;) {
      benchmark::State state(iterations);
      function(state);
      if (state.seconds() >= 0.5 || iterations >= (int64_t{1} << 40)) {
        double rate = state.seconds() > 0 ? static_cast<double>(state.bytes()) / state.seconds() : 0;
        Rates()[name] = rate;
        std::printf("%-40s %12lld iterations %10.1f MB/s\n", name.c_str(), static_cast<long long>(iterations),
                    rate / 1e6);
        std::fflush(stdout);
        break;
      }
      // Aims at 0.7 seconds to pass the 0.5 limit on the next try, growing at most 100 times. 10
      // iterations in 0.35 seconds lead to 21; the added one guarantees growth.
      double scale = state.seconds() > 0 ? 0.7 / state.seconds() : 100;
      iterations = static_cast<int64_t>(static_cast<double>(iterations) * (scale > 100 ? 100 : scale)) + 1;
    }
  }
#else
  for (auto& [name, function] : Benchmarks()) benchmark::RegisterBenchmark(name.c_str(), function);
  benchmark::Initialize(&argc, argv);
  RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
#endif
  PrintRatios();
  return 0;
}
