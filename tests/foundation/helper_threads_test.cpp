#include "foundation/helper_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

// Work that holds its helper until the gate opens.
struct Gate {
  std::mutex mutex;
  std::condition_variable opened;
  bool open = false;
  std::atomic<int> ran{0};
  static void Work(void* self) {
    Gate* gate = static_cast<Gate*>(self);
    std::unique_lock<std::mutex> lock(gate->mutex);
    gate->opened.wait(lock, [gate] { return gate->open; });
    ++gate->ran;
  }
  void Open() {
    std::lock_guard<std::mutex> lock(mutex);
    open = true;
    opened.notify_all();
  }
};

void Count(void* counter) { ++*static_cast<std::atomic<int>*>(counter); }

TEST(HelperThreads, AtMostKMostBusyThenWorkRunsHereAndHelpersAreReused) {
  HelperThreads helpers;
  Gate gate;
  HelperTask held[HelperThreads::kMost];
  for (HelperTask& task : held) ASSERT_TRUE(helpers.Start(Gate::Work, &gate, &task));
  std::atomic<int> counted{0};
  EXPECT_FALSE(helpers.Start(Count, &counted));
  // With every helper busy, Run does the work on the calling thread.
  HelperTask here;
  helpers.Run(Count, &counted, &here);
  EXPECT_EQ(counted.load(), 1);
  here.Wait();
  gate.Open();
  for (HelperTask& task : held) task.Wait();
  EXPECT_EQ(gate.ran.load(), HelperThreads::kMost);
  // The helpers that are done take the next work.
  for (int i = 0; i < 10; ++i) {
    HelperTask task;
    helpers.Run(Count, &counted, &task);
    task.Wait();
  }
  EXPECT_EQ(counted.load(), 11);
  EXPECT_EQ(helpers.Count(), HelperThreads::kMost + 10);
}

TEST(HelperThreads, LazyHelperStartsOnceOrLeavesTheWorkToItsOwner) {
  std::atomic<int> counted{0};
  LazyHelper alone;
  EXPECT_FALSE(alone.Running(nullptr, Count, &counted));
  alone.Join();
  HelperThreads helpers;
  LazyHelper lazy;
  EXPECT_TRUE(lazy.Running(&helpers, Count, &counted));
  EXPECT_TRUE(lazy.Running(&helpers, Count, &counted));  // started once
  lazy.Join();
  EXPECT_EQ(counted.load(), 1);
  EXPECT_EQ(helpers.Count(), 1);
}

}  // namespace
