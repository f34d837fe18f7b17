// Host text in both modes: the same results on both targets.
#include "platform/host_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/com_values.h"
#include "platform/com.h"
#include "support/test_support.h"

namespace {

using testing_support::HostText;
using testing_support::ScopedHostCharset;
using testing_support::Utf8;

TEST(HostCharset, NamesInAnyCaseAndNothingElse) {
  ScopedHostCharset restore("Shift_JIS");
  struct Case {
    const char* name;
    bool taken;
    host::Charset after;
  };
  const Case cases[] = {
      {"UTF-8", true, host::Charset::Utf8},          {"shift_jis", true, host::Charset::ShiftJis},
      {"utf-8", true, host::Charset::Utf8},          {"UTF8", false, host::Charset::Utf8},
      {"Shift-JIS", false, host::Charset::Utf8},     {"", false, host::Charset::Utf8},
      {"SHIFT_JIS", true, host::Charset::ShiftJis}, {"utf-8 ", false, host::Charset::ShiftJis},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host::SetCharset(c.name), c.taken) << c.name;
    EXPECT_EQ(host::Current(), c.after) << c.name;
  }
  EXPECT_FALSE(host::SetCharset(nullptr));
}

TEST(HostTextScan, Utf8BytesAreNeverLeadBytes) {
  // "Á|" in UTF-8 is C3 81 7C: 0x81 would start a Shift_JIS pair and hide
  // the bar; "表\" in Shift_JIS is 95 5C 5C, whose first 5C is no
  // backslash.
  const std::string utf8 = "\xc3\x81|x|";
  const std::string sjis = "\x95\x5c\\x";
  {
    ScopedHostCharset mode("UTF-8");
    EXPECT_EQ(host::FindChar(utf8.c_str(), '|'), utf8.c_str() + 2);
    EXPECT_EQ(host::FindLastChar(utf8.c_str(), '|'), utf8.c_str() + 4);
    EXPECT_EQ(host::IsLeadByte(0x81), 0);
  }
  EXPECT_EQ(host::FindChar(utf8.c_str(), '|'), utf8.c_str() + 4);
  EXPECT_EQ(host::FindChar(sjis.c_str(), '\\'), sjis.c_str() + 2);
  EXPECT_EQ(host::FindLastChar(sjis.c_str(), '\\'), sjis.c_str() + 2);
  EXPECT_EQ(host::IsLeadByte(0x81), 1);
}

// Shift_JIS mode: the second byte of a pair is never taken for the byte
// searched, by every scan.
TEST(HostTextScan, ShiftJisPairsHideTheirSecondByte) {
  ScopedHostCharset mode("Shift_JIS");
  for (int b = 0; b < 256; ++b) {
    const bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    EXPECT_EQ(host::IsShiftJisLeadByte(b), lead ? 1 : 0) << b;
    EXPECT_EQ(host::IsLeadByte(b), lead ? 1 : 0) << b;
  }
  EXPECT_EQ(host::IsShiftJisLeadByte(0x181), 1);  // only the low 8 bits count
  struct Case {
    const char* text;
    int c;
    int first;  // offset, -1 none
    int last;
  };
  const Case cases[] = {
      {"\x95\x7C|", '|', 2, 2},  // second byte of a pair is not a '|'
      {"\x95\x7C", '|', -1, -1},
      {"\xB1|\xB1", 0xB1, 0, 2},  // half-width katakana are single bytes
      {"a|b|c", '|', 1, 3},
      {"ab\x81", '|', -1, -1},  // a lead byte as the last byte ends the walk
      {"ab\x81", 0x81, -1, -1},
      {"\x81\\\\x", '\\', 2, 2},
      {"", '|', -1, -1},
      {"abcdefgh\x95|ijklmnop|", '|', 18, 18},  // a pair after a run of eight plain bytes
  };
  for (const Case& c : cases) {
    const char* first = host::FindChar(c.text, c.c);
    const char* within = host::FindChar(c.text, c.text + std::strlen(c.text), c.c);
    const char* last = host::FindLastChar(c.text, c.c);
    EXPECT_EQ(first ? first - c.text : -1, c.first) << c.text;
    EXPECT_EQ(within ? within - c.text : -1, c.first) << c.text;
    EXPECT_EQ(last ? last - c.text : -1, c.last) << c.text;
  }
}

TEST(HostTextCharsets, EveryCharacterReachesUtf8Host) {
  ScopedHostCharset mode("UTF-8");
  struct Case {
    unsigned codePage;
    std::string in;
    std::u16string out;
  };
  const Case cases[] = {
      {65001, Utf8(u"Résumé – 会議 ✓ 𠮷 😀"), u"Résumé – 会議 ✓ 𠮷 😀"},
      {65001, "a\xff" "b\xe6\x97", u"a\uFFFDb\uFFFD"},  // invalid and cut short
      {28591, "caf\xe9", u"café"},
      {1251, "\xcf\xf0\xe8\xe2\xe5\xf2", u"Привет"},
      {28597, "\xe1\xe2\xe3", u"αβγ"},
      {949, "\xc7\xd1\xb1\xb9", u"한국"},
      {936, "\xbc\xf2\xcc\xe5", u"简体"},
  };
  for (const Case& c : cases) {
    std::string out = "kept:";
    EXPECT_TRUE(host::FromCodePage(c.codePage, c.in.data(), c.in.size(), &out)) << c.codePage;
    EXPECT_EQ(out, "kept:" + Utf8(c.out)) << c.codePage;
  }
}

TEST(HostTextCharsets, ShiftJisByTheWindowsMapping) {
  ScopedHostCharset mode("UTF-8");
  struct Case {
    std::string sjis;
    std::u16string text;
  };
  const Case cases[] = {
      {"\x93\xfa\x96\x7b", u"日本"},
      {"\x87\x40\x87\x8a", u"①㈱"},        // NEC row 13
      {"\xfa\x40\xfa\x5c\xed\x40", u"ⅰ纊纊"},  // IBM extensions and the NEC-selected copy
      {"\xb1\xdd\xbc\xde", u"ｱﾝｼﾞ"},     // half-width kana
      {"\x81\x60\x81\x5f", u"～＼"},      // the mappings Windows chose
      {"plain", u"plain"},
  };
  for (const Case& c : cases) {
    std::string out;
    host::FromShiftJis(c.sjis.data(), c.sjis.size(), &out);
    EXPECT_EQ(out, Utf8(c.text)) << c.sjis;
    std::string back;
    EXPECT_TRUE(host::ToShiftJis(out.data(), out.size(), &back)) << c.sjis;
    // The two IBM forms of 纊 come back as one of them.
    if (c.sjis[0] != '\xfa') {
      EXPECT_EQ(back, c.sjis);
    }
  }
  const std::string lacking[] = {Utf8(u"é"), Utf8(u"𠮷"), Utf8(u"😀"), Utf8(u"〜"), "\xff"};
  for (const std::string& text : lacking) {
    std::string sjis;
    EXPECT_FALSE(host::ToShiftJis(text.data(), text.size(), &sjis)) << text;
    EXPECT_EQ(sjis, "?") << text;
  }
}

TEST(HostTextCharsets, ShiftJisModeIsUnchanged) {
  const std::string sjis = HostText(u"会議");
  std::string out;
  host::FromShiftJis(sjis.data(), sjis.size(), &out);
  EXPECT_EQ(out, sjis);
  std::string same;
  EXPECT_TRUE(host::ToShiftJis(sjis.data(), sjis.size(), &same));
  EXPECT_EQ(same, sjis);
  std::string latin;
  ASSERT_TRUE(host::FromCodePage(28591, "caf\xe9", 4, &latin));
  EXPECT_EQ(latin, "caf?");
  std::string wire;
  ASSERT_TRUE(host::ToCodePage(65001, sjis.data(), sjis.size(), &wire));
  EXPECT_EQ(wire, Utf8(u"会議"));
}

TEST(HostTextWide, ScriptingStringsThroughUtf8) {
  ScopedHostCharset mode("UTF-8");
  const std::u16string texts[] = {u"Résumé – 会議 ✓", u"𠮷野家 😀", u""};
  for (const std::u16string& text : texts) {
    const std::string bytes = Utf8(text);
    com::BSTR wide = AnsiToWideBstr(bytes.c_str());
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(wide)), text);
    // A record field handed to a callback and read back.
    com::BSTR field = com::SysAllocStringByteLen(bytes.data(), static_cast<unsigned>(bytes.size()));
    BstrText copy;
    copy.TakeFrom(&field);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(field)), text);
    copy.CopyBack(&field, 1);
    EXPECT_EQ(std::string(copy.text()), bytes);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(field), com::SysStringByteLen(field)), bytes);
    com::SysFreeString(field);
    com::SysFreeString(wide);
  }
}

TEST(HostTextOrderUtf8, JapaneseOrderThenCodePoints) {
  ScopedHostCharset mode("UTF-8");
  // Ascending; characters without a Shift_JIS form count as '?' (a symbol)
  // and then go by code point.
  const std::u16string list[] = {u"?", u"é", u"😀", u"a", u"ａ", u"A", u"あ", u"い", u"亜"};
  const size_t n = sizeof list / sizeof list[0];
  for (size_t i = 0; i + 1 < n; ++i) {
    EXPECT_LT(host::Compare(Utf8(list[i]).c_str(), Utf8(list[i + 1]).c_str()), 0) << i;
    EXPECT_GT(host::Compare(Utf8(list[i + 1]).c_str(), Utf8(list[i]).c_str()), 0) << i;
  }
  EXPECT_EQ(host::Compare(Utf8(u"会議").c_str(), Utf8(u"会議").c_str()), 0);
}

TEST(HostTextOrderUtf8, UpperCaseKeepsLengths) {
  ScopedHostCharset mode("UTF-8");
  std::string text = Utf8(u"résumé ωя ё ａｚ ⅰ ā ł 会議 ß ı");
  host::Upper(&text[0]);
  EXPECT_EQ(text, Utf8(u"RÉSUMÉ ΩЯ Ё ＡＺ Ⅰ Ā Ł 会議 ß ı"));
}

}  // namespace
