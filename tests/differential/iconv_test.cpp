// Every assigned JIS X 0208 character through our conversions and glibc's.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/vcstr.h"
#include "mime/japanese.h"

namespace {

// Converts the whole text with iconv (flushing the final shift state);
// false when iconv refuses any of it.
bool Iconv(const char* to, const char* from, const std::string& in, std::string* out) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::vector<char> buffer(in.size() * 4 + 16);
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  char* dst = buffer.data();
  size_t dstLeft = buffer.size();
  bool ok = iconv(cd, &src, &srcLeft, &dst, &dstLeft) != static_cast<size_t>(-1) && srcLeft == 0 &&
            iconv(cd, nullptr, nullptr, &dst, &dstLeft) != static_cast<size_t>(-1);
  iconv_close(cd);
  if (ok) out->assign(buffer.data(), static_cast<size_t>(dst - buffer.data()));
  return ok;
}

struct Character {
  std::string euc, sjis, jis;
};

// The characters iconv knows in all three forms.
std::vector<Character> AssignedCharacters() {
  std::vector<Character> chars;
  for (int j1 = 0x21; j1 <= 0x7E; ++j1) {
    for (int j2 = 0x21; j2 <= 0x7E; ++j2) {
      Character c;
      c.jis = {static_cast<char>(j1), static_cast<char>(j2)};
      c.euc = {static_cast<char>(j1 | 0x80), static_cast<char>(j2 | 0x80)};
      if (!Iconv("SHIFT_JIS", "EUC-JP", c.euc, &c.sjis) || c.sjis.size() != 2) continue;
      chars.push_back(c);
    }
  }
  return chars;
}

const std::vector<Character>& Assigned() {
  static const std::vector<Character> chars = AssignedCharacters();
  return chars;
}

TEST(AgainstIconv, AssignedSetIsJisX0208) {
  // JIS X 0208 assigns 6879 characters.
  EXPECT_EQ(Assigned().size(), 6879u);
}

TEST(AgainstIconv, EveryCharacterEachWay) {
  int checked = 0;
  for (const Character& c : Assigned()) {
    // EUC-JP to Shift_JIS.
    int length = 0;
    char* sjis = EucToSjis(c.euc.data(), 2, &length);
    ASSERT_EQ(std::string(sjis, static_cast<size_t>(length)), c.sjis);
    std::free(sjis);

    // Shift_JIS to ISO-2022-JP.
    std::string jis;
    ASSERT_TRUE(Iconv("ISO-2022-JP", "SHIFT_JIS", c.sjis, &jis));
    VCStr out;
    EXPECT_EQ(ConvertText(c.sjis.c_str(), out, 0), 1);
    ASSERT_EQ(std::string(out.data, static_cast<size_t>(out.length)), jis);

    // And back.
    std::string back;
    ASSERT_TRUE(Iconv("SHIFT_JIS", "ISO-2022-JP", jis, &back));
    std::string mine = jis;
    JisToSjis(&mine[0]);
    ASSERT_EQ(std::string(mine.c_str()), back);
    ASSERT_EQ(back, c.sjis);
    ++checked;
  }
  EXPECT_GT(checked, 6000);
}

TEST(AgainstIconv, WholeTextWithAsciiBetween) {
  std::string sjis, euc;
  int k = 0;
  for (const Character& c : Assigned()) {
    sjis += c.sjis;
    euc += c.euc;
    if (++k % 37 == 0) {
      sjis += " line\r\n";
      euc += " line\r\n";
    }
  }
  std::string jis;
  ASSERT_TRUE(Iconv("ISO-2022-JP", "SHIFT_JIS", sjis, &jis));
  VCStr out;
  ConvertText(sjis.c_str(), out, 0);
  EXPECT_EQ(std::string(out.data, static_cast<size_t>(out.length)), jis);

  std::string back;
  ASSERT_TRUE(Iconv("SHIFT_JIS", "ISO-2022-JP", jis, &back));
  std::string mine = jis;
  JisToSjis(&mine[0]);
  EXPECT_EQ(std::string(mine.c_str()), back);

  std::string fromEuc;
  ASSERT_TRUE(Iconv("SHIFT_JIS", "EUC-JP", euc, &fromEuc));
  int length = 0;
  char* converted = EucToSjis(euc.data(), static_cast<int>(euc.size()), &length);
  EXPECT_EQ(std::string(converted, static_cast<size_t>(length)), fromEuc);
  std::free(converted);
}

TEST(AgainstIconv, EucHalfWidthKatakana) {
  // EUC-JP's single-shifted katakana are Shift_JIS's one-byte katakana.
  for (int b = 0xA1; b <= 0xDF; ++b) {
    std::string euc = {'\x8e', static_cast<char>(b)};
    std::string want;
    ASSERT_TRUE(Iconv("SHIFT_JIS", "EUC-JP", euc, &want));
    int length = 0;
    char* sjis = EucToSjis(euc.data(), 2, &length);
    EXPECT_EQ(std::string(sjis, static_cast<size_t>(length)), want) << b;
    std::free(sjis);
  }
}

// Code page 932 beyond JIS X 0208 (NEC row 13, the NEC-selected and the
// IBM extensions), with glibc's CP932 as the judge of what each pair is.
std::string Utf16Of(const std::string& sjis) {
  std::string wide;
  if (!Iconv("UTF-16LE", "CP932", sjis, &wide)) return std::string();
  return wide;
}

TEST(AgainstIconvCp932, ComposingKeepsEveryCharacter) {
  int checked = 0;
  for (int lead = 0x81; lead <= 0xFC; ++lead) {
    if (lead > 0x9F && lead < 0xE0) continue;
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      if (trail == 0x7F) continue;
      const std::string sjis = {static_cast<char>(lead), static_cast<char>(trail)};
      const std::string wide = Utf16Of(sjis);
      if (wide.empty()) continue;
      VCStr out;
      ConvertText(sjis.c_str(), out, 0);
      const std::string jis(out.data, static_cast<size_t>(out.length));
      if (lead >= 0xF0 && lead <= 0xF9) {
        ASSERT_EQ(jis, "?") << std::hex << lead << trail;  // user-defined: no JIS form
        continue;
      }
      ASSERT_EQ(jis.size(), 8u) << std::hex << lead << trail;
      std::string back = jis;
      JisToSjis(&back[0]);
      back.resize(std::strlen(back.c_str()));
      ASSERT_EQ(Utf16Of(back), wide) << std::hex << lead << trail;
      if (lead < 0xFA) {
        ASSERT_EQ(back, sjis);
      }
      ++checked;
    }
  }
  EXPECT_GT(checked, 7700);
}

TEST(AgainstIconvCp932, ReadingEveryJisCode) {
  // Every code of the 94 x 94 set that is a code page 932 character reads
  // back as that character and composes to the same code again; where
  // glibc's EUC-JP-MS knows the code (JIS X 0208 and NEC row 13) it names
  // the same character.
  int checked = 0, againstEuc = 0;
  for (int j1 = 0x21; j1 <= 0x7E; ++j1) {
    for (int j2 = 0x21; j2 <= 0x7E; ++j2) {
      std::string jis = {'\x1b', '$', 'B', static_cast<char>(j1), static_cast<char>(j2), '\x1b', '(', 'B'};
      std::string sjis = jis;
      JisToSjis(&sjis[0]);
      sjis.resize(std::strlen(sjis.c_str()));
      const std::string wide = Utf16Of(sjis);
      if (wide.empty()) continue;
      VCStr out;
      ConvertText(sjis.c_str(), out, 0);
      ASSERT_EQ(std::string(out.data, static_cast<size_t>(out.length)), jis) << std::hex << j1 << j2;
      std::string euc = {static_cast<char>(j1 | 0x80), static_cast<char>(j2 | 0x80)};
      std::string fromEuc;
      if (j1 < 0x75 && Iconv("UTF-16LE", "EUC-JP-MS", euc, &fromEuc)) {
        ASSERT_EQ(fromEuc, wide) << std::hex << j1 << j2;
        ++againstEuc;
      }
      ++checked;
    }
  }
  EXPECT_GT(checked, 7300);
  EXPECT_GT(againstEuc, 6900);
}

}  // namespace
