// Writing and closing of output files on a thread of its own, strictly in
// the order they were handed over, so that the kernel's work on one file
// overlaps the decoding and the making of the next. The caller keeps every
// step that names files (creating, numbering, removing, moving). Bytes
// travel in blocks from a small pool that come back once written, so
// memory stays the same however much is written.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/helper_threads.h"
#include "platform/platform.h"

class MimePart;

class WriteBehind {
 public:
  static constexpr int kBlockSize = 128 * 1024;
  using Block = std::unique_ptr<char[]>;

  // The thread is one of the call's helpers (none: everything is done on
  // the caller's thread).
  explicit WriteBehind(HelperThreads* helpers) : helpers_(helpers) {}
  // Finishes everything handed over and ends the thread (End).
  ~WriteBehind();
  // The same, before the end of what was handed over is gone; nothing is
  // handed over after it.
  void End();

  // A file has been made: true when its writes go through the thread
  // (every file from the second on; a first file goes once it fills a
  // block), so a message of one small file starts no thread.
  bool NewFile() { return ++files_ > 1; }
  // The number of a file whose writes are handed over from now on.
  int Adopt() { return adopted_++; }

  // A block of kBlockSize bytes; waits while every block is out.
  Block TakeBlock();
  void ReturnBlock(Block block);

  // Writes count bytes of block (none without one) to file after all that
  // was handed over before, then closes file when close is set. After a
  // write fails, later files get no more bytes (only closed): their
  // maker removes them.
  void Write(int number, platform::FileHandle file, Block block, int count, bool close);
  // Decodes the Base64 body of part into file and closes it, as Write
  // would write and close the bytes Base64Body gives from part's cursor
  // (pieces of cap bytes). part belongs to the thread until Finish: the
  // caller leaves it alone, its mapping open.
  void DecodeInto(int number, platform::FileHandle file, MimePart* part, int cap);
  // Waits until everything handed over is done: the number of the first
  // file a write failed for, or -1.
  int Finish();
  // That number as far as the thread has come, without waiting.
  int FailedSoFar() const { return failed_.load(std::memory_order_acquire); }

  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;

 private:
  struct Job {
    int number;
    platform::FileHandle file;
    Block block;
    int count;
    bool close;
    MimePart* part = nullptr;  // a body to decode into file first
    int cap = 0;
  };
  // The bounds of what is handed over and not yet written.
  static constexpr int kMaxBlocks = 32;
  static constexpr int kMaxJobs = 64;
  static constexpr int kMaxQueuedBytes = 1 << 20;
  // An idle thread is woken for this much work (or when the caller waits),
  // so a run of small files costs a wake-up every few files, not each.
  static constexpr size_t kWakeJobs = 8;
  static constexpr int kWakeBytes = kBlockSize;
  // How many times an idle thread yields the processor before it sleeps.
  static constexpr int kSpins = 200;

  void Run();
  static void RunOn(void* self) { static_cast<WriteBehind*>(self)->Run(); }
  void Queue(Job job);
  // Writes and closes as job says, and notes a failed write.
  void Perform(const Job& job);
  // One write of file for job; false when it failed.
  void Put(const Job& job, const char* bytes, int count);
  // Waits (under lock) until ready holds, waking the thread first.
  template <typename Ready>
  void WaitFor(std::unique_lock<std::mutex>& lock, Ready ready);

  std::mutex mutex_;
  std::condition_variable work_;  // the thread waits for jobs
  std::condition_variable done_;  // the caller waits for room or the end
  std::vector<Job> jobs_;
  int pending_ = 0;  // jobs queued or being done
  int queuedBytes_ = 0;
  bool idle_ = false;           // the thread waits for work_
  std::atomic<bool> poked_{false};  // jobs are queued, or the end has come
  bool callerWaiting_ = false;  // the caller waits for done_
  bool stopping_ = false;
  HelperThreads* const helpers_;
  LazyHelper thread_;
  Block free_[kMaxBlocks];
  int freeCount_ = 0;
  int blocks_ = 0;  // blocks made
  int files_ = 0;
  int adopted_ = 0;
  std::atomic<int> failed_{-1};
  // Where bodies are decoded to, on the thread.
  Block decoded_;
};
