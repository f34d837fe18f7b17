// The pages of a mapping brought in ahead of a reader and let go behind it
// on a thread of their own, so that the reader (decoding a long part) does
// not wait for those calls. Requests are done in order; one that comes
// too late (the reader has passed its pages) is skipped, so memory stays
// what the reader's own calls would keep.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "foundation/helper_threads.h"
#include "platform/platform.h"

class PageMover {
 public:
  // The thread is one of the call's helpers (none: the reader does it).
  PageMover(const platform::Mapping& mapping, HelperThreads* helpers) : mapping_(mapping), helpers_(helpers) {}
  // Waits for the thread: no call touches the mapping once this returns.
  ~PageMover();

  // Where the reader is now.
  void ReaderAt(int64_t offset) { reader_.store(offset, std::memory_order_relaxed); }
  // platform::MapPagesAhead and DropMappedPages, done on the thread (here
  // when no thread can be had).
  void Ahead(uint32_t offset, uint32_t length) { Add({false, offset, length}); }
  void Drop(uint32_t offset, uint32_t length) { Add({true, offset, length}); }

  PageMover(const PageMover&) = delete;
  PageMover& operator=(const PageMover&) = delete;

 private:
  struct Request {
    bool drop;
    uint32_t offset;
    uint32_t length;
  };
  static constexpr int kRequests = 8;
  void Add(Request request);
  void Do(const Request& request) const;
  void Run();
  static void RunOn(void* self) { static_cast<PageMover*>(self)->Run(); }

  const platform::Mapping mapping_;
  std::mutex mutex_;
  std::condition_variable work_;
  Request requests_[kRequests];
  int first_ = 0, count_ = 0;
  std::atomic<int64_t> reader_{0};
  bool stopping_ = false;
  HelperThreads* const helpers_;
  LazyHelper thread_;
};
