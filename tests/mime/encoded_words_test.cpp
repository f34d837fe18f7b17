#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "mime/base64.h"
#include "mime/japanese.h"

namespace {

std::string B64(const std::string& bytes) {
  std::vector<char> out(bytes.size() * 2 + 8);
  Base64Encoder::Encode(static_cast<int>(bytes.size()), bytes.data(), out.data(), static_cast<int>(out.size()));
  return out.data();
}

std::string JisWord(const std::string& jis) { return "=?ISO-2022-JP?B?" + B64(jis) + "?="; }

const std::string kA = "\x1b$B\x24\x22\x1b(B";   // あ
const std::string kI = "\x1b$B\x24\x24\x1b(B";   // い
const std::string kSjisA = "\x82\xa0";
const std::string kSjisI = "\x82\xa2";

// Null results read as "(null)".
std::string Decode(const std::string& text) {
  char* out = DecodeEncodedWords(text.c_str());
  if (out == nullptr) return "(null)";
  std::string s = out;
  std::free(out);
  return s;
}

TEST(DecodeEncodedWords, Cases) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {JisWord(kA), kSjisA},
      {"Subject: " + JisWord(kA) + " tail", "Subject: " + kSjisA + " tail"},  // blank before plain text kept
      {"TEST " + JisWord(kA) + "\t" + JisWord(kI) + " x", "TEST " + kSjisA + kSjisI + " x"},
      {JisWord(kA) + "  \t" + JisWord(kI), kSjisA + kSjisI},                 // words joined across blanks
      {JisWord(kA) + "\r\n " + JisWord(kI), kSjisA + "\r\n " + kSjisI},       // CR LF stays
      {"=?iso-2022-jp?b?" + B64(kA) + "?=", kSjisA},                          // case ignored
      {"=?ISO-2022-JP?B?GyRC", "=?ISO-2022-JP?B?GyRC"},                      // never closed: plain
      {"a =?ISO-2022-JP?B?" + B64(kA) + "? b", "a =?ISO-2022-JP?B?" + B64(kA) + "? b"},
      {"=?iso-8859-1?Q?a_b=41=3d?=", "a bA="},                                // Q: underscore, hex
      {"=?us-ascii?q?x=4a=4?=", "xJ=4"},                                      // short escape kept
      {"=?us-ascii?q?o=\"urn=zz?=", "o=\"urn=zz"},                          // '=' without hex digits kept
      {"=?euc-jp?B?" + B64("\x8e\xb1\xa4\xa2") + "?=", "\xb1" + kSjisA},      // EUC with single shift
      {"=?utf-8?B?" + B64("caf\xc3\xa9") + "?=", "caf?"},                    // converted; é has no form
      {"=?x-unknown?B?" + B64("caf\xc3\xa9") + "?=", "caf?"},                // unknown charset: UTF-8 when valid
      {"=?x-unknown?B?" + B64(kSjisA + "\xff") + "?=", kSjisA + "?"},         // else code page 932
      {"=?x-any?B?" + B64(kA) + "?=", kSjisA},                                // other charset holding ESC
      {kA + " and " + JisWord(kI), kSjisA + " and " + kSjisI},               // raw ISO-2022-JP in plain text
      {"a=b == c", "a=b == c"},
      {"=?bad", "=?bad"},
      {"=?ISO-2022-JP?B?Zm9?= =?ISO-2022-JP?B?v?=", "foo"},                  // a group spans two words
      {"=?ISO-2022-JP?B?Zg==Zm9v?=", "f"},                                    // padding ends the word
      {"", "(null)"},
      {"=?ISO-2022-JP?B?" "?=", "(null)"},
      {JisWord("\x1b$B\x1b(B"), "(null)"},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.in), c.out) << c.in;
}

// Header texts as Python's email package writes them (and a few mailers
// that do less well), decoded to Shift_JIS with '?' where it has no form.
TEST(DecodeEncodedWords, OtherCharsetsBecomeShiftJis) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"=?utf-8?b?5pel5pys6Kqe44Gu44OG44K544OI?=", "\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x83\x65\x83\x58\x83\x67"},
      {"=?utf-8?q?caf=C3=A9_d=C3=A9j=C3=A0_vu?=", "caf? d?j? vu"},
      {"=?big5?b?pKSk5aVEw0Q=?=", "\x92\x86\x95\xb6\x8e\xe5\x91\xe8"},          // 中文主題
      {"=?iso-8859-1?q?Gr=FC=DFe?=", "Gr??e"},
      {"=?KOI8-R?B?8NLJ18XU?=", "\x84\x50\x84\x82\x84\x79\x84\x72\x84\x75\x84\x84"},  // Привет
      // A subject with an en dash and an emoji, one word per line.
      {"=?utf-8?b?5Lya6K2w44Gu5Lu244Gr44Gk44GE44GmIOKAkyDmmI7ml6UgMTA6MDAg?= =?utf-8?q?=F0=9F=98=80?=",
       "\x89\xef\x8b\x63\x82\xcc\x8c\x8f\x82\xc9\x82\xc2\x82\xa2\x82\xc4 ? \x96\xbe\x93\xfa 10:00 ?"},
      // A character cut between two words comes out whole.
      {"=?utf-8?b?" + B64("\xe6\x97") + "?= =?UTF-8?Q?=A5?=", "\x93\xfa"},
      // A language after '*' (RFC 2231) names the same charset.
      {"=?utf-8*ja?b?" + B64("\xe6\x97\xa5") + "?=", "\x93\xfa"},
      // Plain text between words of one charset keeps them apart.
      {"=?utf-8?b?" + B64("\xe6\x97") + "?=x=?utf-8?b?" + B64("\xa5") + "?=", "?x?"},
      {"Re: =?utf-8?b?" + B64("\xe6\x97\xa5") + "?= and " + JisWord(kA), "Re: \x93\xfa and " + kSjisA},
      {"Re: =?UTF-8?B?5Lya6K2w?= tomorrow", "Re: \x89\xef\x8b\x63 tomorrow"},
      {"=?UTF-8?B?5bGx55Sw?= <y@example.org>", "\x8e\x52\x93\x63 <y@example.org>"},
      // EUC-JP keeps its own rule in Q too.
      {"=?EUC-JP?Q?=A4=A2?=", kSjisA},
      // Shift_JIS and US-ASCII words are host text already.
      {"=?shift_jis?B?" + B64(kSjisA) + "?=", kSjisA},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.in), c.out) << c.in;
}

TEST(DecodeEncodedWords, LastWordOtherCharsetLeavesRawEscapes) {
  // The whole-result pass is skipped when the last '=' began an
  // other-charset word.
  EXPECT_EQ(Decode(kA + " =?us-ascii?Q?x?="), kA + " x");
  EXPECT_EQ(Decode(kA + " =?us-ascii?Q?x?= a=b"), kSjisA + " x a=b");
}

TEST(DecodeEncodedWords, LongWordsAreCutAtTheBuffer) {
  const std::string longAscii(700, 'a');
  EXPECT_EQ(Decode("=?us-ascii?B?" + B64(longAscii) + "?="), std::string(511, 'a'));
  EXPECT_EQ(Decode("=?us-ascii?Q?" + longAscii + "?="), std::string(511, 'a'));
  std::string euc;
  for (int k = 0; k < 400; ++k) euc += "\xa4\xa2";
  std::string sjis;
  for (int k = 0; k < 255; ++k) sjis += kSjisA;
  EXPECT_EQ(Decode("=?euc-jp?B?" + B64(euc) + "?="), sjis);  // 511 bytes: the lone lead byte goes
  // Text after a cut word is still decoded.
  EXPECT_EQ(Decode("=?us-ascii?B?" + B64(longAscii) + "?= " + JisWord(kA)), std::string(511, 'a') + kSjisA);
}

}  // namespace
