/*
 * Runs the QUICK1 and QUICK2 modes of VMIME through RunVmime on mails held in memory, and compares
 * the list of items that comes back. QUICK1 lists the header fields of the message; QUICK2 adds
 * one "Body: " item and a "File: " item for each attachment name found. No output folder is
 * passed, so names are listed without files being written. Header text, body and names are
 * expected in Shift_JIS whatever charset the mail uses.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/read_mail_support.h"
#include "support/test_support.h"

namespace {

using read_testing::Crlf;
using read_testing::RunVmime;
using testing_support::TempDir;
using Items = std::vector<std::string>;

// Ends without the blank line, so that a case can add more fields before it closes the header.
const char kHeader[] = "Subject: =?ISO-2022-JP?B?GyRCJUYlOSVIGyhC?=\nFrom: a@example.org\n";

// The body text is listed without undoing its transfer encoding: "q=41p" stays as it is, although
// quoted-printable would make it "qAp". Its charset is converted all the same. A single part that
// names a file gives an empty body and a file item, the HTML half of an alternative gives no item,
// and a last header field without a line end is dropped.
TEST(QuickListMail, ByMessageKind) {
  struct Case {
    const char* name;
    std::string mail;
    Items quick1, quick2;
  } cases[] = {
      {"single part",
       std::string(kHeader) + "\nline one\n\x1b$B$\"\x1b(B\n",
       {"Subject: \x83\x65\x83\x58\x83\x67", "From: a@example.org"},
       {"Subject: \x83\x65\x83\x58\x83\x67", "From: a@example.org", "Body: line one\r\n\x82\xa0\r\n"}},
      {"single part naming a file",
       std::string(kHeader) + "Content-Type: application/octet-stream; name=\"a.zip\"\n\nUEsDBA==\n",
       {"Subject: \x83\x65\x83\x58\x83\x67", "From: a@example.org",
        "Content-Type: application/octet-stream; name=\"a.zip\""},
       {"Subject: \x83\x65\x83\x58\x83\x67", "From: a@example.org",
        "Content-Type: application/octet-stream; name=\"a.zip\"", "Body: ", "File: a.zip"}},
      {"mixed with two named attachments",
       "Content-Type: multipart/mixed; boundary=\"xx\"\n\npreamble\n"
       "--xx\nContent-Type: text/plain\nContent-Transfer-Encoding: quoted-printable\n\nq=41p\nsecond\n"
       "--xx\nContent-Type: application/pdf;\n\tname=\"=?ISO-2022-JP?B?GyRCO3FOQRsoQg==?=.pdf\"\n"
       "Content-Transfer-Encoding: base64\n\nJVBERg==\n"
       "--xx\nContent-Type: image/png\nContent-Disposition: attachment; filename=\"b.png\"\n\niVBO\n"
       "--xx--\n",
       {"Content-Type: multipart/mixed; boundary=\"xx\""},
       {"Content-Type: multipart/mixed; boundary=\"xx\"", "Body: q=41p\r\nsecond\r\n",
        "File: \x8e\x91\x97\xbf.pdf", "File: b.png"}},
      {"alternative",
       "Content-Type: multipart/alternative; boundary=alt\n\n"
       "--alt\nContent-Type: text/plain\n\nplain\n--alt\nContent-Type: text/html\n\n<p>x</p>\n--alt--\n",
       {"Content-Type: multipart/alternative; boundary=alt"},
       {"Content-Type: multipart/alternative; boundary=alt", "Body: plain\r\n"}},
      {"header ending at the end of the file",
       "Subject: one\nX-Folded: a\n\t b\nX-Last: dropped",
       {"Subject: one", "X-Folded: a\t b"},
       {"Subject: one", "X-Folded: a\t b", "Body: "}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    auto quick1 = RunVmime(dir, "QUICK1", Crlf(c.mail), nullptr);
    EXPECT_EQ(quick1.items, c.quick1) << c.name;
    EXPECT_EQ(quick1.count, static_cast<int>(c.quick1.size())) << c.name;
    // The mode is in lower case here and in upper case above; both spellings must be taken.
    auto quick2 = RunVmime(dir, "quick2", Crlf(c.mail), nullptr);
    EXPECT_EQ(quick2.items, c.quick2) << c.name;
    EXPECT_EQ(quick2.error, "") << c.name;
  }
}

TEST(QuickListMail, DateRewrittenAndLinesWithoutColon) {
  TempDir dir;
  // A date that cannot be read is passed on unchanged.
  auto listed = RunVmime(dir, "QUICK1", Crlf("Date: nonsense\nSubject: s\n\n"), nullptr);
  EXPECT_EQ(listed.items, (Items{"Date: nonsense", "Subject: s"}));
  // The leading "From " line is left out although its time holds colons. The line without a colon
  // is joined to the subject before it with a blank.
  auto joined = RunVmime(dir, "QUICK2", Crlf("From x@y Mon Jan  4 10:00:00 2027\nSubject: s\nno colon here\n\nbody\n"), nullptr);
  EXPECT_EQ(joined.items, (Items{"Subject: s no colon here", "Body: body\r\n"}));
  // The length is given because the bytes hold a NUL; without it the string would end after 4
  // bytes.
  auto binary = RunVmime(dir, "QUICK1", std::string("\x89PNG\0\x01\r\n", 8), nullptr);
  EXPECT_EQ(binary.items, Items{});
  EXPECT_EQ(binary.error, "Invalid file.");
}

// Mail as today's mailers write it: a UTF-8 subject, an 8-bit UTF-8 body
// and names in RFC 2231 form, listed as Shift_JIS.
TEST(QuickListMail, OtherCharsetsAndRfc2231Names) {
  // The "é" has no place in Shift_JIS and becomes '?', while the kanji before it is converted.
  const std::string single =
      "Subject: =?utf-8?b?5pel5pys?=\nContent-Type: text/plain; charset=\"utf-8\"\n"
      "Content-Transfer-Encoding: 8bit\n\n\xe6\x97\xa5 caf\xc3\xa9\n";
  TempDir dir;
  EXPECT_EQ(RunVmime(dir, "QUICK2", Crlf(single), nullptr).items,
            (Items{"Subject: \x93\xfa\x96\x7b", "Content-Type: text/plain; charset=\"utf-8\"",
                   "Content-Transfer-Encoding: 8bit", "Body: \x93\xfa caf?\r\n"}));
  // The file name is cut in the middle of a character: E6 ends the first piece, and 9C AC begin
  // the second. The pieces have to be joined as bytes before the charset is converted, or the
  // second kanji would be lost.
  const std::string mixed =
      "Content-Type: multipart/mixed; boundary=\"xx\"\n\n"
      "--xx\nContent-Type: text/plain;\n charset=ISO-8859-1\n\n\xa7 caf\xe9\n"
      "--xx\nContent-Type: application/pdf\nContent-Disposition: attachment;\n"
      " filename*0*=utf-8''%E6%97%A5%E6;\n filename*1*=%9C%AC.pdf\n\nJVBERg==\n"
      "--xx--\n";
  EXPECT_EQ(RunVmime(dir, "QUICK2", Crlf(mixed), nullptr).items,
            (Items{"Content-Type: multipart/mixed; boundary=\"xx\"", "Body: \x81\x98 caf?\r\n",
                   "File: \x93\xfa\x96\x7b.pdf"}));
}

// An empty file is not an error here: QUICK1 has no field to list, and QUICK2 still gives its body
// item, with nothing in it.
TEST(QuickListMail, EmptyFile) {
  TempDir dir;
  EXPECT_EQ(RunVmime(dir, "QUICK1", "", nullptr).items, Items{});
  EXPECT_EQ(RunVmime(dir, "QUICK2", "", nullptr).items, Items{"Body: "});
}

}  // namespace

namespace {

TEST(QuickListMail, LinesLongerThanTheReadersLines) {
  // A References field of 900 bytes is one field, and a long body line
  // keeps its bytes without a line end put into it.
  const std::string references = "References: " + std::string(888, 'r');
  const std::string bodyLine(1200, 'b');
  TempDir dir;
  auto got = RunVmime(dir, "QUICK2", Crlf(references + "\nSubject: s\n\n" + bodyLine + "\nend\n"), nullptr);
  EXPECT_EQ(got.error, "");
  EXPECT_EQ(got.items, (Items{references, "Subject: s", "Body: " + bodyLine + "\r\nend\r\n"}));
}

}  // namespace

namespace {

// Names in the header blocks of later parts, wherever they stand: after
// nameless parts, after other fields, in every spelling, across a line the
// reader cuts; one found once is not listed again.
TEST(QuickListMail, LaterNamesWhereverTheyStand) {
  // Long enough to make the reader cut the X-Long line, so that the Content-Type after it must
  // still be seen as the start of a field.
  const std::string cut(600, 'c');
  // "xname*" ends like a name parameter but is another one, and must neither be listed nor stop
  // the search for the real name in the next part. In the last case the field ends with the file
  // and its name still counts, unlike a cut field in the header of the message.
  struct Case {
    const char* name;
    std::string parts;  // after the first, text part
    Items files;
  } cases[] = {
      {"after two nameless parts",
       "--b\nContent-Type: image/png\n\nx\n--b\nX-A: 1\n\ny\n"
       "--b\nContent-Type: image/gif; name=\"g.gif\"\nX-B: 2\n\nz\n",
       {"File: g.gif"}},
      {"after other fields of its part",
       "--b\nX-One: 1\nX-Two: 2\nContent-Disposition: attachment; filename=\"d.pdf\"\nX-Three: 3\n\nx\n",
       {"File: d.pdf"}},
      {"RFC 2231 name in upper case",
       "--b\nContent-Type: application/pdf; NAME*=utf-8''%E6%97%A5.pdf\nX-A: 1\n\nx\n",
       {"File: \x93\xfa.pdf"}},
      {"RFC 2231 continuations on continuation lines",
       "--b\nContent-Disposition: attachment;\n filename*0=long;\n filename*1=name.txt\nX-A: 1\n\nx\n",
       {"File: longname.txt"}},
      {"a name* that is not one, then a real name",
       "--b\nContent-Type: image/png; xname*=no\nX-A: 1\n\nx\n"
       "--b\nContent-Type: image/png; name=\"yes.png\"\nX-A: 1\n\ny\n",
       {"File: yes.png"}},
      {"name split by a line the reader cuts",
       "--b\nX-Long: " + cut + "\nContent-Type: image/png;\n name=\"cut.png\"\nX-A: 1\n\nx\n",
       {"File: cut.png"}},
      {"two parts, two names", "--b\nContent-Type: a/b; name=\"1.bin\"\nX: 1\n\nx\n"
                               "--b\nContent-Type: a/b; name=\"2.bin\"\nX: 1\n\ny\n",
       {"File: 1.bin", "File: 2.bin"}},
      {"the last field of the last part", "--b\nContent-Type: a/b; name=\"last.bin\"", {"File: last.bin"}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string mail = "Content-Type: multipart/mixed; boundary=b\n\n--b\n\nbody\n" + c.parts;
    for (const std::string& form : {mail, Crlf(mail)}) {
      auto got = RunVmime(dir, "QUICK2", form, nullptr);
      // The first two items are the Content-Type field and the body, and names follow from the
      // third on. The min keeps the range valid when fewer items come back; the comparison then
      // fails instead of reading past the end.
      Items files(got.items.begin() + std::min<size_t>(2, got.items.size()), got.items.end());
      EXPECT_EQ(files, c.files) << c.name;
    }
  }
}

}  // namespace

