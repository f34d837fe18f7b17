// Helper threads of one call, for independent work: every one has ended
// before the call that started it returns.
#pragma once

#include <thread>

class HelperThreads {
 public:
  static constexpr int kMost = 3;

  HelperThreads() = default;
  ~HelperThreads() { JoinAll(); }
  // Starts work(context) on a new thread; false when there are kMost
  // already or the system starts none, and the others do its share.
  bool Start(void (*work)(void* context), void* context);
  int Count() const { return count_; }
  // Returns when every helper has returned.
  void JoinAll();

  HelperThreads(const HelperThreads&) = delete;
  HelperThreads& operator=(const HelperThreads&) = delete;

 private:
  std::thread threads_[kMost];
  int count_ = 0;
};
