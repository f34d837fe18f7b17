/*
 * Runs the mail decoder VMIME on small hand-written messages and compares the item strings, the
 * error text and the files it leaves behind. Most messages are written with plain LF and passed
 * through Crlf, then handed to RunVmime, which returns the item count, the items and the error.
 * The tests keep the mail file and the output in separate temporary folders, so what appears in
 * the output folder comes from the decoder or was placed there by the test itself. Expected
 * Japanese text is given as Shift_JIS bytes. Exact item order matters throughout: header fields
 * first, then the body, then one entry per file.
 */
#include "read/decode_mail.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/text_files.h"
#include "platform/platform.h"
#include "support/read_mail_support.h"
#include "support/test_support.h"

namespace {

using read_testing::Crlf;
using read_testing::Outcome;
using read_testing::RunVmime;
using testing_support::ReadWholeFile;
using testing_support::TempDir;
using Items = std::vector<std::string>;

// A working folder for the output beside the mail file's folder.
struct Folders {
  // Kept apart from the output folder so the mail file cannot collide with an attachment name or
  // be mistaken for output.
  TempDir mail;
  TempDir out;
  // The prefix goes in front of the folder path because VMIME takes its collision mode as the
  // first character of that argument: none, ">" or "<". The result is a temporary, so
  // Out(...).c_str() may be used inside the call expression but must not be stored in a pointer.
  std::string Out(const char* prefix = "") const {
    std::string path = out.path();
    path.pop_back();  // VMIME adds the separator
    return prefix + path;
  }
  // Builds the full path in the output folder, which is also the form the "File: " items report
  // under GET.
  std::string File(const std::string& name) const { return out.File(name); }
};

// The length is given because the content holds a NUL, at which a plain literal would end: 15
// characters of text, the line end and three binary bytes make 19.
const std::string kReport("%PDF-1.4 report\n\x00\x01\xff", 19);

// One text part and one Base64 attachment that decodes to exactly kReport. The Base64 is broken
// over two lines, 9 bytes and then 10, so the decoder also has to carry on across a line end.
std::string MixedWithReport() {
  return Crlf(
      "Subject: report\nMIME-Version: 1.0\n"
      "Content-Type: multipart/mixed; boundary=\"=-b\"\n\n"
      "--=-b\nContent-Type: text/plain; charset=us-ascii\n\nplease see\nthe report\n"
      "--=-b\nContent-Type: application/pdf; name=\"report.pdf\"\n"
      "Content-Disposition: attachment; filename=\"report.pdf\"\n"
      "Content-Transfer-Encoding: base64\n\nJVBERi0xLjQg\ncmVwb3J0CgAB/w==\n"
      "--=-b--\n");
}

// Each row breaks an argument and names the message it must give. Where two are wrong the earlier
// check wins: an empty name with a null array reports NAME, not RETARRAY. "QUICK" alone is refused
// although "QUICK2" is accepted in another test, and an overlong command is refused even though it
// begins with GETALL. The ">" row shows that a mode prefix does not hide a missing folder.
TEST(Vmime, ChecksInOrder) {
  Folders f;
  std::string mail = f.mail.File("m.txt");
  testing_support::WriteWholeFile(mail, "Subject: x\r\n\r\nbody\r\n");
  const std::string missing = f.mail.File("missing.txt");
  StringArray array{};
  char error[128];
  struct Case {
    const char* command;
    const char* name;
    bool array;
    const char* folder;
    const char* error;
  } cases[] = {
      {nullptr, mail.c_str(), true, nullptr, "Invalid COMMAND field"},
      {"", mail.c_str(), true, nullptr, "Invalid COMMAND field"},
      {"GET", "", true, nullptr, "Invalid NAME field"},
      {"GET", nullptr, false, nullptr, "Invalid NAME field"},
      {"GET", mail.c_str(), false, nullptr, "Invalid RETARRAY field"},
      {"PUT", mail.c_str(), true, nullptr, "Invalid COMMAND field"},
      {"QUICK", mail.c_str(), true, nullptr, "Invalid COMMAND field"},
      {"GETALLxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", mail.c_str(), true, nullptr,
       "Invalid COMMAND field"},
      {"GET", missing.c_str(), true, nullptr, "File not exist"},
      {"GET", f.mail.path().c_str(), true, nullptr, "File not exist"},
      {"GET", mail.c_str(), true, "", "Path is not Directory"},
      {"GET", mail.c_str(), true, mail.c_str(), "Path is not Directory"},
      {"GET", mail.c_str(), true, ">no-such-folder", "Path is not Directory"},
  };
  for (const Case& c : cases) {
    // Refilled before each call, so a message left by the previous row cannot satisfy the
    // comparison.
    std::strcpy(error, "unchanged");
    EXPECT_EQ(VMIME(c.command, c.name, c.folder, c.array ? &array : nullptr, error), 0);
    EXPECT_STREQ(error, c.error) << (c.command ? c.command : "null") << " " << (c.folder ? c.folder : "");
  }
  // A null error buffer gives 0 as well, although the mail itself is readable and yields two items
  // just below.
  EXPECT_EQ(VMIME("GET", mail.c_str(), nullptr, &array, nullptr), 0);
  // A command beginning with a keyword acts as it.
  auto getAll = read_testing::RunVmimeOnFile("getall", mail, f.Out().c_str());
  EXPECT_EQ(getAll.items, (Items{"Subject: x", "Body: body\r\n"}));
}

// The two encoded words of the subject are separated by nothing but the fold, so they join without
// a blank. The date is shown in local time: 10:20:30 GMT plus nine hours for Tokyo is 19:20:30.
TEST(Vmime, SinglePartHeaderItems) {
  Folders f;
  platform::UseTimeZone("Asia/Tokyo", "Tokyo Standard Time");
  auto got = RunVmime(f.mail, "GET",
                      Crlf("Subject: =?ISO-2022-JP?B?GyRCJUYlOSVIGyhC?=\n =?ISO-2022-JP?B?GyRCJUYbKEI=?=\n"
                           "From: a@example.org\nDate: Tue, 5 Dec 2000 10:20:30 GMT\n"
                           "\nline one\nline two\n"),
                      f.Out().c_str());
  // The zone is put back before the checks, so a failing expectation cannot leave Tokyo time set
  // for later tests.
  platform::UseTimeZone(nullptr, nullptr);
  EXPECT_EQ(got.error, "");
  EXPECT_EQ(got.items, (Items{"Subject: \x83\x65\x83\x58\x83\x67\x83\x65", "From: a@example.org",
                              "Date: 2000/12/05 19:20:30", "Body: line one\r\nline two\r\n"}));
}

// The same message under three commands: GET writes the attachment and reports its full path,
// GETNOF reports the bare name and writes nothing, HEAD gives lengths in place of contents.
TEST(Vmime, MixedUnderGetGetnofHead) {
  Folders f;
  auto get = RunVmime(f.mail, "GET", MixedWithReport(), f.Out().c_str());
  EXPECT_EQ(get.items, (Items{"Subject: report", "MIME-Version: 1.0",
                              "Content-Type: multipart/mixed; boundary=\"=-b\"",
                              "Body: please see\r\nthe report", "File: " + f.File("report.pdf")}));
  EXPECT_EQ(ReadWholeFile(f.File("report.pdf")), kReport);

  // A fresh folder, since GET has already written report.pdf into the first one and the check for
  // a missing file would fail there. HEAD can share it because GETNOF leaves it empty.
  Folders g;
  auto getnof = RunVmime(g.mail, "GETNOF", MixedWithReport(), g.Out().c_str());
  EXPECT_EQ(getnof.items.back(), "File: report.pdf");
  EXPECT_EQ(GetPathKind(g.File("report.pdf").c_str()), -1);

  auto head = RunVmime(g.mail, "HEAD", MixedWithReport(), g.Out().c_str());
  EXPECT_EQ(head.items.size(), 5u);
  // The text "please see", CR LF, "the report" is 10 + 2 + 10 = 22 bytes. The other 6 equal the
  // length of the "Body: " label, which the reported length includes.
  EXPECT_EQ(head.items[3], "Body-Length: " + std::to_string(6 + 22));
  EXPECT_EQ(head.items[4], "File-Length: " + std::to_string(kReport.size()) + " report.pdf");
  EXPECT_EQ(GetPathKind(g.File("report.pdf").c_str()), -1);
}

// Decodes the same mail twice into one folder. Without a prefix the second file replaces the
// first; with ">" the new file takes the number; with "<" the older file is moved to the numbered
// name and the new one gets the plain name.
TEST(Vmime, CollisionModesRunTwice) {
  struct Case {
    const char* prefix;
    const char* secondItem;
    std::vector<const char*> files;
  } cases[] = {
      {"", "report.pdf", {"report.pdf"}},
      {">", "report(1).pdf", {"report.pdf", "report(1).pdf"}},
      {"<", "report.pdf", {"report.pdf", "report(1).pdf"}},
  };
  for (const Case& c : cases) {
    Folders f;
    RunVmime(f.mail, "GET", MixedWithReport(), f.Out(c.prefix).c_str());
    // Both runs write identical bytes, so the first file is marked to show later that it was the
    // one moved to report(1).pdf.
    if (std::string(c.prefix) == "<") testing_support::WriteWholeFile(f.File("report.pdf"), "first");
    // Without a prefix a longer file of the name is replaced whole.
    if (c.prefix[0] == '\0') testing_support::WriteWholeFile(f.File("report.pdf"), kReport + " and a tail");
    auto second = RunVmime(f.mail, "GET", MixedWithReport(), f.Out(c.prefix).c_str());
    EXPECT_EQ(second.items.back(), "File: " + f.File(c.secondItem)) << c.prefix;
    for (const char* name : c.files) EXPECT_EQ(GetPathKind(f.File(name).c_str()), 1) << name;
    // Two runs need at most one numbered name; a (2) would mean that a number was skipped or a
    // file made twice.
    EXPECT_EQ(GetPathKind(f.File("report(2).pdf").c_str()), -1);
    if (std::string(c.prefix) == "<") {
      EXPECT_EQ(ReadWholeFile(f.File("report(1).pdf")), "first");
    }
    EXPECT_EQ(ReadWholeFile(f.File(c.secondItem)), kReport);
  }
}

// Parts without a name are sorted by type: plain text joins the body, HTML becomes mail.htm, an
// enclosed message rfc822.txt, and other data a numbered name. Numbers count the leaf parts and
// not the multipart containers: plain, HTML, message, second text, then the image as 5, hence
// part5.png.
TEST(Vmime, NamelessPartsByKind) {
  Folders f;
  std::string mail = Crlf(
      "Subject: kinds\nContent-Type: multipart/mixed; boundary=k\n\n"
      "--k\nContent-Type: multipart/alternative; boundary=a\n\n"
      "--a\nContent-Type: text/plain\n\nplain text\n"
      "--a\nContent-Type: text/html\n\n<p>html</p>\n--a--\n"
      "--k\nContent-Type: message/rfc822\n\nSubject: inner\n\ninner body\n"
      "--k\nContent-Type: text/plain\nContent-Transfer-Encoding: quoted-printable\n\nsecond =41=\nB\n"
      "--k\nContent-Type: image/png\nContent-Transfer-Encoding: base64\n\niVBORw==\n"
      "--k--\n");
  auto got = RunVmime(f.mail, "GET", mail, f.Out().c_str());
  EXPECT_EQ(got.error, "");
  EXPECT_EQ(got.items, (Items{"Subject: kinds", "Content-Type: multipart/mixed; boundary=k",
                              "Body: plain text\r\nsecond AB", "File: " + f.File("mail.htm"),
                              "File: " + f.File("rfc822.txt"), "File: " + f.File("part5.png")}));
  EXPECT_EQ(ReadWholeFile(f.File("mail.htm")), "<p>html</p>");
  // The enclosed message is saved as it stands, header included. The line end before the next
  // delimiter belongs to the delimiter, so the file does not end in one.
  EXPECT_EQ(ReadWholeFile(f.File("rfc822.txt")), "Subject: inner\r\n\r\ninner body");
  EXPECT_EQ(ReadWholeFile(f.File("part5.png")), "\x89PNG");

  auto getnof = RunVmime(f.mail, "GETNOF", mail, f.Out().c_str());
  EXPECT_EQ(getnof.items[2], "Body: plain text\r\nsecond AB");
  EXPECT_EQ(getnof.items.back(), "File: part5.png");
  auto head = RunVmime(f.mail, "HEAD", mail, f.Out().c_str());
  // HEAD does not merge later text: the body counts the first text alone, 10 + 6 = 16, and "second
  // AB" gets its own entry of 9 with an empty name. The fixed names mail.htm and rfc822.txt carry
  // the folder here, while part5.png is bare.
  EXPECT_EQ(head.items, (Items{"Subject: kinds", "Content-Type: multipart/mixed; boundary=k",
                               "Body-Length: 16", "File-Length: 11 " + f.File("mail.htm"),
                               "File-Length: 28 " + f.File("rfc822.txt"), "File-Length: 9 ",
                               "File-Length: 4 part5.png"}));
}

// Attachment names come from the sender, so the folder part is dropped, unusable characters become
// '_', and a name with nothing usable left gives way to part2 with an extension taken from the
// content type. That is why CON.txt becomes part2.bin and not part2.txt. In the double-byte row
// the second bytes 5C and 7C equal '\' and '|' and must survive.
TEST(Vmime, OutputNamesStayInTheFolder) {
  struct Case {
    const char* name;
    const char* file;
  } cases[] = {
      {"..\\\\..\\\\evil.txt", "evil.txt"},
      {"/etc/passwd", "passwd"},
      {"C:\\\\Windows\\\\x.dll", "x.dll"},
      {"..", "part2.bin"},
      {"sub/..", "part2.bin"},
      {"CON.txt", "part2.bin"},
      {"lpt1", "part2.bin"},
      {"a*b?c|d<e>.txt", "a_b_c_d_e_.txt"},
      // The second byte of a double-byte character is no separator or bad character.
      {"\x83\x5c\x83\x7c.txt", "\x83\x5c\x83\x7c.txt"},
      // A lead byte without a byte that can follow it hides nothing: the
      // '/' still separates, a line end is still a control byte.
      {"\x81/evil.txt", "evil.txt"},
      {"=?shift_jis?B?gQp4LnR4dA==?=", "\x81_x.txt"},
      // Windows drops trailing dots and blanks from the file it makes: the
      // name reported is that file's on every target.
      {"trail.txt.", "trail.txt"},
      {"trail.txt . .", "trail.txt"},
      // Console names open the console instead of a file.
      {"conin$", "part2.bin"},
      {"CONOUT$.txt", "part2.bin"},
  };
  for (const Case& c : cases) {
    Folders f;
    // The name sits inside a quoted string, where a backslash escapes the next character. The rows
    // therefore write four backslashes in C++ to put two in the mail, which stand for one in the
    // name.
    std::string mail = Crlf(std::string("Subject: n\nContent-Type: multipart/mixed; boundary=n\n\n"
                                        "--n\n\nbody\n--n\nContent-Type: application/octet-stream\n"
                                        "Content-Disposition: attachment; filename=\"") +
                            c.name + "\"\n\nbytes\n--n--\n");
    auto got = RunVmime(f.mail, "GET", mail, f.Out().c_str());
    EXPECT_EQ(got.items.back(), "File: " + f.File(c.file)) << c.name;
    EXPECT_EQ(ReadWholeFile(f.File(c.file)), "bytes") << c.name;
  }
}

// A link named like an output file redirected the write wherever it
// pointed (in a shared folder, into another user's file): files are made
// only where nothing is, and a link is never followed nor counted as free.
// POSIX only: making links on Windows needs a privilege.
TEST(Vmime, LinksInTheOutputFolderAreNeverFollowed) {
  struct Case {
    const char* prefix;
    bool dangling;
    const char* file;  // where the attachment goes
  } cases[] = {
      {"", true, "part2.pdf"},          {"", false, "part2.pdf"},
      {">", true, "report(1).pdf"},     {">", false, "report(1).pdf"},
      {"<", true, "report.pdf"},        {"<", false, "report.pdf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.prefix) + (c.dangling ? " dangling" : " to a file"));
    Folders f;
    TempDir elsewhere;
    // A dangling link is the harder case, since a plain existence test that follows links reports
    // nothing there, and opening it for writing would create the target.
    const std::string target = c.dangling ? elsewhere.File("planted") : f.File("victim.txt");
    if (!c.dangling) {
      ASSERT_TRUE(testing_support::WriteWholeFile(target, "victim"));
    }
    if (!platform::MakeSymbolicLink(target.c_str(), f.File("report.pdf").c_str())) {
      GTEST_SKIP() << "no symbolic links here";
    }
    auto got = RunVmime(f.mail, "GET", MixedWithReport(), f.Out(c.prefix).c_str());
    EXPECT_EQ(got.error, "");
    EXPECT_EQ(got.items.back(), "File: " + f.File(c.file));
    EXPECT_EQ(ReadWholeFile(f.File(c.file)), kReport);
    // The written entry must itself be a regular file. Reading its content alone would also
    // succeed through a link.
    EXPECT_EQ(platform::NameKind(f.File(c.file).c_str()), 1);
    if (c.dangling) {
      // The target must still be missing; a file here would mean that the write went through the
      // link.
      EXPECT_EQ(GetPathKind(target.c_str()), -1);
    } else {
      EXPECT_EQ(ReadWholeFile(target), "victim");
    }
  }
}

// Overwriting deleted whatever the name reached, so an attachment named
// like another file's 8.3 short name removed that file. Only a file whose
// own name is the one asked for is replaced; the attachment goes under the
// generated name. Windows only: other systems have no short names.
TEST(Vmime, ShortNameOfAnotherFileIsNeverReplaced) {
  Folders f;
  const std::string kept = f.File("important document.txt");
  ASSERT_TRUE(testing_support::WriteWholeFile(kept, "keep me"));
  const std::string alias = platform::ShortFileName(kept.c_str());
  // The volume may keep no short names, or give back the long name itself. Without a distinct
  // alias the collision cannot be produced.
  if (alias.empty() || alias == "important document.txt") GTEST_SKIP() << "no 8.3 short names here";
  // A text part with a name is written as a file instead of joining the body, so the alias is
  // really used as an output name.
  std::string mail = Crlf("Subject: s\nContent-Type: multipart/mixed; boundary=n\n\n--n\n\nbody\n"
                          "--n\nContent-Type: text/plain; name=\"" + alias + "\"\n\nnew text\n--n--\n");
  auto got = RunVmime(f.mail, "GET", mail, f.Out().c_str());
  EXPECT_EQ(got.error, "");
  EXPECT_EQ(got.items.back(), "File: " + f.File("part2.txt"));
  EXPECT_EQ(ReadWholeFile(kept), "keep me");
  EXPECT_EQ(ReadWholeFile(f.File("part2.txt")), "new text");
}

// A uuencoded block inside a plain body becomes a file. In "#86)C" the '#' means 3 bytes (35 -
// 32), and the four characters give 24, 22, 9 and 35, whose bits form "abc"; the '`' line has
// length zero and closes the data. The body item ends before the block, and the text after it is
// not reported.
TEST(Vmime, EmbeddedUuencodedFiles) {
  Folders f;
  std::string mail = Crlf(
      "Subject: uu\n\nbefore\nbegin 644 photo.jpg\n#86)C\n`\nend\nafter\n"
      "begin 0644 not-a-file\n");
  auto got = RunVmime(f.mail, "GET", mail, f.Out().c_str());
  EXPECT_EQ(got.items, (Items{"Subject: uu", "Body: before\r\n", "File: " + f.File("photo.jpg")}));
  EXPECT_EQ(ReadWholeFile(f.File("photo.jpg")), "abc");

  // With a four-digit mode and no zero-length line the block is not taken as a file, and its lines
  // stay in the body unchanged.
  auto plain = RunVmime(f.mail, "GET", Crlf("Subject: uu\n\nbegin 0644 x.jpg\n#86)C\nend\n"), f.Out().c_str());
  EXPECT_EQ(plain.items.back(), "Body: begin 0644 x.jpg\r\n#86)C\r\nend\r\n");
}

// Three hundred text parts merge into one item, each joined by CR LF, so the number of parts does
// not run into the limit of 256 items.
TEST(Vmime, ManyTextPartsMergeIntoTheBody) {
  std::string mail = "Subject: m\nContent-Type: multipart/mixed; boundary=b\n\n--b\n\nbody\n";
  std::string body = "Body: body";
  for (int i = 0; i < 300; ++i) {
    mail += "--b\nContent-Type: text/plain\n\npart " + std::to_string(i) + "\n";
    body += "\r\npart " + std::to_string(i);
  }
  // A NUL byte ends the body text; the next part goes on from there.
  mail += "--b\nContent-Type: text/plain\nContent-Transfer-Encoding: 8bit\n\nbe";
  // The NUL is appended as a counted string because a literal would stop at it. The rest of that
  // part, "fore", is lost, while the following part still arrives.
  mail += std::string(1, '\0') + "fore\n--b\nContent-Type: text/plain\n\nafter\n--b--\n";
  body += "\r\nbe\r\nafter";
  Folders f;
  auto got = RunVmime(f.mail, "GET", Crlf(mail), f.Out().c_str());
  EXPECT_EQ(got.items, (Items{"Subject: m", "Content-Type: multipart/mixed; boundary=b", body}));
}

TEST(Vmime, PartsNear2GiBAreRefused) {
  // Room for a part's text is counted in 64 bits: these sizes overflowed 32.
  for (std::uintmax_t size : {std::uintmax_t{2147483640}, std::uintmax_t{2147483647}}) {
    Folders f;
    const std::string path = f.mail.File("big.txt");
    ASSERT_TRUE(testing_support::WriteWholeFile(path, "Subject: big\r\n\r\n"));
    std::error_code sparse;
    // Growing the file fills it with zero bytes, which takes little disk space where the file
    // system supports sparse files. The header written first stays valid, so the size alone
    // decides the result.
    std::filesystem::resize_file(path, size, sparse);
    if (sparse) GTEST_SKIP() << "no sparse file of " << size << " bytes here";
    auto got = read_testing::RunVmimeOnFile("GET", path, f.Out().c_str());
    EXPECT_EQ(got.count, 0) << size;
    EXPECT_EQ(got.error, "parse error") << size;
    // Removed within the loop so that two files of nearly 2 GiB never exist together.
    std::filesystem::remove(path);
  }
}

// The whole part is declared as uuencoded, so the begin, '`' and end lines are framing and must
// not reach the file. The third spelling shows that case does not matter.
TEST(Vmime, UuencodedParts) {
  // Both spellings of the encoding name are in use.
  for (const char* encoding : {"x-uuencode", "uuencode", "X-UUENCODE"}) {
    Folders f;
    auto got = RunVmime(f.mail, "GET",
                        Crlf(std::string("Subject: uu\nContent-Type: multipart/mixed; boundary=u\n\n"
                                         "--u\n\ntext\n--u\nContent-Type: application/octet-stream; name=\"p.bin\"\n"
                                         "Content-Transfer-Encoding: ") +
                             encoding + "\n\nbegin 644 p.bin\n#86)C\n`\nend\n--u--\n"),
                        f.Out().c_str());
    EXPECT_EQ(got.items.back(), "File: " + f.File("p.bin")) << encoding;
    EXPECT_EQ(ReadWholeFile(f.File("p.bin")), "abc") << encoding;
  }
}

// Both bodies come out as Shift_JIS: EUC-JP A4 A2 B4 C1 becomes 82 A0 8A BF. The second declares
// us-ascii but holds ISO-2022-JP escapes, which are still converted. Its bare LF comes from the
// decoded Base64 and is not widened to CR LF.
TEST(Vmime, JapaneseBodies) {
  Folders f;
  auto euc = RunVmime(f.mail, "GET",
                      Crlf("Subject: e\nContent-Type: text/plain; charset=EUC-JP\n"
                           "Content-Transfer-Encoding: 8bit\n\n\xa4\xa2\xb4\xc1\n"),
                      f.Out().c_str());
  EXPECT_EQ(euc.items.back(), "Body: \x82\xa0\x8a\xbf\r\n");
  auto jis = RunVmime(f.mail, "GET",
                      Crlf("Subject: j\nContent-Type: text/plain; charset=us-ascii\n"
                           "Content-Transfer-Encoding: base64\n\nGyRCJCIbKEIK\n"),
                      f.Out().c_str());
  EXPECT_EQ(jis.items.back(), "Body: \x82\xa0\n");
}

// Two fields with no blank line after them are accepted and give an empty body item, while a
// single unfinished line is refused.
TEST(Vmime, EndInsideHeader) {
  Folders f;
  auto two = RunVmime(f.mail, "GET", Crlf("Subject: a\nFrom: b"), f.Out().c_str());
  EXPECT_EQ(two.items, (Items{"Subject: a", "From: b", "Body: "}));
  auto one = RunVmime(f.mail, "GET", "Subject: a", f.Out().c_str());
  EXPECT_EQ(one.count, 0);
  EXPECT_EQ(one.error, "Invalid file.");
  // The length 11 keeps the NUL and the bytes behind it in the string.
  auto binary = RunVmime(f.mail, "GET", std::string("\x89PNG\0\x01\r\n\r\nx", 11), f.Out().c_str());
  EXPECT_EQ(binary.error, "Invalid file.");
  EXPECT_EQ(binary.items, Items{});
  // A multipart without a boundary reads as one text part.
  auto broken = RunVmime(f.mail, "GET", Crlf("Subject: s\nContent-Type: multipart/mixed\n\nx\n"), f.Out().c_str());
  EXPECT_EQ(broken.items, (Items{"Subject: s", "Content-Type: multipart/mixed", "Body: x\r\n"}));
}

// Lines without a colon never cost the message: an mbox separator first is
// passed over, a stray line joins the field before it, and a message that
// begins with no field has an empty header.
TEST(Vmime, LinesWithoutColon) {
  Folders f;
  struct Case {
    const char* name;
    std::string mail;
    Items items;
  } cases[] = {
      {"mbox separator", "From x@y Mon Jan  4 10:00:00 2027\nSubject: s\n\nbody\n", {"Subject: s", "Body: body\r\n"}},
      {"continuation that lost its blank", "Subject: Quarterly report for the\nfinance team\nX: y\n\nbody\n",
       {"Subject: Quarterly report for the finance team", "X: y", "Body: body\r\n"}},
      {"folded line keeps its blank", "Subject: Quarterly report for the\n finance team\n\nbody\n",
       {"Subject: Quarterly report for the finance team", "Body: body\r\n"}},
      {"no header at all", "just text\nand more\n", {"Body: just text\r\nand more\r\n"}},
      {"obsolete blank before the colon", "Subject : s\n\nbody\n", {"Subject: s", "Body: body\r\n"}},
      {"stray line inside a part's header",
       "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain;\ncharset=utf-8\n\n"
       "caf\xc3\xa9\n--b--\n",
       {"Content-Type: multipart/mixed; boundary=b", "Body: caf?"}},
  };
  for (const Case& c : cases) {
    auto got = RunVmime(f.mail, "GET", Crlf(c.mail), f.Out().c_str());
    EXPECT_EQ(got.items, c.items) << c.name;
    EXPECT_EQ(got.error, "") << c.name;
  }
}

// One field a reader rejects never costs the rest of the message.
TEST(Vmime, OneBadFieldCostsNothingElse) {
  Folders f;
  struct Case {
    const char* name;
    std::string mail;
    Items items;
    const char* file;  // written into the folder, or null
    std::string bytes;
  } cases[] = {
      {"unquoted name with tspecials",
       "Content-Type: multipart/mixed; boundary=b\n\n--b\n\ntext\n--b\n"
       "Content-Type: application/pdf; name=Invoice_(3).pdf\nContent-Transfer-Encoding: base64\n\nYWJj\n--b--\n",
       {"Content-Type: multipart/mixed; boundary=b", "Body: text", "File: " + f.File("Invoice_(3).pdf")},
       "Invoice_(3).pdf", "abc"},
      {"unquoted boundary holding '='",
       "Content-Type: multipart/mixed; boundary==_b\n\n--=_b\n\ntext\n--=_b--\n",
       {"Content-Type: multipart/mixed; boundary==_b", "Body: text"}, nullptr, ""},
      {"quoted-printable '=' without two hex digits",
       "Content-Transfer-Encoding: quoted-printable\n\n<html xmlns:o=\"urn:x\"> a=3Db =\nc=zz\n",
       {"Content-Transfer-Encoding: quoted-printable", "Body: <html xmlns:o=\"urn:x\"> a=b c=zz\r\n"}, nullptr, ""},
      {"unusable Content-Type",
       "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: <html>\n\nshown\n--b--\n",
       {"Content-Type: multipart/mixed; boundary=b", "Body: shown"}, nullptr, ""},
      {"doubled delimiter line",
       "Content-Type: multipart/mixed; boundary=b\n\n--b\n--b\n\ntext\n--b--\n",
       {"Content-Type: multipart/mixed; boundary=b", "Body: text"}, nullptr, ""},
  };
  for (const Case& c : cases) {
    auto got = RunVmime(f.mail, "GET", Crlf(c.mail), f.Out().c_str());
    EXPECT_EQ(got.items, c.items) << c.name;
    if (c.file != nullptr) {
      EXPECT_EQ(ReadWholeFile(f.File(c.file)), c.bytes) << c.name;
    }
  }
}

// Fields are numbered from 0, so the 256th and last item is X-Field-255; the other 44 fields and
// the body are dropped without making the call fail.
TEST(Vmime, AtMost256Items) {
  Folders f;
  std::string mail;
  for (int i = 0; i < 300; ++i) mail += "X-Field-" + std::to_string(i) + ": v\r\n";
  mail += "\r\nbody\r\n";
  auto got = RunVmime(f.mail, "GET", mail, f.Out().c_str());
  EXPECT_EQ(got.count, 256);
  EXPECT_EQ(got.items.back(), "X-Field-255: v");
  auto quick = RunVmime(f.mail, "QUICK2", mail, f.Out().c_str());
  EXPECT_EQ(quick.count, 256);
}

TEST(Vmime, CannotCreateKeepsItemsSoFar) {
  Folders f;
  // A name that cannot be made gives way to the generated one; when that
  // cannot be made either, the decoding ends with the items so far.
  ASSERT_TRUE(platform::MakeFolder(f.File("report.pdf").c_str()));
  auto fallback = RunVmime(f.mail, "GET", MixedWithReport(), f.Out().c_str());
  EXPECT_EQ(fallback.error, "");
  EXPECT_EQ(fallback.count, 5);
  EXPECT_EQ(fallback.items.back(), "File: " + f.File("part2.pdf"));
  // The file from the previous run has to go before a folder can take its name; then both the
  // given and the generated name are blocked.
  platform::RemoveFile(f.File("part2.pdf").c_str());
  ASSERT_TRUE(platform::MakeFolder(f.File("part2.pdf").c_str()));
  auto got = RunVmime(f.mail, "GET", MixedWithReport(), f.Out().c_str());
  EXPECT_EQ(got.error, "file can't create");
  // The error comes with a count of 4, not 0: three header fields and the body were already
  // stored, and callers can still use them.
  EXPECT_EQ(got.count, 4);
  EXPECT_EQ(got.items.back(), "Body: please see\r\nthe report");
  // With the blocking folders gone, the next failure can come from the length of the name alone.
  platform::RemoveFolder(f.File("report.pdf").c_str());
  platform::RemoveFolder(f.File("part2.pdf").c_str());

  // A path longer than the path buffers is refused, never cut.
  std::string longName(500, 'n');
  std::string mail = Crlf("Subject: long\nContent-Type: multipart/mixed; boundary=n\n\n--n\n\nbody\n"
                          "--n\nContent-Type: application/pdf; name=\"" + longName + ".pdf\"\n\nx\n--n--\n");
  auto tooLong = RunVmime(f.mail, "GET", mail, f.Out().c_str());
  EXPECT_EQ(tooLong.error, "file can't create");
  // Subject, Content-Type and body remain. A name that is too long ends the decoding and does not
  // fall back to part2.pdf as a blocked name does.
  EXPECT_EQ(tooLong.count, 3);
  std::string longFolder = f.Out() + std::string(600, 'x');
  auto folder = RunVmime(f.mail, "GET", MixedWithReport(), longFolder.c_str());
  EXPECT_EQ(folder.error, "Path is not Directory");
}

// A null folder, or one beginning with a blank, sends the output to the temporary folder. The
// second run finds report.pdf already there and still reports the same name, so this case replaces
// instead of numbering.
TEST(Vmime, TemporaryFolderWithoutFolder) {
  testing_support::PrivateTempFolder temp;
  TempDir mailDir;
  auto got = RunVmime(mailDir, "GET", MixedWithReport(), nullptr);
  EXPECT_EQ(got.items.back(), "File: " + temp.path() + "report.pdf");
  auto blank = RunVmime(mailDir, "GET", MixedWithReport(), " ignored");
  EXPECT_EQ(blank.items.back(), "File: " + temp.path() + "report.pdf");
}

}  // namespace

namespace {

// "QUJ" stops one character short of a Base64 group of four. If its leftover bits were carried
// over, the next part would decode shifted and not give "Hello". The ESC sequences look like
// Japanese text, but in a binary part they must not be converted.
TEST(Vmime, PartsDecodeOnTheirOwn) {
  Folders f;
  // A cut Base64 part leaves nothing behind for the next one, and a binary
  // part sent as 8bit keeps its ESC bytes.
  std::string mail = Crlf(
      "Subject: parts\nContent-Type: multipart/mixed; boundary=p\n\n--p\n\nbody\n"
      "--p\nContent-Type: application/octet-stream; name=\"cut.bin\"\nContent-Transfer-Encoding: base64\n\nQUJ\n"
      "--p\nContent-Type: application/octet-stream; name=\"good.bin\"\nContent-Transfer-Encoding: base64\n\nSGVsbG8=\n"
      "--p\nContent-Type: application/octet-stream; name=\"esc.bin\"\nContent-Transfer-Encoding: 8bit\n\n\x1b$B$\"\x1b(B\n"
      "--p--\n");
  auto got = RunVmime(f.mail, "GET", mail, f.Out().c_str());
  EXPECT_EQ(got.error, "");
  EXPECT_EQ(ReadWholeFile(f.File("good.bin")), "Hello");
  EXPECT_EQ(ReadWholeFile(f.File("esc.bin")), "\x1b$B$\"\x1b(B");
}

TEST(Vmime, NumberedNamesStayInTheFolder) {
  // The folder's own dot is no extension of a name without one.
  TempDir mail;
  // The output folder is made inside this one because its name must contain a dot, which is what
  // the test is about.
  TempDir parent;
  const std::string folder = parent.File("out.d");
  ASSERT_TRUE(platform::MakeFolder(folder.c_str()));
  std::string message = Crlf("Subject: n\nContent-Type: multipart/mixed; boundary=n\n\n--n\n\nbody\n"
                             "--n\nContent-Type: application/octet-stream; name=\"README\"\n\nx\n--n--\n");
  RunVmime(mail, "GET", message, (">" + folder).c_str());
  // The first run takes README, so the second has to number it. Searching the whole path for the
  // last dot would find the one in "out.d" and put "(1)" into the folder's name.
  auto second = RunVmime(mail, "GET", message, (">" + folder).c_str());
  const std::string sep(1, testing_support::Separator());
  EXPECT_EQ(second.items.back(), "File: " + folder + sep + "README(1)");
  EXPECT_EQ(ReadWholeFile(folder + sep + "README(1)"), "x");
  for (const char* name : {"README", "README(1)"}) platform::RemoveFile((folder + sep + name).c_str());
  platform::RemoveFolder(folder.c_str());
}

}  // namespace
