#include "sort/shared_work.h"

#include <algorithm>
#include <system_error>
#include <thread>

namespace {

// Items a thread must have for its start to pay, and the most threads:
// opening files in one folder scales over a few threads, and the machine
// is the host's.
constexpr int kItemsPerThread = 64;
constexpr int kMostThreads = 4;

}  // namespace

bool IndexRuns::Take(int* first, int* end) {
  const int at = next_.fetch_add(kRun, std::memory_order_relaxed);
  if (at >= count_) return false;
  *first = at;
  *end = std::min(count_, at + kRun);
  return true;
}

int HelpersFor(int count) {
  const int processors = static_cast<int>(std::thread::hardware_concurrency());
  const int threads = std::min({kMostThreads, std::max(processors, 1), std::max(count / kItemsPerThread, 1)});
  return threads - 1;
}

void RunWithHelpers(int helpers, void (*work)(void* context), void* context) {
  std::thread started[kMostThreads - 1];
  int count = 0;
  for (; count < std::min(helpers, kMostThreads - 1); ++count) {
    try {
      started[count] = std::thread(work, context);
    } catch (const std::system_error&) {
      break;
    }
  }
  work(context);
  for (int i = 0; i < count; ++i) started[i].join();
}
