/*
 * Passes write and close jobs from the caller to one helper thread, and brings the blocks back for
 * reuse. Queue appends a job under the mutex; Run swaps out the whole list, performs it in order
 * without the lock, then takes the lock again to return the blocks and lower the counters. The
 * flags idle_ and callerWaiting_ tell each side whether the other sleeps and needs a notify. When
 * no helper runs, Queue does the job on the spot.
 */
#include "read/write_behind.h"

#include <utility>

#include "read/base64_body.h"
#include "read/output_files.h"

void WriteBehind::End() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    // Ends the spin in Run early, so that stopping does not wait for the remaining yields.
    poked_.store(true, std::memory_order_release);
  }
  work_.notify_one();
  thread_.Join();
}

WriteBehind::~WriteBehind() { End(); }

template <typename Ready>
void WriteBehind::WaitFor(std::unique_lock<std::mutex>& lock, Ready ready) {
  if (ready()) return;
  // The thread may be asleep over a few jobs that were too little to wake it; without this wake-up
  // both sides would wait for each other.
  if (idle_) {
    idle_ = false;
    work_.notify_one();
  }
  callerWaiting_ = true;
  done_.wait(lock, ready);
  callerWaiting_ = false;
}

WriteBehind::Block WriteBehind::TakeBlock() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (freeCount_ == 0 && blocks_ < kMaxBlocks) {
    // Counted before the lock is released, so the limit holds while the allocation runs outside
    // it.
    ++blocks_;
    lock.unlock();
    return Block(new char[kBlockSize]);
  }
  WaitFor(lock, [this] { return freeCount_ > 0; });
  return std::move(free_[--freeCount_]);
}

void WriteBehind::ReturnBlock(Block block) {
  if (block == nullptr) return;
  std::lock_guard<std::mutex> lock(mutex_);
  free_[freeCount_++] = std::move(block);
}

void WriteBehind::Write(int number, platform::FileHandle file, Block block, int count, bool close) {
  Queue(Job{number, file, std::move(block), count, close});
}

void WriteBehind::DecodeInto(int number, platform::FileHandle file, MimePart* part, int cap) {
  Job job{number, file, nullptr, 0, true};
  job.part = part;
  job.cap = cap;
  Queue(std::move(job));
}

void WriteBehind::Queue(Job job) {
  // Read now, because the job is moved into the list before the count is added.
  const int count = job.count;
  std::unique_lock<std::mutex> lock(mutex_);
  // Without a helper, the caller writes.
  if (!thread_.Running(helpers_, RunOn, this)) {
    Perform(job);
    if (job.block != nullptr) free_[freeCount_++] = std::move(job.block);
    return;
  }
  // With nothing pending a job gets in whatever its size, so one larger than the byte limit cannot
  // wait forever.
  WaitFor(lock, [&] { return pending_ == 0 || (pending_ < kMaxJobs && queuedBytes_ + count <= kMaxQueuedBytes); });
  jobs_.push_back(std::move(job));
  poked_.store(true, std::memory_order_release);
  ++pending_;
  queuedBytes_ += count;
  const bool wake = idle_ && (jobs_.size() >= kWakeJobs || queuedBytes_ >= kWakeBytes);
  // Cleared here and not by the thread, so the next Queue does not notify a second time before it
  // has woken.
  if (wake) idle_ = false;
  lock.unlock();
  if (wake) work_.notify_one();
}

int WriteBehind::Finish() {
  std::unique_lock<std::mutex> lock(mutex_);
  WaitFor(lock, [this] { return pending_ == 0; });
  return failed_.load(std::memory_order_relaxed);
}

void WriteBehind::Put(const Job& job, const char* bytes, int count) {
  const int failed = failed_.load(std::memory_order_relaxed);
  // After a failed write later files get nothing more: their maker
  // removes them.
  if (count > 0 && (failed < 0 || job.number == failed) &&
      !WriteOutput(job.file, bytes, static_cast<unsigned long>(count)) && failed < 0) {
    failed_.store(job.number, std::memory_order_release);
  }
}

void WriteBehind::Perform(const Job& job) {
  if (job.part != nullptr) {
    if (decoded_ == nullptr) decoded_.reset(new char[kBlockSize]);
    Base64Decoder decoder;
    Base64Body body(job.part, &decoder, job.cap);
    for (int count; (count = body.Fill(decoded_.get(), kBlockSize)) > 0;) Put(job, decoded_.get(), count);
  }
  Put(job, job.block.get(), job.count);
  if (job.close) platform::CloseFile(job.file);
}

void WriteBehind::Run() {
  std::vector<Job> batch;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (jobs_.empty() && !stopping_) {
      // The next file comes within microseconds as a rule: waiting on the
      // processor a little costs less than a sleep and a wake-up.
      lock.unlock();
      for (int i = 0; i < kSpins && !poked_.load(std::memory_order_acquire); ++i) std::this_thread::yield();
      lock.lock();
    }
    while (jobs_.empty() && !stopping_) {
      idle_ = true;
      work_.wait(lock);
    }
    idle_ = false;
    // Reached with an empty list only when stopping, so jobs queued before End are still
    // performed.
    if (jobs_.empty()) return;
    // Everything queued is taken at once, so the lock is taken once a run.
    batch.swap(jobs_);
    // Cleared under the lock while the list is empty; a job queued after this sets it again.
    poked_.store(false, std::memory_order_relaxed);
    lock.unlock();
    int bytes = 0;
    for (const Job& job : batch) {
      Perform(job);
      bytes += job.count;
    }
    lock.lock();
    for (Job& job : batch) {
      if (job.block != nullptr) free_[freeCount_++] = std::move(job.block);
    }
    pending_ -= static_cast<int>(batch.size());
    queuedBytes_ -= bytes;
    batch.clear();
    if (callerWaiting_) done_.notify_all();
  }
}
