// The quicksort of the mail sort. Its exact steps are kept, because the
// order it leaves equal values in is what hosts see.
#pragma once

struct SortPair {
  const char* name;
  char* value;
};

// Negative, 0 or positive as a orders before, with or after b.
using PairCompare = int (*)(const char* a, const char* b, void* context);

// Sorts pairs[0..count-1] by value: pivot at lo + (hi - lo) / 2, Hoare
// partition, the larger part kept on an explicit stack.
void QuickSortPairs(SortPair* pairs, int count, PairCompare compare, void* context);
