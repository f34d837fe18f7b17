// The part of Google Benchmark's interface the codec benchmarks use, for
// builds without it: each benchmark runs until it has taken half a second
// and reports its rate in bytes per second.
#pragma once

#include <chrono>
#include <cstdint>

namespace benchmark {

class State {
 public:
  explicit State(int64_t iterations) : iterations_(iterations) {}

  // Not trivial, so that the unused loop variable draws no warning.
  struct Value {
    ~Value() {}
  };
  struct Iterator {
    State* state;
    int64_t left;
    bool operator!=(const Iterator&) {
      if (left > 0) return true;
      state->Stop();
      return false;
    }
    void operator++() { --left; }
    Value operator*() const { return Value(); }
  };
  Iterator begin() {
    elapsed_ = 0;
    Start();
    return Iterator{this, iterations_};
  }
  Iterator end() { return Iterator{this, 0}; }

  void PauseTiming() { Stop(); }
  void ResumeTiming() { Start(); }
  void SetBytesProcessed(int64_t bytes) { bytes_ = bytes; }
  void SetLabel(const char*) {}
  int64_t iterations() const { return iterations_; }
  double seconds() const { return elapsed_; }
  int64_t bytes() const { return bytes_; }

 private:
  using Clock = std::chrono::steady_clock;
  void Start() { started_ = Clock::now(); }
  void Stop() { elapsed_ += std::chrono::duration<double>(Clock::now() - started_).count(); }

  int64_t iterations_;
  int64_t bytes_ = 0;
  double elapsed_ = 0;
  Clock::time_point started_;
};

template <class T>
inline void DoNotOptimize(T const& value) {
  asm volatile("" : : "r,m"(value) : "memory");
}
inline void ClobberMemory() { asm volatile("" : : : "memory"); }

}  // namespace benchmark
