#include "foundation/helper_threads.h"

#include <system_error>

void HelperTask::Wait() {
  if (owner_ == nullptr) return;
  std::unique_lock<std::mutex> lock(owner_->mutex_);
  owner_->done_.wait(lock, [this] { return done_; });
}

HelperThreads::~HelperThreads() {
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [this] { return busy_ == 0; });
  quit_ = true;
  lock.unlock();
  wake_.notify_all();
  for (int i = 0; i < threads_; ++i) helpers_[i].thread.join();
}

bool HelperThreads::Start(void (*work)(void* context), void* context, HelperTask* task) {
  std::lock_guard<std::mutex> lock(mutex_);
  int index = 0;
  while (index < threads_ && helpers_[index].work != nullptr) ++index;
  if (index == kMost) return false;
  Helper& helper = helpers_[index];
  helper.work = work;
  helper.context = context;
  helper.task = task;
  if (index == threads_) {
    try {
      helper.thread = std::thread(&HelperThreads::Serve, this, index);
    } catch (const std::system_error&) {
      helper.work = nullptr;
      return false;
    }
    ++threads_;
  }
  if (task != nullptr) {
    task->owner_ = this;
    task->done_ = false;
  }
  ++busy_;
  ++started_;
  wake_.notify_all();
  return true;
}

void HelperThreads::Run(void (*work)(void* context), void* context, HelperTask* task) {
  if (!Start(work, context, task)) work(context);
}

int HelperThreads::Available() {
  std::lock_guard<std::mutex> lock(mutex_);
  return kMost - busy_;
}

void HelperThreads::JoinAll() {
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [this] { return busy_ == 0; });
}

void HelperThreads::Serve(int index) {
  Helper& helper = helpers_[index];
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return quit_ || helper.work != nullptr; });
    if (helper.work == nullptr) return;
    void (*work)(void*) = helper.work;
    void* context = helper.context;
    lock.unlock();
    work(context);
    lock.lock();
    if (helper.task != nullptr) helper.task->done_ = true;
    helper.task = nullptr;
    helper.work = nullptr;
    --busy_;
    done_.notify_all();
  }
}

bool LazyHelper::Running(HelperThreads* helpers, void (*loop)(void* context), void* context) {
  if (state_ == State::NotYet) {
    state_ = helpers != nullptr && helpers->Start(loop, context, &task_) ? State::Running : State::Alone;
  }
  return state_ == State::Running;
}
