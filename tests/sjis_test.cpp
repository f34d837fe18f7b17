#include "foundation/sjis.h"

#include <gtest/gtest.h>

namespace {

TEST(Sjis, LeadByteTable) {
  for (int b = 0; b < 256; ++b) {
    bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    EXPECT_EQ(IsSjisLeadByte(b), lead ? 1 : 0) << b;
  }
  EXPECT_EQ(IsSjisLeadByte(0x181), 1);  // only the low 8 bits count
}

TEST(Sjis, FindCases) {
  struct Case {
    const char* text;
    int c;
    int first;  // offset, -1 none
    int last;
  };
  const Case cases[] = {
      {"\x95\x7C|", '|', 2, 2},         // second byte of a pair is not a '|'
      {"\x95\x7C", '|', -1, -1},
      {"\xB1|\xB1", 0xB1, 0, 2},        // half-width katakana are single bytes
      {"a|b|c", '|', 1, 3},
      {"ab\x81", '|', -1, -1},           // a lead byte as the last byte ends the walk
      {"ab\x81", 0x81, -1, -1},
      {"\x81\\\\x", '\\', 2, 2},
      {"", '|', -1, -1},
  };
  for (const Case& c : cases) {
    const char* first = FindCharSjis(c.text, c.c);
    const char* last = FindLastCharSjis(c.text, c.c);
    EXPECT_EQ(first ? first - c.text : -1, c.first) << c.text;
    EXPECT_EQ(last ? last - c.text : -1, c.last) << c.text;
  }
}

}  // namespace
