// Independent items of one call shared out between the calling thread and a
// few helper threads of the call's own: each thread takes runs of
// consecutive indexes until none are left. Every helper has ended before
// the call that started it returns.
#pragma once

#include <atomic>

class IndexRuns {
 public:
  explicit IndexRuns(int count) : count_(count) {}
  // The next run [*first, *end); false once every index is taken.
  bool Take(int* first, int* end);

  IndexRuns(const IndexRuns&) = delete;
  IndexRuns& operator=(const IndexRuns&) = delete;

 private:
  static constexpr int kRun = 16;
  std::atomic<int> next_{0};
  const int count_;
};

// How many helpers pay for count items: none for a short list, since
// starting a thread costs about as much as a few items.
int HelpersFor(int count);

// Runs work(context) on up to helpers new threads and on the calling thread
// and returns when all of them have returned. A helper that cannot be
// started leaves its share to the others.
void RunWithHelpers(int helpers, void (*work)(void* context), void* context);
