#include "sort/shared_work.h"

#include <algorithm>
#include <thread>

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
