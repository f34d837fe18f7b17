// The search for a delimiter line in a mapped mail file, through the
// pattern's first '-' with memchr: a Base64 body has no '-' at all, so it
// is passed at memchr's speed. A long stretch is searched in pieces by the
// call's helpers at once, each bringing its pages in and letting them go
// as it moves on, so memory stays flat.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/helper_threads.h"
#include "platform/platform.h"

class DashSearch {
 public:
  // pattern (n bytes, its first '-' at dash) in data (size bytes); a match
  // begins at from or later, and the byte after it is a control byte, a
  // byte of 0x80 or more, a '-', or the end of the data.
  DashSearch(const unsigned char* data, int64_t size, const char* pattern, int n, int dash, int64_t from)
      : data_(data), size_(size), pattern_(pattern), n_(n), dash_(dash), from_(from) {}

  // The first match whose dash lies in [at, stop), or -1.
  int64_t First(int64_t at, int64_t stop) const;
  // The same over a stretch of kSharedFrom bytes or more, shared among
  // the call's helpers (the one of mapping's pages they read).
  int64_t FirstShared(int64_t at, int64_t stop, const platform::Mapping& mapping, HelperThreads* helpers) const;

  static constexpr int64_t kSharedFrom = 8 << 20;
  // A search goes alone this far first: the next delimiter is mostly near,
  // and sharing is worth its cost only for a long stretch without one.
  static constexpr int64_t kAloneFirst = 4 << 20;

 private:
  // The first match of one piece, its pages brought in and let go a window
  // at a time; stops early once an earlier piece than number has a match.
  int64_t SearchPiece(int number, int64_t at, int64_t stop, const platform::Mapping& mapping,
                      const std::atomic<int>& firstFound) const;
  // SearchPiece for one piece of FirstShared (a thread's work), which
  // then tells the search it has a match.
  static void SearchPieceOn(void* piece);

  const unsigned char* data_;
  const int64_t size_;
  const char* pattern_;
  const int n_;
  const int dash_;
  const int64_t from_;
};
