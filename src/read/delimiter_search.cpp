#include "read/delimiter_search.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "foundation/helper_threads.h"

namespace {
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
    // The range limits only the dash, so a match may begin before at. With dash_ = 1 and a cut at
    // 1000, a pattern beginning at 999 belongs to the second range alone.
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
                                const std::atomic<int>& firstFound) const {
  for (int64_t window = at; window < stop; window += kWindow) {
    if (firstFound.load(std::memory_order_relaxed) < number) return -1;
    const int64_t windowEnd = std::min(stop, window + kWindow);
    platform::MapPagesAhead(mapping, static_cast<uint32_t>(window), static_cast<uint32_t>(windowEnd - window));
    const int64_t match = First(window, windowEnd);
    // The previous window goes one step late, since a compare near the start of this one can still
    // read its last bytes.
    if (window - kWindow >= at) {
      platform::DropMappedPages(mapping, static_cast<uint32_t>(window - kWindow), static_cast<uint32_t>(kWindow));
    }
    if (match >= 0) return match;
  }
  return -1;
}

namespace {
// One piece of a shared search: [begin, end), its first match there.
struct Piece {
  const DashSearch* search;
  int number;
  int64_t begin, end;
  const platform::Mapping* mapping;
  std::atomic<int>* firstFound;
  int64_t match;
};
}  // namespace

void DashSearch::SearchPieceOn(void* context) {
  Piece* piece = static_cast<Piece*>(context);
  piece->match = piece->search->SearchPiece(piece->number, piece->begin, piece->end, *piece->mapping, *piece->firstFound);
  if (piece->match < 0) return;
  std::atomic<int>& first = *piece->firstFound;
  // Only ever lowers the shared number. A failed exchange reloads seen, so the loop ends once an
  // equal or lower number is stored.
  for (int seen = first.load(); piece->number < seen && !first.compare_exchange_weak(seen, piece->number);) {
  }
}

int64_t DashSearch::FirstShared(int64_t at, int64_t stop, const platform::Mapping& mapping,
                                HelperThreads* helpers) const {
  constexpr int kThreads = HelperThreads::kMost + 1;
  // As many pieces as helpers can take now (a page mover may hold one),
  // and the calling thread's.
  const int threads = helpers == nullptr ? 1 : std::min(kThreads, 1 + helpers->Available());
  const int pieces = static_cast<int>(std::min<int64_t>(threads, std::max<int64_t>(1, (stop - at) / kPiece)));
  std::atomic<int> firstFound{pieces};
  Piece piece[kThreads];
  for (int i = 0; i < pieces; ++i) {
    piece[i] = {this, i, at + (stop - at) / pieces * i, i + 1 < pieces ? at + (stop - at) / pieces * (i + 1) : stop,
                &mapping, &firstFound, -1};
  }
  // A piece no helper can take is searched here after the first.
  HelperTask tasks[kThreads];
  bool started[kThreads] = {};
  for (int i = 1; i < pieces; ++i) started[i] = helpers->Start(SearchPieceOn, &piece[i], &tasks[i]);
  SearchPieceOn(&piece[0]);
  for (int i = 1; i < pieces; ++i) {
    if (!started[i]) SearchPieceOn(&piece[i]);
  }
  for (HelperTask& task : tasks) task.Wait();
  for (int i = 0; i < pieces; ++i) {
    if (piece[i].match >= 0) return piece[i].match;
  }
  return -1;
}
