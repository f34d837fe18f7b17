#include "foundation/com_values.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/platform.h"

namespace {

// 日本語 in Shift_JIS: three double-byte characters.
const char kNihongo[] = "\x93\xFA\x96\x7B\x8C\xEA";

std::u16string Units(com::BSTR s) { return std::u16string(s, com::SysStringLen(s)); }

TEST(CodePage, AnsiIsShiftJis) { EXPECT_EQ(platform::AnsiCodePage(), 932u); }

TEST(VFreeArray, CountsOutsideTheRangeReleaseNothing) {
  StringArray list;
  std::memset(&list, 0, sizeof list);
  for (int count : {-1, 257, 0}) {
    list.count = count;
    EXPECT_EQ(VFreeArray(&list.count), count);
  }
  list.count = 3;
  for (int i = 0; i < 3; ++i) list.items[i] = DuplicateArrayString("item");
  EXPECT_EQ(VFreeArray(&list.count), 3);
  EXPECT_EQ(list.count, 3);  // left as it was
}

TEST(Bstr, ByteLengthForms) {
  com::BSTR empty = AnsiToByteBstr("");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(com::SysStringByteLen(empty), 0u);
  com::SysFreeString(empty);
  com::BSTR japanese = AnsiToByteBstr(kNihongo);
  EXPECT_EQ(com::SysStringByteLen(japanese), 6u);
  EXPECT_EQ(std::memcmp(japanese, kNihongo, 7), 0);  // its own NUL behind
  com::SysFreeString(japanese);
}

TEST(Bstr, ShiftJisBecomesOneUnitPerCharacter) {
  com::BSTR wide = AnsiToWideBstr(kNihongo);
  EXPECT_EQ(Units(wide), u"\u65E5\u672C\u8A9E");
  com::SysFreeString(wide);
  com::BSTR field = AnsiToByteBstr("old");
  SetWideBstr("a\xB1" "b", &field);  // half-width katakana
  EXPECT_EQ(Units(field), u"a\uFF71b");
  SetWideBstr(kNihongo, &field);
  EXPECT_EQ(Units(field), u"\u65E5\u672C\u8A9E");
  com::SysFreeString(field);
}

TEST(BstrText, RoundTripKeepsTheBytes) {
  std::string ansi = std::string("x") + kNihongo + "|y";
  com::BSTR field = AnsiToByteBstr(ansi.c_str());
  BstrText holder;
  holder.TakeFrom(&field);
  EXPECT_EQ(std::string(holder.data), ansi);
  EXPECT_EQ(Units(field), u"x\u65E5\u672C\u8A9E|y");
  holder.CopyBack(&field, 0);
  EXPECT_EQ(std::string(holder.data), ansi);
  EXPECT_EQ(Units(field), u"x\u65E5\u672C\u8A9E|y");  // unchanged without replace
  holder.CopyBack(&field, 1);
  EXPECT_EQ(com::SysStringByteLen(field), ansi.size());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(field), ansi.size()), ansi);
  com::SysFreeString(field);
}

TEST(BstrText, CopyBackEdges) {
  com::BSTR field = com::SysAllocString(u"abc");
  BstrText holder;
  holder.CopyBack(&field, 1);
  EXPECT_EQ(com::SysStringByteLen(field), 3u);
  EXPECT_STREQ(holder.data, "abc");
  com::SysFreeString(field);
  com::BSTR none = nullptr;
  holder.CopyBack(&none, 1);  // empty: data empty, field untouched
  EXPECT_STREQ(holder.data, "");
  EXPECT_EQ(none, nullptr);
}

TEST(VariantResults, StringArrayAndText) {
  char a[] = "one", b[] = "\x93\xFA", c[] = "";
  char* strings[] = {a, b, c};
  com::VARIANT v = MakeStringArrayResult(3, strings);
  ASSERT_EQ(v.vt, com::VT_ARRAY | com::VT_VARIANT);
  EXPECT_EQ(v.vt, 8204);
  int32_t low = -1, high = -1;
  com::SafeArrayGetLBound(v.parray, 1, &low);
  com::SafeArrayGetUBound(v.parray, 1, &high);
  EXPECT_EQ(low, 0);
  EXPECT_EQ(high, 2);
  void* data = nullptr;
  com::SafeArrayAccessData(v.parray, &data);
  com::VARIANT* items = static_cast<com::VARIANT*>(data);
  const std::u16string expected[] = {u"one", u"\u65E5", u""};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(items[i].vt, com::VT_BSTR);
    EXPECT_EQ(Units(items[i].bstrVal), expected[i]);
  }
  com::SafeArrayUnaccessData(v.parray);
  com::VariantClear(&v);

  com::VARIANT text = MakeTextResult("fail");
  EXPECT_EQ(text.vt, com::VT_BSTR);
  EXPECT_EQ(Units(text.bstrVal), u"fail");
  com::VariantClear(&text);

  com::VARIANT none = MakeStringArrayResult(0, nullptr);
  EXPECT_EQ(none.vt, 8204);
  com::VariantClear(&none);
}

}  // namespace
