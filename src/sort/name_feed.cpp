/*
 * Passes names between threads in batches: filling_ is used without the lock until Send publishes
 * it, and sent_ keeps each batch even after Take, so the destructor can free them all.
 */
#include "sort/name_feed.h"

#include <new>

NameFeed::~NameFeed() {
  delete filling_;
  for (NameBatch* batch : sent_) delete batch;
}

bool NameFeed::Add(const char* name) {
  if (filling_ == nullptr) {
    filling_ = new (std::nothrow) NameBatch;
    if (filling_ == nullptr) return false;
  }
  filling_->names[filling_->count++] = name;
  if (filling_->count == NameBatch::kSize) Send();
  return true;
}

void NameFeed::Send() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    sent_.push_back(filling_);
  }
  filling_ = nullptr;
  sent_one_.notify_one();
}

void NameFeed::Finish() {
  if (filling_ != nullptr) Send();
  {
    std::lock_guard<std::mutex> hold(lock_);
    finished_ = true;
  }
  sent_one_.notify_all();
}

NameBatch* NameFeed::Take() {
  std::unique_lock<std::mutex> hold(lock_);
  // The predicate covers wakeups without news and batches sent before the wait began; after
  // Finish, batches still left are handed out first.
  sent_one_.wait(hold, [this] { return taken_ < sent_.size() || finished_; });
  return taken_ < sent_.size() ? sent_[taken_++] : nullptr;
}
