// Helper threads of one call, for independent items: the policy of how many
// pay, and threads that have all ended before the call that started them
// returns.
#pragma once

#include <thread>

// How many helpers pay for count items on a machine of that many
// processors: none for a short list, since starting a thread costs about as
// much as a few items.
int HelpersFor(int count, int processors);
// The machine's processors, as the system counts them (which may cost it a
// few calls of its own).
int Processors();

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
