/*
 * Checks two entry points to the same conversions: Base64 takes and returns a BSTR, VBase64 fills
 * a caller's buffer and returns a count. Mode 0 encodes, 1 decodes, 2 makes an ISO-2022-JP encoded
 * word from Shift_JIS text and 3 turns such words back. Other modes give an empty result.
 */
#include "mime/base64_entry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/com_values.h"
#include "platform/com.h"

namespace {

// The strings hold plain bytes, so the length comes from SysStringByteLen, which counts bytes and
// not 16-bit units. The result belongs to the caller and is freed here with the input.
std::string Call(int mode, const std::string& text) {
  com::BSTR in = AnsiToByteBstr(text.c_str());
  int32_t m = mode;
  com::BSTR out = Base64(&in, &m);
  std::string result(reinterpret_cast<char*>(out), com::SysStringByteLen(out));
  com::SysFreeString(out);
  com::SysFreeString(in);
  return result;
}

// "日本語" in Shift_JIS and in one ISO-2022-JP encoded word.
const char kNihongo[] = "\x93\xfa\x96\x7b\x8c\xea";
const char kNihongoWord[] = "=?ISO-2022-JP?B?GyRCRnxLXDhsGyhC?=";

TEST(Base64Entry, Modes) {
  struct Case {
    int mode;
    std::string in;
    std::string out;
  } cases[] = {
      {0, "Hello", "SGVsbG8="},
      {0, "", ""},
      {1, "SGVsbG8=", "Hello"},
      // The decoded bytes end at their first NUL.
      {1, "YWIAY2Q=", "ab"},
      {2, kNihongo, kNihongoWord},
      // Plain ASCII is still one encoded word, and nothing gives the empty one.
      {2, "abc", "=?ISO-2022-JP?B?YWJj?="},
      {2, "", "=?ISO-2022-JP?B?\?="},
      {3, std::string("Re: ") + kNihongoWord, std::string("Re: ") + kNihongo},
      {3, "", ""},
      {4, "abc", ""},
      {-1, "abc", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Call(c.mode, c.in), c.out) << "mode " << c.mode << " in " << c.in;
  }
}

TEST(Base64Entry, NullArguments) {
  int32_t mode = 0;
  com::BSTR out = Base64(nullptr, &mode);
  EXPECT_EQ(com::SysStringByteLen(out), 0u);
  com::SysFreeString(out);
  com::BSTR in = AnsiToByteBstr("x");
  out = Base64(&in, nullptr);
  EXPECT_EQ(com::SysStringByteLen(out), 0u);
  com::SysFreeString(out);
  com::SysFreeString(in);
}

TEST(VBase64Entry, ModesAndResults) {
  char out[128];
  EXPECT_EQ(VBase64(0, "Hello", 5, out, sizeof out), 8);
  EXPECT_STREQ(out, "SGVsbG8=");
  // inLen counts, NULs included.
  EXPECT_EQ(VBase64(0, "a\0b", 3, out, sizeof out), 4);
  EXPECT_STREQ(out, "YQBi");
  EXPECT_EQ(VBase64(1, "YQBi", 4, out, sizeof out), 3);
  // A string comparison would stop at the decoded NUL; only the returned count tells the full
  // length.
  EXPECT_EQ(std::memcmp(out, "a\0b", 3), 0);
  // Modes 2 and 3 get 0 as inLen and still convert the whole text, so they go by its NUL.
  EXPECT_EQ(VBase64(2, kNihongo, 0, out, sizeof out), static_cast<int>(std::strlen(kNihongoWord)));
  EXPECT_STREQ(out, kNihongoWord);
  EXPECT_EQ(VBase64(3, kNihongoWord, 0, out, sizeof out), 6);
  EXPECT_STREQ(out, kNihongo);
  std::strcpy(out, "untouched");
  EXPECT_EQ(VBase64(5, "abc", 3, out, sizeof out), 0);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(VBase64(0, "abc", 3, nullptr, 10), 0);
  EXPECT_EQ(VBase64(0, nullptr, 3, out, sizeof out), 0);
}

// Every mode with an out too small for its result: nothing is written past
// outSize, and the result says what happened.
TEST(VBase64Entry, SmallOutNeverOverflows) {
  // Lack of room shows differently by mode: 0 returns 0, 1 returns -1. In mode 2 the frame of the
  // word takes 16 + 2 = 18 characters and "YWJj" 4 more, so with the NUL the full word needs 23;
  // from 19 to 22 it comes out empty.
  struct Case {
    int mode;
    const char* in;
    int inLen;
    int outSize;
    int result;
    const char* out;
  } cases[] = {
      {0, "Hello", 5, 8, 0, ""},  // needs 9
      {0, "Hello", 5, 9, 8, "SGVsbG8="},
      {1, "SGVsbG8=", 8, 5, -1, nullptr},  // needs 6
      {1, "SGVsbG8=", 8, 6, 5, "Hello"},
      {2, "abc", 0, 18, 0, ""},  // the empty word and its NUL need 19
      {2, "abc", 0, 19, 18, "=?ISO-2022-JP?B?\?="},
      {2, "abc", 0, 22, 18, "=?ISO-2022-JP?B?\?="},
      {2, "abc", 0, 23, 22, "=?ISO-2022-JP?B?YWJj?="},
      {3, kNihongoWord, 0, 6, 0, ""},  // needs 7
      {3, kNihongoWord, 0, 7, 6, kNihongo},
      {0, "Hello", 5, 0, 0, nullptr},
  };
  for (const Case& c : cases) {
    char buffer[64];
    std::memset(buffer, '#', sizeof buffer);
    int result = VBase64(c.mode, c.in, c.inLen, buffer, c.outSize);
    EXPECT_EQ(result, c.result) << "mode " << c.mode << " outSize " << c.outSize;
    if (c.out != nullptr) {
      EXPECT_STREQ(buffer, c.out) << "mode " << c.mode << " outSize " << c.outSize;
    }
    // With outSize 0 this starts at the first byte, so the whole buffer must be untouched.
    for (int i = c.outSize; i < static_cast<int>(sizeof buffer); ++i) {
      ASSERT_EQ(buffer[i], '#') << "mode " << c.mode << " wrote byte " << i << " of " << c.outSize;
    }
  }
}

}  // namespace
