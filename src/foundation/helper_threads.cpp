/*
 * Starts up to three threads in a fixed array and joins them; the count rises only after a thread
 * has really started.
 */
#include "foundation/helper_threads.h"

#include <system_error>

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
