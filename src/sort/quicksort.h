// The quicksort of the mail sort. Its exact steps are kept, because the
// order it leaves equal values in is what hosts see.
#pragma once

struct SortPair {
  const char* name;
  char* value;
  const char* key;  // what the comparison may take instead of value, or null
};

// Negative, 0 or positive as a's value orders before, with or after b's.
using PairCompare = int (*)(const SortPair& a, const SortPair& b, void* context);

// Sorts pairs[0..count-1] by value: pivot at lo + (hi - lo) / 2, Hoare
// partition, the larger part kept on an explicit stack.
void QuickSortPairs(SortPair* pairs, int count, PairCompare compare, void* context);
