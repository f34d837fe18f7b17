#include "mime/japanese.h"
#include "platform/host_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>

#include "foundation/vcstr.h"
#include "platform/platform.h"

namespace {

const std::string kIn = "\x1b$B";
const std::string kOut = "\x1b(B";

std::string Convert(const std::string& text, int* count = nullptr, int otherCharset = 0) {
  VCStr out;
  int n = ConvertText(text.c_str(), out, otherCharset);
  if (count != nullptr) *count = n;
  return out.length > 0 ? std::string(out.data, static_cast<size_t>(out.length)) : std::string();
}

std::string ToSjis(std::string jis) {
  jis.push_back('\0');
  JisToSjis(&jis[0]);
  return jis.c_str();
}

// The character of a code page 932 pair as the platform reads it, or 0
// when the pair is no character.
char16_t Character(uint16_t pair) {
  const char bytes[2] = {static_cast<char>(pair >> 8), static_cast<char>(pair & 0xFF)};
  char16_t wide[4] = {};
  if (platform::AnsiToWide(bytes, 2, wide, 4) != 1) return 0;
  if (wide[0] == u'\u30FB' && pair != 0x8145) return 0;  // the platform's mark for no character
  return wide[0];
}

// Each IBM extension (lead bytes 0xFA to 0xFC) and the pair below 0xF0 of
// the same character, found through the platform's code page: JIS X 0208
// first, then NEC row 13, then the NEC-selected rows.
const std::map<uint16_t, uint16_t>& IbmEquivalents() {
  static const std::map<uint16_t, uint16_t> equivalents = [] {
    auto rank = [](int lead) { return lead == 0x87 ? 1 : (lead == 0xED || lead == 0xEE) ? 2 : 0; };
    std::map<char16_t, uint16_t> lowest;
    for (int pass = 0; pass < 3; ++pass) {
      for (int lead = 0x81; lead <= 0xEF; ++lead) {
        if (!host::IsShiftJisLeadByte(static_cast<unsigned char>(lead)) || rank(lead) != pass) continue;
        for (int trail = 0x40; trail <= 0xFC; ++trail) {
          uint16_t pair = static_cast<uint16_t>(lead << 8 | trail);
          if (char16_t c = Character(pair)) lowest.emplace(c, pair);
        }
      }
    }
    std::map<uint16_t, uint16_t> found;
    for (int lead = 0xFA; lead <= 0xFC; ++lead) {
      for (int trail = 0x40; trail <= 0xFC; ++trail) {
        uint16_t pair = static_cast<uint16_t>(lead << 8 | trail);
        char16_t c = Character(pair);
        if (c != 0 && lowest.count(c)) found[pair] = lowest[c];
      }
    }
    return found;
  }();
  return equivalents;
}

bool IsTrail(unsigned char b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }

// The conversion rules step by step, one byte at a time, as the reference
// for the block-wise conversion.
std::string ConvertByRules(const std::string& text, int* count) {
  std::string out;
  bool doubleByte = false;
  *count = 0;
  for (size_t i = 0; i < text.size();) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    uint16_t code;
    int used;
    if (host::IsShiftJisLeadByte(b) && i + 1 < text.size()) {
      const unsigned char trail = static_cast<unsigned char>(text[i + 1]);
      uint16_t pair = static_cast<uint16_t>(b << 8 | trail);
      if (IsTrail(trail) && b >= 0xFA) {
        auto found = IbmEquivalents().find(pair);
        pair = found != IbmEquivalents().end() ? found->second : 0;
      }
      if (!IsTrail(trail) || (b >= 0xF0 && b <= 0xF9) || pair == 0) {
        if (doubleByte) out += kOut;
        doubleByte = false;
        out += '?';
        i += IsTrail(trail) ? 2 : 1;
        continue;
      }
      code = SjisPairToJis(pair);
      used = 2;
    } else if ((used = HalfKanaToJis(&code, text.c_str() + i)) == 0) {
      if (doubleByte) out += kOut;
      doubleByte = false;
      out += b >= 0x80 ? ' ' : static_cast<char>(b);
      ++i;
      continue;
    }
    if (!doubleByte) out += kIn;
    doubleByte = true;
    out += static_cast<char>(code >> 8);
    out += static_cast<char>(code & 0xFF);
    ++*count;
    i += static_cast<size_t>(used);
  }
  if (doubleByte) out += kOut;
  return out;
}

TEST(ConvertText, JapaneseAroundAscii) {
  int count = -1;
  EXPECT_EQ(Convert("\x82\xa0\x88\x9f abc \x82\xa2", &count),
            kIn + "\x24\x22\x30\x21" + kOut + " abc " + kIn + "\x24\x24" + kOut);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(Convert("plain ascii", &count), "plain ascii");
  EXPECT_EQ(count, 0);
  EXPECT_EQ(Convert("", &count), "");
  EXPECT_EQ(count, 0);
}

TEST(ConvertText, HalfWidthKatakana) {
  struct Case {
    const char* text;
    std::string jis;  // between the escapes
    int count;
  };
  const Case cases[] = {
      {"\xb6\xde", "\x25\x2c", 1},               // voiced combination
      {"\xb1\xde", "\x25\x22\x21\x2b", 2},       // no combination: kana, then the mark alone
      {"\xdf", "\x21\x2c", 1},                   // lone semi-voiced mark
      {"\xca\xdf", "\x25\x51", 1},               // semi-voiced combination
      {"\xb3\xde", "\x25\x74", 1},               // the one voiced form that is not plus one
      {"\xb6\xdf", "\x25\x2b\x21\x2c", 2},       // no semi-voiced form
      {"\xa0\xa1\xdd", "\x21\x21\x21\x23\x25\x73", 3},
  };
  for (const Case& c : cases) {
    int count = -1;
    EXPECT_EQ(Convert(c.text, &count), kIn + c.jis + kOut) << c.text;
    EXPECT_EQ(count, c.count) << c.text;
  }
}

TEST(ConvertText, HalfKanaTableMatchesTheRuleForEveryByte) {
  // Each plain kana has the code listed; voiced forms are plus one and
  // semi-voiced ones plus two, but for 0xB3.
  const uint16_t row[4][16] = {
      {0x2121, 0x2123, 0x2156, 0x2157, 0x2122, 0x2126, 0x2572, 0x2521, 0x2523, 0x2525, 0x2527, 0x2529, 0x2563,
       0x2565, 0x2567, 0x2543},
      {0x213C, 0x2522, 0x2524, 0x2526, 0x2528, 0x252A, 0x252B, 0x252D, 0x252F, 0x2531, 0x2533, 0x2535, 0x2537,
       0x2539, 0x253B, 0x253D},
      {0x253F, 0x2541, 0x2544, 0x2546, 0x2548, 0x254A, 0x254B, 0x254C, 0x254D, 0x254E, 0x254F, 0x2552, 0x2555,
       0x2558, 0x255B, 0x255E},
      {0x255F, 0x2560, 0x2561, 0x2562, 0x2564, 0x2566, 0x2568, 0x2569, 0x256A, 0x256B, 0x256C, 0x256D, 0x256F,
       0x2573, 0x212B, 0x212C},
  };
  const std::string voiced = "\xb3\xb6\xb7\xb8\xb9\xba\xbb\xbc\xbd\xbe\xbf\xc0\xc1\xc2\xc3\xc4\xca\xcb\xcc\xcd\xce";
  const std::string semiVoiced = "\xca\xcb\xcc\xcd\xce";
  for (int b = 0; b < 256; ++b) {
    char text[3] = {static_cast<char>(b), 'x', 0};
    uint16_t code = 0;
    if (b < 0xA0 || b > 0xDF) {
      EXPECT_EQ(HalfKanaToJis(&code, text), 0) << b;
      continue;
    }
    const uint16_t plain = row[(b - 0xA0) >> 4][b & 15];
    EXPECT_EQ(HalfKanaToJis(&code, text), 1);
    EXPECT_EQ(code, plain) << b;
    text[1] = '\xde';
    bool hasVoiced = voiced.find(static_cast<char>(b)) != std::string::npos;
    EXPECT_EQ(HalfKanaToJis(&code, text), hasVoiced ? 2 : 1) << b;
    EXPECT_EQ(code, hasVoiced ? (b == 0xB3 ? 0x2574 : plain + 1) : plain) << b;
    text[1] = '\xdf';
    bool hasSemi = semiVoiced.find(static_cast<char>(b)) != std::string::npos;
    EXPECT_EQ(HalfKanaToJis(&code, text), hasSemi ? 2 : 1) << b;
    EXPECT_EQ(code, hasSemi ? plain + 2 : plain) << b;
  }
}

TEST(ConvertText, StrayBytesBecomeBlanks) {
  int count = -1;
  EXPECT_EQ(Convert("a\x80" "b\xfd\xfe\xff", &count), "a b   ");
  EXPECT_EQ(count, 0);
  // A lead byte as the last byte has no trail byte.
  EXPECT_EQ(Convert("\x82\xa0\x82", &count), kIn + "\x24\x22" + kOut + " ");
  EXPECT_EQ(count, 1);
}

TEST(ConvertText, PairsWithoutJisFormBecomeMarks) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"\xf0\x40", "?"},                                  // user-defined
      {"a\xf9\xfc" "b", "a?b"},
      {"\x82\xa0\xf5\x80\x82\xa2", kIn + "\x24\x22" + kOut + "?" + kIn + "\x24\x24" + kOut},
      {"\xfc\x4c", "?"},                                  // past the last IBM extension
      {"\x82\n", "?\n"},                                  // no trail byte: the byte stays itself
      {"\x82\x1b$B", "?\x1b$B"},
      {"\x82\x7f", "?\x7f"},
      {"\x82\x3f", "??"},
      {"\x88\xfd", "? "},                                  // and a stray byte becomes a blank
      {"\x82\xa0\x82\x20", kIn + "\x24\x22" + kOut + "? "},
  };
  for (const Case& c : cases) {
    int count = -1, want = -1;
    EXPECT_EQ(Convert(c.in, &count), c.out) << c.in;
    EXPECT_EQ(ConvertByRules(c.in, &want), c.out) << c.in;
    EXPECT_EQ(count, want);
  }
}

TEST(ConvertText, IbmExtensionsGoOutInNecRows) {
  struct Case {
    std::string in, jis;
  };
  const Case cases[] = {
      {"\xfa\x40", "\x7c\x71"},  // small roman numeral one, as NEC-selected 0xEEEF
      {"\xfa\x4a", "\x2d\x35"},  // roman numeral one, as NEC row 13 0x8754
      {"\xfa\x54", "\x22\x4c"},  // not sign, as JIS X 0208
      {"\xfa\x58", "\x2d\x6a"},  // parenthesised kabushiki, as 0x878A
      {"\xfa\x5b", "\x22\x68"},  // because, as JIS X 0208
      {"\xfa\x5c", "\x79\x21"},  // the first IBM kanji, as 0xED40
      {"\xfc\x4b", "\x7c\x6e"},  // the last, as 0xEEEC
      {"\x87\x40", "\x2d\x21"},  // NEC row 13 by the arithmetic
      {"\xed\x40", "\x79\x21"},  // NEC-selected by the arithmetic
  };
  for (const Case& c : cases) EXPECT_EQ(Convert(c.in), kIn + c.jis + kOut) << c.in;
}

// Every character of code page 932 through composing and reading: it comes
// back as the same character, an IBM extension in its NEC form; only
// user-defined characters become '?'.
TEST(ConvertText, EveryCodePage932CharacterRoundTrips) {
  int characters = 0, ibm = 0;
  for (int lead = 0x81; lead <= 0xFC; ++lead) {
    if (!host::IsShiftJisLeadByte(static_cast<unsigned char>(lead))) continue;
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      if (trail == 0x7F) continue;
      const uint16_t pair = static_cast<uint16_t>(lead << 8 | trail);
      const char16_t c = Character(pair);
      if (c == 0) continue;
      const std::string text = {static_cast<char>(lead), static_cast<char>(trail)};
      int count = 0;
      const std::string jis = Convert(text, &count);
      if (lead >= 0xF0 && lead <= 0xF9) {
        ASSERT_EQ(jis, "?") << std::hex << pair;
        continue;
      }
      ASSERT_EQ(count, 1) << std::hex << pair;
      ASSERT_EQ(jis.size(), 8u) << std::hex << pair;
      for (int k = 3; k < 5; ++k) {
        ASSERT_TRUE(jis[k] >= 0x21 && jis[k] <= 0x7E) << std::hex << pair;
      }
      const std::string back = ToSjis(jis);
      ASSERT_EQ(back.size(), 2u);
      const uint16_t backPair = static_cast<uint16_t>(static_cast<unsigned char>(back[0]) << 8 |
                                                      static_cast<unsigned char>(back[1]));
      ASSERT_EQ(Character(backPair), c) << std::hex << pair;
      if (lead < 0xFA) {
        ASSERT_EQ(back, text) << std::hex << pair;
      } else {
        ++ibm;
      }
      ++characters;
    }
  }
  EXPECT_EQ(ibm, 388);
  EXPECT_GT(characters, 7700);
}

TEST(ConvertText, OtherCharsetAppendsUnchanged) {
  VCStr out;
  out.AddStr("head:");
  EXPECT_EQ(ConvertText("abc", out, 1), 0);
  EXPECT_EQ(ConvertText("d\xe9", out, 1), 2);
  EXPECT_STREQ(out.data, "head:abcd\xe9");
  EXPECT_EQ(ConvertText("\x82\xa0", out, 0), 1);  // appends
  EXPECT_EQ(std::string(out.data), "head:abcd\xe9" + kIn + "\x24\x22" + kOut);
}

TEST(ConvertText, LongRandomTextMatchesTheRules) {
  std::mt19937 random(11);
  for (int round = 0; round < 12; ++round) {
    std::string text;
    const size_t size = static_cast<size_t>(random() % 70000);
    while (text.size() < size) {
      int pick = static_cast<int>(random() % 8);
      if (pick == 0) {
        text += static_cast<char>('a' + random() % 26);
      } else if (pick == 1) {
        text += static_cast<char>(1 + random() % 255);
      } else if (round % 2 == 0 && pick == 2) {
        text += static_cast<char>(0x81 + random() % 0x1F);  // a lead byte alone
      } else {
        // A pair with a lead byte from either range and any trail byte,
        // mostly in runs.
        int lead = random() % 2 ? 0x81 + static_cast<int>(random() % 0x1F) : 0xE0 + static_cast<int>(random() % 0x1D);
        text += static_cast<char>(lead);
        text += static_cast<char>(1 + random() % 255);
      }
    }
    int count = 0, want = 0;
    std::string expect = ConvertByRules(text, &want);
    ASSERT_EQ(Convert(text, &count), expect) << round;
    ASSERT_EQ(count, want);
  }
}

TEST(ConvertText, RoundTripThroughJisToSjis) {
  std::mt19937 random(5);
  std::string text;
  for (int k = 0; k < 40000; ++k) {
    if (random() % 3 == 0) {
      text += static_cast<char>(' ' + random() % 90);
    } else {
      // Any assigned-looking pair: rows 0x21-0x74.
      uint16_t jis = static_cast<uint16_t>((0x21 + random() % 0x54) << 8 | (0x21 + random() % 0x5E));
      uint16_t sjis = JisPairToSjis(jis);
      text += static_cast<char>(sjis >> 8);
      text += static_cast<char>(sjis & 0xFF);
    }
  }
  EXPECT_EQ(ToSjis(Convert(text)), text);
}

TEST(PairArithmetic, KnownCodesAndRoundTrip) {
  struct Case {
    uint16_t sjis, jis;
  };
  const Case cases[] = {{0x8140, 0x2121}, {0x82A0, 0x2422}, {0x889F, 0x3021}, {0x9FFC, 0x5E7E},
                        {0xE040, 0x5F21}, {0xEAA4, 0x7426}, {0x815F, 0x2140}, {0x8180, 0x2160}};
  for (const Case& c : cases) {
    EXPECT_EQ(SjisPairToJis(c.sjis), c.jis) << std::hex << c.sjis;
    EXPECT_EQ(JisPairToSjis(c.jis), c.sjis) << std::hex << c.jis;
    EXPECT_EQ(EucPairToSjis(static_cast<uint16_t>(c.jis | 0x8080)), c.sjis);
  }
  for (int j1 = 0x21; j1 <= 0x7E; ++j1) {
    for (int j2 = 0x21; j2 <= 0x7E; ++j2) {
      uint16_t jis = static_cast<uint16_t>(j1 << 8 | j2);
      uint16_t sjis = JisPairToSjis(jis);
      ASSERT_TRUE(host::IsShiftJisLeadByte(sjis >> 8)) << std::hex << jis;
      ASSERT_EQ(SjisPairToJis(sjis), jis) << std::hex << jis;
    }
  }
}

TEST(PairArithmetic, RunsConvertLikeSinglePairs) {
  // Long runs take the four-pairs-at-once path: every JIS byte pair, four
  // times over, in ISO-2022-JP and in EUC-JP.
  std::string jis = kIn, euc, want;
  for (int j1 = 0x21; j1 <= 0x7E; ++j1) {
    for (int j2 = 0x21; j2 <= 0x7E; ++j2) {
      uint16_t sjis = JisPairToSjis(static_cast<uint16_t>(j1 << 8 | j2));
      for (int k = 0; k < 4; ++k) {
        jis += {static_cast<char>(j1), static_cast<char>(j2)};
        euc += {static_cast<char>(j1 | 0x80), static_cast<char>(j2 | 0x80)};
        want += {static_cast<char>(sjis >> 8), static_cast<char>(sjis & 0xFF)};
      }
    }
  }
  jis += kOut;
  EXPECT_EQ(ToSjis(jis), want);
  int length = 0;
  char* out = EucToSjis(euc.data(), static_cast<int>(euc.size()), &length);
  EXPECT_EQ(std::string(out, static_cast<size_t>(length)), want);
  std::free(out);
}

TEST(TakeChunk, BalancesEscapes) {
  std::string jis = kIn;
  for (int k = 0; k < 30; ++k) jis += "\x24\x22";
  jis += kOut;
  std::string buffer = jis + std::string(8, '\0');
  char out[64];

  int n = TakeChunk(&buffer[0], 36, out);
  EXPECT_EQ(n, 36);
  std::string fifteen = kIn;
  for (int k = 0; k < 15; ++k) fifteen += "\x24\x22";
  fifteen += kOut;
  EXPECT_EQ(std::string(out), fifteen);
  EXPECT_EQ(std::string(buffer.c_str()), fifteen);  // reopened for the rest

  n = TakeChunk(&buffer[0], 42, out);
  EXPECT_EQ(n, 36);
  EXPECT_EQ(std::string(out), fifteen);
  EXPECT_EQ(std::string(buffer.c_str()), "");
  EXPECT_EQ(TakeChunk(&buffer[0], 42, out), 0);
  EXPECT_STREQ(out, "");

  // An opening escape with nothing behind it is taken once, not put back.
  std::string lone = "ab" + kIn;
  EXPECT_EQ(TakeChunk(&lone[0], 36, out), 8);
  EXPECT_EQ(std::string(out), "ab" + kIn + kOut);
  EXPECT_STREQ(lone.c_str(), "");

  std::string ascii(100, 'a');
  EXPECT_EQ(TakeChunk(&ascii[0], 36, out), 36);
  EXPECT_EQ(std::string(out), std::string(36, 'a'));
  EXPECT_EQ(std::string(ascii.c_str()), std::string(64, 'a'));
}

TEST(TakeChunk, PiecesOfConvertedTextFitAndJoinUp) {
  std::mt19937 random(3);
  for (int max : {8, 9, 12, 36, 42, 75}) {
    std::string text;
    for (int k = 0; k < 300; ++k) {
      switch (random() % 3) {
        case 0: text += static_cast<char>('a' + random() % 26); break;
        case 1: text += "\x82\xa0"; break;
        default: text += static_cast<char>(0xA1 + random() % 0x3F); break;
      }
    }
    std::string jis = Convert(text);
    std::string work = jis;
    std::string joined;
    char out[128];
    int guard = 0;
    while (!work.empty() && work[0] != '\0' && ++guard < 10000) {
      int n = TakeChunk(&work[0], max, out);
      ASSERT_GT(n, 0);
      ASSERT_LE(n, max);
      std::string piece(out, static_cast<size_t>(n));
      // Every piece ends in single-byte mode.
      size_t in = piece.rfind(kIn), back = piece.rfind(kOut);
      ASSERT_TRUE(in == std::string::npos || (back != std::string::npos && back > in)) << piece;
      joined += ToSjis(piece);
      work.resize(std::strlen(work.c_str()));
    }
    EXPECT_EQ(joined, ToSjis(jis)) << max;
  }
}

TEST(FindAsciiChar, SkipsDoubleBytePairs) {
  EXPECT_EQ(FindAsciiChar((kIn + "\x24\x3c" + kOut + "<").c_str(), '<'), 8);
  EXPECT_EQ(FindAsciiChar((kIn + "\x24\x3c" + kOut).c_str(), '<'), -1);
  EXPECT_EQ(FindAsciiChar("ab<c", '<'), 2);
  EXPECT_EQ(FindAsciiChar("", '<'), -1);
  EXPECT_EQ(FindAsciiChar((kIn + "\x24").c_str(), '$'), -1);  // lone byte at the end
}

TEST(JisToSjis, Cases) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {kIn + "\x24\x22" + kOut + "abc", "\x82\xa0" "abc"},
      {"\x1b$@\x24\x22\x1b(Jx", "\x82\xa0x"},            // the older escapes
      {kIn + "\x24\x22\x24" + kOut + "x", "\x82\xa0x"},   // odd byte before the escape dropped
      {kIn + "\x24\x22\x24", "\x82\xa0"},                 // and at the end
      {"\x1bXab", "Xab"},                                 // unknown escape: the ESC goes
      {"a\x1b", "a"},
      {"\x1b$", "$"},
      {kIn + "\x1b(J" + kIn + "\x30\x21", "\x88\x9f"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ToSjis(c.in), c.out) << c.in;
}

// One byte at a time, as the reference for the run-wise conversion.
std::string JisToSjisByRules(const std::string& in) {
  std::string out;
  bool doubleByte = false;
  const char* s = in.c_str();
  for (size_t i = 0; s[i] != '\0';) {
    if (s[i] == '\x1b') {
      if (s[i + 1] == '$' && (s[i + 2] == 'B' || s[i + 2] == '@')) {
        doubleByte = true;
        i += 3;
      } else if (s[i + 1] == '(' && (s[i + 2] == 'J' || s[i + 2] == 'B')) {
        doubleByte = false;
        i += 3;
      } else {
        ++i;
      }
    } else if (doubleByte) {
      if (s[i + 1] == '\x1b' || s[i + 1] == '\0') {
        ++i;
        continue;
      }
      uint16_t code = JisPairToSjis(static_cast<uint16_t>(static_cast<unsigned char>(s[i]) << 8 |
                                                          static_cast<unsigned char>(s[i + 1])));
      out += static_cast<char>(code >> 8);
      out += static_cast<char>(code & 0xFF);
      i += 2;
    } else {
      out += s[i++];
    }
  }
  return out;
}

TEST(JisToSjis, RandomTextMatchesTheRules) {
  std::mt19937 random(9);
  const char pieces[] = "\x1b$(B@J!";
  for (int round = 0; round < 300; ++round) {
    std::string in(random() % 400, '\0');
    for (char& c : in) c = random() % 2 ? pieces[random() % 7] : static_cast<char>(1 + random() % 255);
    std::string got = ToSjis(in);
    std::string want = JisToSjisByRules(in);
    // The conversion may make NUL bytes, which end the text.
    ASSERT_EQ(got, std::string(want.c_str())) << round;
  }
}

TEST(EucToSjis, Cases) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"\xa4\xa2" "a\xb0\xa1", "\x82\xa0" "a\x88\x9f"},
      {"\x8e\xb1\x8e\xde", "\xb1\xde"},  // single shift keeps the one-byte katakana
      {"ab\xa4", "ab"},                  // a lead byte at the end is dropped
      {"ab\x8e", "ab"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
      {"", ""},
  };
  for (const Case& c : cases) {
    int length = -1;
    char* out = EucToSjis(c.in.data(), static_cast<int>(c.in.size()), &length);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::string(out, static_cast<size_t>(length)), c.out);
    EXPECT_EQ(out[length], '\0');
    std::free(out);
  }
  // 0x8F pairs with the next byte like any other.
  int length = 0;
  char* out = EucToSjis("\x8f\xa4\xa2", 3, &length);
  EXPECT_EQ(length, 2);
  uint16_t code = EucPairToSjis(0x8fa4);
  EXPECT_EQ(static_cast<unsigned char>(out[0]), code >> 8);
  EXPECT_EQ(static_cast<unsigned char>(out[1]), code & 0xFF);
  std::free(out);
}

}  // namespace
