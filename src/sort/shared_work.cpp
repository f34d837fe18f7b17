#include "sort/shared_work.h"

#include <algorithm>
#include <system_error>

namespace {

// Items a thread must have for its start to pay: opening files in one
// folder scales over a few threads, and the machine is the host's.
constexpr int kItemsPerThread = 64;

}  // namespace

int HelpersFor(int count, int processors) {
  const int threads =
      std::min({HelperThreads::kMost + 1, std::max(processors, 1), std::max(count / kItemsPerThread, 1)});
  return threads - 1;
}

int Processors() { return static_cast<int>(std::thread::hardware_concurrency()); }

bool HelperThreads::Start(void (*work)(void* context), void* context) {
  if (count_ == kMost) return false;
  try {
    threads_[count_] = std::thread(work, context);
  } catch (const std::system_error&) {
    return false;
  }
  ++count_;
  return true;
}

void HelperThreads::JoinAll() {
  for (int i = 0; i < count_; ++i) {
    if (threads_[i].joinable()) threads_[i].join();
  }
}
