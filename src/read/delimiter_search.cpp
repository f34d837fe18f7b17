#include "read/delimiter_search.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <system_error>
#include <thread>

namespace {
constexpr int kThreads = 4;
// Each thread has a piece of at least this much.
constexpr int64_t kPiece = 4 << 20;
// A thread has at most two windows of its piece in memory.
constexpr int64_t kWindow = 512 << 10;
}  // namespace

int64_t DashSearch::First(int64_t at, int64_t stop) const {
  while (at < stop) {
    const void* hit = std::memchr(data_ + at, '-', static_cast<size_t>(stop - at));
    if (hit == nullptr) return -1;
    at = static_cast<const unsigned char*>(hit) - data_;
    const int64_t match = at - dash_;
    ++at;
    if (match < from_ || std::memcmp(data_ + match, pattern_, static_cast<size_t>(n_)) != 0) continue;
    const int64_t after = match + n_;
    const unsigned char next = after < size_ ? data_[after] : 0;
    if (after >= size_ || next < 0x20 || next >= 0x80 || next == '-') return match;
  }
  return -1;
}

int64_t DashSearch::SearchPiece(int number, int64_t at, int64_t stop, const platform::Mapping& mapping,
                                const void* firstFound) const {
  const auto* found = static_cast<const std::atomic<int>*>(firstFound);
  for (int64_t window = at; window < stop; window += kWindow) {
    if (found->load(std::memory_order_relaxed) < number) return -1;
    const int64_t windowEnd = std::min(stop, window + kWindow);
    platform::MapPagesAhead(mapping, static_cast<uint32_t>(window), static_cast<uint32_t>(windowEnd - window));
    const int64_t match = First(window, windowEnd);
    if (window - kWindow >= at) {
      platform::DropMappedPages(mapping, static_cast<uint32_t>(window - kWindow), static_cast<uint32_t>(kWindow));
    }
    if (match >= 0) return match;
  }
  return -1;
}

int64_t DashSearch::FirstShared(int64_t at, int64_t stop, const platform::Mapping& mapping) const {
  const int pieces = static_cast<int>(std::min<int64_t>(kThreads, std::max<int64_t>(1, (stop - at) / kPiece)));
  int64_t bounds[kThreads + 1];
  for (int i = 0; i <= pieces; ++i) bounds[i] = at + (stop - at) / pieces * i;
  bounds[pieces] = stop;
  int64_t matches[kThreads];
  std::atomic<int> firstFound{pieces};
  auto search = [&](int i) {
    matches[i] = SearchPiece(i, bounds[i], bounds[i + 1], mapping, &firstFound);
    if (matches[i] < 0) return;
    for (int seen = firstFound.load(); i < seen && !firstFound.compare_exchange_weak(seen, i);) {
    }
  };
  std::thread helpers[kThreads];
  bool started[kThreads] = {};
  for (int i = 1; i < pieces; ++i) {
    try {
      helpers[i] = std::thread(search, i);
      started[i] = true;
    } catch (const std::system_error&) {
    }
  }
  search(0);
  for (int i = 1; i < pieces; ++i) {
    if (started[i]) helpers[i].join();
    else search(i);
  }
  for (int i = 0; i < pieces; ++i) {
    if (matches[i] >= 0) return matches[i];
  }
  return -1;
}
