// 8-bit text that names no charset (raw UTF-8 from today's mailers, raw
// Shift_JIS from older Japanese ones) reaches the host as its own text in
// either host charset: UTF-8 when it is valid UTF-8, else code page 932,
// and never as bytes the host text cannot hold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/read_mail_support.h"
#include "support/test_support.h"

namespace {

using read_testing::Crlf;
using read_testing::RunVmime;
using testing_support::ScopedHostCharset;
using testing_support::TempDir;
using Items = std::vector<std::string>;

const std::string kUtf8Kaigi = "\xe4\xbc\x9a\xe8\xad\xb0";  // 会議 in UTF-8
const std::string kSjisKaigi = "\x89\xef\x8b\x63";          // 会議 in Shift_JIS

// A message with the same undeclared text in its subject, the name of an
// attachment (plain and in RFC 2231 form without a charset) and a body
// without a charset; the text with a broken tail, too.
std::string Mail(const std::string& raw) {
  return Crlf("Subject: Re: " + raw + " x\nContent-Type: multipart/mixed; boundary=b\n\n--b\n"
              "Content-Type: text/plain\nContent-Transfer-Encoding: 8bit\n\n" + raw + "\n--b\n"
              "Content-Type: application/octet-stream; name=\"" + raw + ".bin\"\n\nA\n--b\n"
              "Content-Type: application/octet-stream\n"
              "Content-Disposition: attachment; filename*=''" + raw + "2.bin\n\nB\n--b--\n");
}

TEST(UndeclaredText, BothHostCharsets) {
  struct Case {
    const char* what;
    const char* host;
    std::string raw;   // the undeclared bytes in the message
    std::string text;  // what the host gets for them
  } cases[] = {
      {"UTF-8 to a Shift_JIS host", "Shift_JIS", kUtf8Kaigi + "\xc3\xa9", kSjisKaigi + "?"},
      {"UTF-8 to a UTF-8 host", "UTF-8", kUtf8Kaigi + "\xc3\xa9", kUtf8Kaigi + "\xc3\xa9"},
      {"Shift_JIS to a Shift_JIS host", "Shift_JIS", kSjisKaigi + "\xb1", kSjisKaigi + "\xb1"},
      {"Shift_JIS to a UTF-8 host", "UTF-8", kSjisKaigi + "\xb1", kUtf8Kaigi + "\xef\xbd\xb1"},
      {"neither, to a Shift_JIS host", "Shift_JIS", kSjisKaigi + "\xff", kSjisKaigi + "?"},
      {"neither, to a UTF-8 host", "UTF-8", kSjisKaigi + "\xff", kUtf8Kaigi + "\xef\xbf\xbd"},
  };
  for (const Case& c : cases) {
    ScopedHostCharset mode(c.host);
    TempDir dir;
    TempDir out;
    std::string folder = out.path();
    folder.pop_back();
    auto got = RunVmime(dir, "GET", Mail(c.raw), folder.c_str());
    // '?' cannot be in a file name: the name on disk has '_' there, and
    // the item names that file.
    std::string name = c.text;
    for (char& ch : name) ch = ch == '?' ? '_' : ch;
    EXPECT_EQ(got.items, (Items{"Subject: Re: " + c.text + " x", "Content-Type: multipart/mixed; boundary=b",
                                "Body: " + c.text, "File: " + out.File(name + ".bin"),
                                "File: " + out.File(name + "2.bin")}))
        << c.what;
    for (const std::string& item : got.items) {
      if (item.compare(0, 6, "File: ") == 0) {
        EXPECT_EQ(platform::NameKind(item.substr(6).c_str()), 1) << c.what << " " << item;
      }
    }
    auto quick = RunVmime(dir, "QUICK2", Mail(c.raw), nullptr);
    ASSERT_GE(quick.items.size(), 3u) << c.what;
    EXPECT_EQ(quick.items[0], "Subject: Re: " + c.text + " x") << c.what;
    EXPECT_EQ(quick.items[2], "Body: " + c.text + "\r\n") << c.what;
  }
}

}  // namespace
