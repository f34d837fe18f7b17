// Other charsets to host text and back through the platform's code pages;
// the same results on both targets.
#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"

namespace {

TEST(CodePageToAnsi, CharsetsToShiftJis) {
  struct Case {
    unsigned codePage;
    std::string in, out;
  };
  const Case cases[] = {
      {65001, "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", "\x93\xfa\x96\x7b\x8c\xea"},  // 日本語
      {65001, "plain ASCII", "plain ASCII"},
      {65001, "\xef\xbd\x9e", "\x81\x60"},                                             // fullwidth tilde
      {20866, "\xf0\xd2\xc9\xd7\xc5\xd4", "\x84\x50\x84\x82\x84\x79\x84\x72\x84\x75\x84\x84"},  // Привет
      {950, "\xa4\xa4\xa4\xe5", "\x92\x86\x95\xb6"},                                   // 中文
      {936, "\xbc\xf2\xcc\xe5\xd6\xd0\xce\xc4", "?\x91\xcc\x92\x86\x95\xb6"},         // 简 has no form
      {949, "\xc7\xd1\xb1\xb9", "??"},                                                 // 한국
      {28591, "\xa7 caf\xe9", "\x81\x98 caf?"},                                       // § and é
      {1252, "\x80", "?"},                                                             // euro sign
  };
  for (const Case& c : cases) {
    std::string out = "kept:";
    EXPECT_TRUE(platform::CodePageToAnsi(c.codePage, c.in.data(), c.in.size(), &out)) << c.codePage;
    EXPECT_EQ(out, "kept:" + c.out) << c.codePage << " " << c.in;
  }
}

TEST(CodePageToAnsi, NoBestFit) {
  // Look-alikes could turn into a path separator or another character;
  // each becomes '?' instead: yen sign, em dash, wave dash, minus sign,
  // cent sign, broken bar.
  const std::string lookAlikes[] = {"\xc2\xa5", "\xe2\x80\x94", "\xe3\x80\x9c", "\xe2\x88\x92", "\xc2\xa2",
                                    "\xc2\xa6"};
  for (const std::string& in : lookAlikes) {
    std::string out;
    ASSERT_TRUE(platform::CodePageToAnsi(65001, in.data(), in.size(), &out));
    EXPECT_EQ(out, "?") << in;
  }
}

TEST(CodePageToAnsi, CharacterBeyondSixteenBitsIsOneMark) {
  const std::string in = "a\xf0\x9f\x98\x80z";  // an emoji between two letters
  std::string out;
  ASSERT_TRUE(platform::CodePageToAnsi(65001, in.data(), in.size(), &out));
  EXPECT_EQ(out, "a?z");
}

TEST(CodePageToAnsi, InvalidBytesBecomeMarksAndTheRestConverts) {
  const std::string in = "a\xff\xe6\x97\xa5";
  std::string out;
  ASSERT_TRUE(platform::CodePageToAnsi(65001, in.data(), in.size(), &out));
  EXPECT_EQ(out, "a?\x93\xfa");
}

TEST(CodePageToAnsi, UnknownCodePageLeavesTheTextAlone) {
  std::string out = "as it was";
  EXPECT_FALSE(platform::CodePageToAnsi(1, "abc", 3, &out));
  EXPECT_FALSE(platform::AnsiToCodePage(1, "abc", 3, &out));
  EXPECT_EQ(out, "as it was");
}

TEST(AnsiToCodePage, ShiftJisToUtf8) {
  const std::string sjis = "\x93\xfa\x96\x7b\x8c\xea \xb1\x81\x60";  // 日本語, half-width ｱ, ～
  std::string out;
  ASSERT_TRUE(platform::AnsiToCodePage(65001, sjis.data(), sjis.size(), &out));
  EXPECT_EQ(out, "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e \xef\xbd\xb1\xef\xbd\x9e");
  std::string empty;
  EXPECT_TRUE(platform::AnsiToCodePage(65001, "", 0, &empty));
  EXPECT_EQ(empty, "");
}

}  // namespace
