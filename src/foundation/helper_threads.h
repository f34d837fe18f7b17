// The helper threads of one call: the one way the library runs work of its
// own beside the calling thread. Helpers start when work first needs them,
// are reused for later work of the same call, and have all ended before the
// object goes, which the call that owns it makes sure of before it
// returns. They run only the library's own work, never host code. Where no
// thread can be had, the work is done by the calling thread: Run for a
// piece of work, LazyHelper for a loop.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

class HelperThreads;

// One piece of work handed to the helpers, to wait for by itself.
class HelperTask {
 public:
  HelperTask() = default;
  // Returns once the work has returned (at once when none was handed over).
  void Wait();

  HelperTask(const HelperTask&) = delete;
  HelperTask& operator=(const HelperTask&) = delete;

 private:
  friend class HelperThreads;
  HelperThreads* owner_ = nullptr;
  bool done_ = true;
};

class HelperThreads {
 public:
  static constexpr int kMost = 3;

  HelperThreads() = default;
  // Waits for all work, then ends the threads.
  ~HelperThreads();
  // Starts work(context) on an idle helper, or a new one while there are
  // fewer than kMost; false when none can be had, and the caller does the
  // work itself. task, when given, waits for this work alone.
  bool Start(void (*work)(void* context), void* context, HelperTask* task = nullptr);
  // Start, or work(context) here and now when no helper can be had.
  void Run(void (*work)(void* context), void* context, HelperTask* task);
  // How many works were started on helpers.
  int Count() const { return started_; }
  // How many more works Start would take now (helpers idle or still to
  // be made).
  int Available();
  // Returns when every work started has returned.
  void JoinAll();

  HelperThreads(const HelperThreads&) = delete;
  HelperThreads& operator=(const HelperThreads&) = delete;

 private:
  friend class HelperTask;
  struct Helper {
    std::thread thread;
    void (*work)(void*) = nullptr;
    void* context = nullptr;
    HelperTask* task = nullptr;
  };
  void Serve(int index);

  std::mutex mutex_;
  std::condition_variable wake_;  // helpers wait for work or the end
  std::condition_variable done_;  // waiters wait for work to return
  Helper helpers_[kMost];
  int threads_ = 0;
  int busy_ = 0;
  int started_ = 0;
  bool quit_ = false;
};

// A loop of the call's own (an output writer, a page mover) run on a helper,
// started the first time it is needed.
class LazyHelper {
 public:
  // True when the loop runs on a helper, started now if it was not; false
  // when none could be had (or helpers is null): the owner then does the
  // work itself, now and from then on.
  bool Running(HelperThreads* helpers, void (*loop)(void* context), void* context);
  // Waits for the loop to return, once its owner has told it to stop.
  void Join() { task_.Wait(); }

 private:
  enum class State { NotYet, Running, Alone };
  State state_ = State::NotYet;
  HelperTask task_;
};
