// The names of a folder's files handed from the thread that scans the
// folder to the threads that look at the files, in batches of consecutive
// names, while the scan goes on. Each batch keeps what looking at its files
// gave, so the outcomes stay in the folder's order whoever looked.
#pragma once

#include <condition_variable>
#include <mutex>
#include <vector>

#include "sort/quicksort.h"

struct NameBatch {
  static constexpr int kSize = 64;
  int count = 0;
  const char* names[kSize];
  SortPair looked[kSize];  // filled in by the thread that takes the batch
};

class NameFeed {
 public:
  NameFeed() = default;
  ~NameFeed();
  // The scanning thread: name joins the batch being filled, which goes out
  // once full. The name must outlive the feed. False when there is no
  // memory for another batch: the name is left out.
  bool Add(const char* name);
  // The scanning thread: sends out the last batch; takers then end.
  void Finish();
  // The next batch, waiting while the scan may still send one; null once
  // the scan has finished and every batch is taken.
  NameBatch* Take();
  // Once every taker is done: the batches in the order of their names.
  const std::vector<NameBatch*>& Batches() const { return sent_; }

  NameFeed(const NameFeed&) = delete;
  NameFeed& operator=(const NameFeed&) = delete;

 private:
  void Send();

  std::mutex lock_;
  std::condition_variable sent_one_;
  std::vector<NameBatch*> sent_;  // guarded by lock_
  size_t taken_ = 0;              // guarded by lock_
  bool finished_ = false;         // guarded by lock_
  NameBatch* filling_ = nullptr;  // the scanning thread's own
};
