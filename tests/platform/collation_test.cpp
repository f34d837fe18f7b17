// The order of host text. On Windows CompareHostText is lstrcmpA itself, so
// the tables below are checked against the system; on POSIX they check the
// rebuilt order, which the Windows run also checks against lstrcmpA directly.
#include "platform/collation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/api.h"
#include "platform/platform.h"
#include "support/test_support.h"

namespace {

using testing_support::HostText;

TEST(HostTextOrder, ListsInTheSystemsOrder) {
  // Each list is in ascending order; every pair is checked both ways.
  const std::vector<std::vector<std::u16string>> lists = {
      // symbols, digits, Latin, Greek, Cyrillic, kana, kanji
      {u" ", u"!", u"[", u"+", u"0", u"9", u"a", u"Z", u"α", u"я", u"あ", u"ん", u"亜", u"腕", u"弌"},
      // case before width: a, full-width a, A, full-width A
      {u"a", u"ａ", u"A", u"Ａ"},
      {u"aa", u"aA", u"Aa", u"AA"},
      {u"1", u"１", u"2"},
      // small kana first, then katakana before hiragana, half-width first
      {u"ァ", u"ぁ", u"ｱ", u"ア", u"あ", u"イ"},
      {u"アアあ", u"あアあ", u"ああア"},
      // voiced marks, as one character or as a half-width mark after it
      {u"か", u"が", u"ｶﾞ", u"き"},
      // a prolonged mark takes the vowel before it and sorts after it spelled out
      {u"かあ", u"カー", u"かー", u"かい"},
      // a repeat mark after a prolonged one repeats the letter before both
      {u"かあか", u"かー々", u"かーき"},
      // hyphens and apostrophes count last
      {u"coo", u"coop", u"co-op", u"coopq"},
      // kanji by code, not by reading
      {u"山田", u"松井", u"鈴木"},
      {u"Date: 2026/01/02 03:04:05", u"Date: 2026/01/02 03:04:06", u"Date: 2026/11/02 00:00:00"},
      {u"Re: 会議", u"会議", u"会議資料"},
  };
  for (const auto& list : lists) {
    for (size_t i = 0; i < list.size(); ++i) {
      std::string a = HostText(list[i]);
      EXPECT_EQ(platform::CompareHostText(a.c_str(), a.c_str()), 0);
      for (size_t j = i + 1; j < list.size(); ++j) {
        std::string b = HostText(list[j]);
        EXPECT_LT(platform::CompareHostText(a.c_str(), b.c_str()), 0) << i << " before " << j;
        EXPECT_GT(platform::CompareHostText(b.c_str(), a.c_str()), 0) << j << " after " << i;
      }
    }
  }
}

TEST(HostTextOrder, UpperCase) {
  std::string text = HostText(u"abc xyzａｚαωаяⅰあア漢");
  platform::UpperHostText(&text[0]);
  EXPECT_EQ(text, HostText(u"ABC XYZＡＺΑΩАЯⅠあア漢"));
}

int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// A sort compares plain texts by their keys: for every pair of them the
// key order must be the rebuilt comparison's, and a text whose order a
// later level could decide must have none.
TEST(HostTextOrder, PlainTextKeysOrderAsTheRebuiltComparison) {
  std::string plain;
  for (int c = 1; c < 128; ++c) {
    const char text[2] = {static_cast<char>(c), '\0'};
    char key[2];
    const bool keyed = platform::PlainTextOrderKey(text, key);
    const bool leftOut = c < '\t' || (c > '\r' && c < ' ') || c == '-' || c == '\'' || c == 127;
    EXPECT_EQ(keyed, !leftOut && !(c >= 'a' && c <= 'z')) << c;
    if (keyed) plain += static_cast<char>(c);
  }
  for (const char* none : {"DATE: 2024/01/02 x", "CO-OP", "IT'S", "A\x01", "\x82\xa0", "\x7f"}) {
    char key[32] = "unchanged";
    EXPECT_FALSE(platform::PlainTextOrderKey(none, key)) << none;
    EXPECT_STREQ(key, "unchanged");
  }
  uint32_t state = 777;
  auto next = [&]() { return (state = state * 1103515245u + 12345u) >> 16 & 0x7FFF; };
  std::vector<std::string> texts = {"", "DATE: 2024/01/02 09:00:00", "DATE: 2024/01/02 10:00:00", "DATE: 2024/1/2",
                                    "DATE: MON, 1 JAN 2024", "DATE:", "DATE: 2024/01/02 09:00:00 "};
  for (char c : plain) texts.push_back(std::string(1, c));
  for (int i = 0; i < 400; ++i) {
    std::string t = texts[1 + next() % 6].substr(0, next() % 26);
    for (int k = next() % 4; k > 0; --k) t.insert(next() % (t.size() + 1), 1, plain[next() % plain.size()]);
    texts.push_back(t);
  }
  int differ = 0;
  for (const std::string& a : texts) {
    for (const std::string& b : texts) {
      std::vector<char> ka(a.size() + 1), kb(b.size() + 1);
      ASSERT_TRUE(platform::PlainTextOrderKey(a.c_str(), ka.data())) << a;
      ASSERT_TRUE(platform::PlainTextOrderKey(b.c_str(), kb.data())) << b;
      if (Sign(std::strcmp(ka.data(), kb.data())) != Sign(platform::CompareJapaneseText(a.c_str(), b.c_str())) &&
          ++differ <= 5) {
        ADD_FAILURE() << "[" << a << "] : [" << b << "]";
      }
    }
  }
  EXPECT_EQ(differ, 0);
}

#if VEXOR_TARGET_WINDOWS

// Only Windows has the system comparison to measure the rebuilt one by.
TEST(HostTextOrder, RebuiltOrderMatchesTheSystemOnMixedJapaneseText) {
  const std::vector<std::u16string> letters = {
      u"a", u"A", u"b", u"B", u"z", u"0", u"9", u"-", u"'", u" ", u"!", u"[", u"+", u"Ａ", u"ａ", u"０",
      u"あ", u"ぁ", u"ア", u"ァ", u"ｱ", u"か", u"が", u"カ", u"ｶ", u"ー", u"ゝ", u"々", u"亜", u"唖",
      u"日", u"本", u"　", u"、", u"「", u"」", u"Α", u"А", u"①", u"ん", u"ﾝ", u"ｰ", u"\t", u"－", u"・"};
  std::vector<std::string> host;
  for (const auto& l : letters) host.push_back(HostText(l));
  uint32_t state = 12345;
  auto next = [&]() { return (state = state * 1103515245u + 12345u) >> 16 & 0x7FFF; };
  int differ = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string s[2];
    for (auto& x : s) {
      for (int k = 1 + next() % 4; k > 0; --k) x += host[next() % host.size()];
    }
    // Often nearly the same text, so the later levels decide.
    if (next() % 3 == 0) s[1] = s[0].substr(0, s[0].size() / 2) + host[next() % host.size()] + s[0].substr(s[0].size() / 2);
    int system = Sign(platform::CompareHostText(s[0].c_str(), s[1].c_str()));
    int rebuilt = Sign(platform::CompareJapaneseText(s[0].c_str(), s[1].c_str()));
    if (system != rebuilt && ++differ <= 5) ADD_FAILURE() << s[0] << " : " << s[1] << " system " << system;
  }
  EXPECT_EQ(differ, 0);
}

TEST(HostTextOrder, RebuiltUpperCaseMatchesTheSystemForEveryCharacter) {
  for (unsigned code = 0x20; code <= 0xFCFC; ++code) {
    char text[3] = {};
    if (code < 0x100) {
      if ((code >= 0x81 && code <= 0x9F) || code >= 0xE0) continue;
      text[0] = static_cast<char>(code);
    } else {
      unsigned lead = code >> 8, trail = code & 0xFF;
      if (!((lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC)) || trail < 0x40) continue;
      text[0] = static_cast<char>(lead);
      text[1] = static_cast<char>(trail);
    }
    // Codes that the system's conversion turns into another code (NEC and
    // IBM duplicates) come back as that code, which orders the same.
    char16_t wide[2] = {};
    char back[4] = {};
    if (platform::AnsiToWide(text, -1, wide, 2) != 2 || platform::WideToAnsi(wide, -1, back, 4) < 2 ||
        std::string(back) != text) {
      continue;
    }
    char system[3], rebuilt[3];
    std::copy(text, text + 3, system);
    std::copy(text, text + 3, rebuilt);
    platform::UpperHostText(system);
    platform::UpperJapaneseText(rebuilt);
    EXPECT_EQ(std::string(system), std::string(rebuilt)) << std::hex << code;
  }
}
#endif

}  // namespace
