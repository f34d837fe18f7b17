// Reading in UTF-8 mode: every charset a message carries reaches the host
// as UTF-8, the Japanese ones by the CP932 mapping.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/read_mail_support.h"
#include "support/test_support.h"

namespace {

using read_testing::Crlf;
using read_testing::RunVmime;
using testing_support::ReadWholeFile;
using testing_support::ScopedHostCharset;
using testing_support::TempDir;
using testing_support::Utf8;
using Items = std::vector<std::string>;

// The charset named in an encoded word decides how its bytes are read. The row with raw ESC
// sequences names none, so the escapes alone mark it as ISO-2022-JP.
TEST(Utf8HostRead, EncodedWordsInEveryCharset) {
  ScopedHostCharset mode("UTF-8");
  TempDir dir;
  struct Case {
    const char* subject;
    std::u16string text;
  };
  // The last row's two words decode to F0 A0 AE and to B7. Neither is a whole UTF-8 character, so
  // the bytes have to be joined, and the blank between the words dropped, before anything is
  // converted; word by word, U+20BB7 would be lost.
  const Case cases[] = {
      {"=?UTF-8?B?UsOpc3Vtw6kg4oCTIOS8muitsCDinJMg8KCutyDwn5iA?=", u"Résumé – 会議 ✓ 𠮷 😀"},
      {"=?ISO-8859-1?Q?caf=E9?=", u"café"},
      {"=?ISO-2022-JP?B?GyRCLSEtahsoQiAbJEIycTVEGyhC?=", u"①㈱ 会議"},  // NEC row 13
      {"=?EUC-JP?B?svG1xA==?=", u"会議"},
      {"=?Shift_JIS?B?sd36XA==?=", u"ｱﾝ纊"},  // half-width kana, IBM extension
      {"=?KOI8-R?B?8NLJ18XU?=", u"Привет"},
      {"=?ISO-8859-7?Q?=E1=E2=E3?=", u"αβγ"},
      {"plain \x1b$B2q5D\x1b(B text", u"plain 会議 text"},  // raw ISO-2022-JP
      {"=?UTF-8?B?8KCu?= =?UTF-8?B?tw==?=", u"𠮷"},            // a character cut between two words
  };
  for (const Case& c : cases) {
    auto got = RunVmime(dir, "GET", Crlf(std::string("Subject: ") + c.subject + "\n\nx\n"), nullptr);
    // An empty list has to stop the test here, since items[0] below would read past its end.
    ASSERT_FALSE(got.items.empty()) << c.subject;
    EXPECT_EQ(got.items[0], "Subject: " + Utf8(c.text)) << c.subject;
  }
}

TEST(Utf8HostRead, BodiesInEveryCharset) {
  ScopedHostCharset mode("UTF-8");
  TempDir dir;
  struct Case {
    const char* charset;
    std::string body;
    std::u16string text;
  };
  // The bodies go out as raw bytes, with the charset parameter naming how to read them. The
  // circled one is sent as 2D 21 between escapes in ISO-2022-JP and as 87 40 in Shift_JIS, and
  // both must give the same character.
  const Case cases[] = {
      {"utf-8", Utf8(u"Résumé 😀 𠮷"), u"Résumé 😀 𠮷"},
      {"iso-2022-jp", "\x1b$B2q5D-!\x1b(B", u"会議①"},
      {"euc-jp", "\xb2\xf1\xb5\xc4", u"会議"},
      {"shift_jis", "\xb1\xdd\xfa\x40\x87\x40", u"ｱﾝⅰ①"},
      {"windows-1252", "\x80 caf\xe9", u"€ café"},
      {"windows-1251", "\xcf\xf0\xe8\xe2\xe5\xf2", u"Привет"},
  };
  for (const Case& c : cases) {
    auto got = RunVmime(dir, "GET",
                        Crlf(std::string("Subject: s\nMIME-Version: 1.0\nContent-Type: text/plain; charset=") +
                             c.charset + "\nContent-Transfer-Encoding: 8bit\n\n" + c.body + "\n"),
                        nullptr);
    ASSERT_FALSE(got.items.empty()) << c.charset;
    // The body comes after the header items, so it is the last one. A single-part body keeps the
    // line end it was sent with, hence the CR LF.
    EXPECT_EQ(got.items.back(), "Body: " + Utf8(c.text) + "\r\n") << c.charset;
  }
}

// The attachment's file is created under the name the "File:" item gives,
// as the file system spells it (UTF-8 on POSIX, UTF-16 on Windows), in both
// modes.
TEST(Utf8HostRead, AttachmentNamesOnDiskAreTheFileItems) {
  struct Case {
    const char* mode;
    const char* parameter;
    std::u16string name;
  };
  // The first name holds characters CP932 has no code for, so it is tried in UTF-8 mode only. The
  // encoded-word name runs in both modes from the same header bytes.
  const Case cases[] = {
      {"UTF-8", "filename*=UTF-8''%F0%A0%AE%B7%20R%C3%A9sum%C3%A9.txt", u"𠮷 Résumé.txt"},
      {"UTF-8", "filename=\"=?ISO-2022-JP?B?GyRCO3FOQRsoQg==?=.csv\"", u"資料.csv"},
      {"Shift_JIS", "filename=\"=?ISO-2022-JP?B?GyRCO3FOQRsoQg==?=.csv\"", u"資料.csv"},
      {"Shift_JIS", "filename*=UTF-8''%E4%BC%9A%E8%AD%B0.txt", u"会議.txt"},
  };
  for (const Case& c : cases) {
    ScopedHostCharset mode(c.mode);
    TempDir mail;
    TempDir out;
    std::string folder = out.path();
    folder.pop_back();
    auto got = RunVmime(mail, "GET",
                        Crlf(std::string("Subject: s\nMIME-Version: 1.0\n"
                                         "Content-Type: multipart/mixed; boundary=b\n\n"
                                         "--b\nContent-Type: text/plain\n\nsee\n"
                                         "--b\nContent-Type: application/octet-stream\n"
                                         "Content-Disposition: attachment; ") +
                             c.parameter + "\nContent-Transfer-Encoding: base64\n\nZGF0YQ==\n--b--\n"),
                        folder.c_str());
    ASSERT_FALSE(got.items.empty()) << c.parameter;
    // The item is text in the host charset, so the expected bytes depend on the mode, while the
    // path checked on disk below is spelled from UTF-8 in both.
    const std::string hostName = std::string(c.mode) == "UTF-8" ? Utf8(c.name) : testing_support::HostText(c.name);
    EXPECT_EQ(got.items.back(), "File: " + out.File(hostName)) << c.parameter;
    // The file system's own spelling of the name.
    const std::filesystem::path onDisk = std::filesystem::u8path(out.path() + Utf8(c.name));
    EXPECT_TRUE(std::filesystem::exists(onDisk)) << c.mode << " " << c.parameter;
    // ZGF0YQ== decodes to the four bytes "data". Opening the file by its host spelling shows that
    // the reported item really leads to it.
    EXPECT_EQ(ReadWholeFile(out.File(hostName)), "data") << c.parameter;
  }
}

}  // namespace
