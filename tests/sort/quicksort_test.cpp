#include "sort/quicksort.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

int CompareText(const SortPair& a, const SortPair& b, void*) {
  return a.value == b.value ? 0 : std::strcmp(a.value, b.value);
}

// Sorts values named by their index and returns the names in the new order.
std::string Sorted(const std::vector<std::string>& values) {
  std::vector<std::string> text(values), names;
  std::vector<SortPair> pairs;
  for (size_t i = 0; i < values.size(); ++i) names.push_back(std::to_string(i));
  for (size_t i = 0; i < values.size(); ++i) pairs.push_back(SortPair{&names[i][0], &text[i][0], nullptr});
  QuickSortPairs(pairs.data(), static_cast<int>(pairs.size()), CompareText, nullptr);
  std::string order;
  for (const SortPair& p : pairs) order += p.name;
  return order;
}

TEST(QuickSortPairs, EqualValuesEndInTheOrderThePartitionLeavesThem) {
  struct Case {
    std::vector<std::string> values;
    const char* order;
  } cases[] = {
      // Worked by hand. x x x: pivot at 1; i stops at 0, j at 2, swap 0 and 2;
      // i = j = 1 meet at the pivot itself, swap in place; [0,0] and [2,2] done.
      {{"x", "x", "x"}, "210"},
      // b a b: pivot a at 1; i stops at 0, j moves back to 1, swap 0 and 1;
      // then [1,2] = b b with its pivot at 1: swap 1 and 2.
      {{"b", "a", "b"}, "120"},
      // a a b: pivot the a at 1, swap 0 and 1; then [1,2] = a b stays.
      {{"a", "a", "b"}, "102"},
      {{"c", "b", "a"}, "210"},
      {{"a", "b", "c", "d"}, "0123"},
      {{"x"}, "0"},
      {{}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Sorted(c.values), c.order);
}

TEST(QuickSortPairs, ManyValuesEndSorted) {
  std::vector<std::string> values;
  uint32_t state = 7;
  for (int i = 0; i < 5000; ++i) {
    state = state * 1103515245u + 12345u;
    values.push_back(std::to_string(state % 97 + 100));  // many equal values
  }
  std::vector<std::string> names(values.size()), text(values);
  std::vector<SortPair> pairs;
  for (size_t i = 0; i < values.size(); ++i) pairs.push_back(SortPair{&names[i][0], &text[i][0], nullptr});
  QuickSortPairs(pairs.data(), static_cast<int>(pairs.size()), CompareText, nullptr);
  for (size_t i = 1; i < pairs.size(); ++i) EXPECT_LE(std::strcmp(pairs[i - 1].value, pairs[i].value), 0);
}

}  // namespace
