/*
 * Carries out page requests on a helper thread, through a fixed ring guarded by the mutex. Add
 * queues at the tail, Run takes from the head, and the destructor sets the stop flag, wakes the
 * thread and joins it.
 */
#include "read/page_mover.h"

PageMover::~PageMover() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  work_.notify_one();
  thread_.Join();
}

void PageMover::Do(const Request& request) const {
  if (request.drop) platform::DropMappedPages(mapping_, request.offset, request.length);
  else platform::MapPagesAhead(mapping_, request.offset, request.length);
}

void PageMover::Add(Request request) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Without a helper, or with every place taken, the reader does it.
  if (!thread_.Running(helpers_, RunOn, this) || count_ == kRequests) {
    lock.unlock();
    Do(request);
    return;
  }
  // The tail is counted from the head: with first_ 6 and count_ 3 the slot is 9 % 8 = 1.
  requests_[(first_ + count_++) % kRequests] = request;
  lock.unlock();
  work_.notify_one();
}

void PageMover::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_.wait(lock, [this] { return stopping_ || count_ > 0; });
    // Stopping wins over requests still waiting, which are dropped undone.
    if (stopping_) return;
    const Request request = requests_[first_];
    first_ = (first_ + 1) % kRequests;
    --count_;
    // Pages the reader has passed already are not brought in again.
    const bool late = !request.drop && static_cast<int64_t>(request.offset) + request.length <= reader_.load(std::memory_order_relaxed);
    // Unlocked during the page call, so Add need not wait for it.
    lock.unlock();
    if (!late) Do(request);
    lock.lock();
  }
}
