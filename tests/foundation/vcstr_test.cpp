/*
 * Pins down how VCStr grows, splits, shares and empties its buffer, in exact numbers. The tests
 * read the fields capacity and rest beside the getters, so a change to the allocation step or the
 * split pointer shows at once. Once a buffer exists, GetSize is capacity less one, which keeps a
 * byte for the closing NUL, and GetSpace is what GetLength leaves of that.
 */
#include "foundation/vcstr.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

namespace {

// With capacity 0 both size figures come out as 0 - 1 = -1. Counts of zero or less must not
// allocate.
TEST(VCStr, NewBufferIsUnallocated) {
  VCStr s;
  EXPECT_EQ(s.GetBuffer(), nullptr);
  EXPECT_EQ(s.GetLength(), 0);
  EXPECT_EQ(s.GetSize(), -1);
  EXPECT_EQ(s.GetSpace(), -1);
  char byte = 'x';
  s.Add(&byte, 0);
  s.Add(&byte, -5);
  s.AddStr("");
  s.Expand(0);
  s.Expand(-3);
  EXPECT_EQ(s.GetBuffer(), nullptr);
  EXPECT_EQ(s.capacity, 0);
}

TEST(VCStr, GrowthRule) {
  struct Step {
    const char* what;
    int add;        // bytes for Add, or 0 for one AddByte
    int capacity;   // expected afterwards
    int length;
  };
  // 10 bytes allocate 10 + 2048; filling to capacity - 1 does not grow; one
  // byte more grows by the step alone; a block grows by its size plus a step.
  const Step steps[] = {
      {"first Add", 10, 2058, 10},
      {"fill to the last free byte", 2047, 2058, 2057},
      {"AddByte at full", 0, 4106, 2058},
      {"Add exactly the space", 4106 - 2058 - 1, 4106, 4105},
      {"Add one more", 1, 4106 + 1 + 2048, 4106},
  };
  // The steps build on one object: 10 + 2048 = 2058, then 2047 bytes bring the length to 2057,
  // which still leaves the NUL its place. AddByte adds 2048 for 4106, and the last step adds 1 +
  // 2048 for 6155.
  VCStr s;
  std::string expected;
  for (const Step& step : steps) {
    if (step.add == 0) {
      s.AddByte('#');
      expected += '#';
    } else {
      std::string block(step.add, 'a' + (expected.size() % 26));
      s.Add(&block[0], step.add);
      expected += block;
    }
    EXPECT_EQ(s.capacity, step.capacity) << step.what;
    EXPECT_EQ(s.GetLength(), step.length) << step.what;
    EXPECT_EQ(s.GetSize(), step.capacity - 1) << step.what;
    EXPECT_EQ(s.GetSpace(), step.capacity - step.length - 1) << step.what;
    EXPECT_EQ(std::string(s.GetBuffer(), s.GetLength()), expected) << step.what;
    EXPECT_EQ(s.GetBuffer()[s.GetLength()], '\0') << step.what;
  }
}

TEST(VCStr, FirstAddByteAllocatesOneStep) {
  VCStr s;
  s.AddByte(0x141);  // only the low 8 bits count
  EXPECT_EQ(s.capacity, 2048);
  EXPECT_EQ(s.GetLength(), 1);
  EXPECT_EQ(s.GetBuffer()[0], 0x41);
  s.AddByte(0);
  EXPECT_EQ(s.GetLength(), 2);  // NUL bytes count
}

TEST(VCStr, AddStrBothForms) {
  VCStr s;
  char text[] = "abc";
  s.AddStr(text);
  s.AddStr(static_cast<const char*>("def"));
  EXPECT_STREQ(s.GetBuffer(), "abcdef");
  EXPECT_EQ(s.GetLength(), 6);
}

TEST(VCStr, CompactBounds) {
  VCStr s;
  s.AddStr("hello");
  s.Compact(5);  // n == length changes nothing
  EXPECT_STREQ(s.GetBuffer(), "hello");
  s.Compact(-1);
  EXPECT_STREQ(s.GetBuffer(), "hello");
  s.Compact(4);
  EXPECT_STREQ(s.GetBuffer(), "o");
  EXPECT_EQ(s.GetLength(), 1);
  VCStr empty;
  empty.Compact(0);
  EXPECT_EQ(empty.GetBuffer(), nullptr);
}

TEST(VCStr, ExpandZeroFillsExactly) {
  VCStr s;
  s.AddStr("xy");
  int size = s.GetSize();
  // Dirties all bytes behind the text, so the zeros checked below must come from Expand and not
  // from a fresh allocation.
  std::memset(s.GetBuffer() + 2, 'Z', s.capacity - 2);
  s.Expand(100);
  EXPECT_EQ(s.GetSize(), size + 100);
  EXPECT_EQ(s.GetLength(), 2);
  EXPECT_EQ(std::string(s.GetBuffer(), 2), "xy");
  for (int i = 0; i < 100; ++i) ASSERT_EQ(s.GetBuffer()[2 + i], '\0') << i;
}

TEST(VCStr, FindSplitsOnceAndStays) {
  VCStr s;
  s.AddStr("a.txt|b.txt");
  char* rest = s.Find('|');
  ASSERT_NE(rest, nullptr);
  EXPECT_STREQ(s.GetBuffer(), "a.txt");
  EXPECT_STREQ(rest, "b.txt");
  // The separator is now a NUL but still counts: 5 + 1 + 5 = 11.
  EXPECT_EQ(s.GetLength(), 11);
  EXPECT_EQ(s.Find('x'), rest);  // a current split ignores the character
  s.Clear();
  EXPECT_EQ(s.rest, nullptr);
}

// 0x7C is the code of '|' but here the second half of a character, so a search byte by byte would
// cut it in two.
TEST(VCStr, FindSkipsShiftJisSecondBytes) {
  VCStr s;
  s.AddStr("\x95\x7C");  // '|' only as the second byte of a pair
  EXPECT_EQ(s.Find('|'), nullptr);
  EXPECT_EQ(s.rest, nullptr);
  s.AddStr("|x");
  char* rest = s.Find('|');
  ASSERT_NE(rest, nullptr);
  EXPECT_STREQ(rest, "x");
  VCStr none;
  EXPECT_EQ(none.Find('|'), nullptr);
}

TEST(VCStr, ClearKeepsStorageAndText) {
  VCStr s;
  s.AddStr("old text");
  char* before = s.GetBuffer();
  s.Clear();
  EXPECT_EQ(s.GetLength(), 0);
  EXPECT_EQ(s.GetBuffer(), before);
  EXPECT_STREQ(s.GetBuffer(), "old text");
  s.AddStr("new");
  EXPECT_STREQ(s.GetBuffer(), "new");
}

TEST(VCStr, AssignmentSharesAndDetachHandsOver) {
  VCStr a;
  a.AddStr("shared");
  {
    VCStr b;
    b = a;
    EXPECT_EQ(b.GetBuffer(), a.GetBuffer());
    EXPECT_EQ(b.capacity, a.capacity);
    EXPECT_EQ(b.GetLength(), a.GetLength());
    // Assignment copied the pointer, not the text. b lets go before its scope ends, and a must
    // still read its text afterwards.
    b.Detach();
    EXPECT_EQ(b.GetBuffer(), nullptr);
    EXPECT_EQ(b.GetLength(), 0);
    EXPECT_EQ(b.capacity, 0);
  }
  EXPECT_STREQ(a.GetBuffer(), "shared");
  char* taken = a.GetBuffer();
  a.Find('a');
  a.Detach();
  EXPECT_NE(a.rest, nullptr);  // only Clear resets the split
  free(taken);
}

TEST(VCStr, FailedGrowthThrowsAndEmpties) {
  VCStr s;
  s.AddStr("abc");
  char byte = 'x';
  try {
    // The present capacity plus this count plus the step exceeds INT_MAX. Only one byte stands
    // behind the pointer, so the refusal must come before any copying.
    s.Add(&byte, INT_MAX - 10);  // the new capacity would not fit
    FAIL() << "no exception";
  } catch (const char* text) {
    EXPECT_STREQ(text, "VCStr out of space");
  }
  EXPECT_EQ(s.GetBuffer(), nullptr);
  EXPECT_EQ(s.rest, nullptr);
  EXPECT_EQ(s.capacity, 0);
  EXPECT_EQ(s.GetLength(), 0);
}

}  // namespace
