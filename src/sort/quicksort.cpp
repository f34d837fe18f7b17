#include "sort/quicksort.h"

namespace {

struct Range {
  int lo, hi;
};

// Going on with the smaller part keeps the stack within log2 of the count.
constexpr int kStackSize = 64;

}  // namespace

void QuickSortPairs(SortPair* pairs, int count, PairCompare compare, void* context) {
  if (count < 2) return;
  Range stack[kStackSize];
  int depth = 0;
  int lo = 0, hi = count - 1;
  for (;;) {
    while (lo < hi) {
      const SortPair pivot = pairs[lo + (hi - lo) / 2];
      int i = lo, j = hi;
      do {
        while (compare(pivot, pairs[i], context) > 0) ++i;
        while (compare(pairs[j], pivot, context) > 0) --j;
        if (j < i) break;
        SortPair t = pairs[i];
        pairs[i] = pairs[j];
        pairs[j] = t;
        ++i;
        --j;
      } while (j >= i);
      // [lo, j] and [i, hi]: keep the larger for later.
      if (j - lo < hi - i) {
        stack[depth++] = Range{i, hi};
        hi = j;
      } else {
        stack[depth++] = Range{lo, j};
        lo = i;
      }
    }
    if (depth == 0) return;
    --depth;
    lo = stack[depth].lo;
    hi = stack[depth].hi;
  }
}
