/*
 * Writes small mails to a temporary folder, opens them as a MimeMessage and checks which leaves
 * come out, in what order and with what text. Most tests go through Leaves, which walks FirstLeaf
 * and NextLeaf and has ReadAll copy each leaf's lines between Map and Unmap, so the results
 * outlive the message and its file. The expected texts hold a part's own header block as well as
 * its body. The last two tests build a MimePart by hand over a whole file, to check header
 * unfolding and reading in pieces without the tree.
 */
#include "read/mime_tree.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/read_mail_support.h"
#include "support/test_support.h"

namespace {

using read_testing::Crlf;

using testing_support::TempDir;
using testing_support::WriteWholeFile;

// Holds copies, because the message that handed out the MimePart is gone when Leaves returns.
struct Leaf {
  std::string type, subtype, encoding, text;  // text: every line read after ReadFirstLine
};

// Building a std::string from a null pointer is undefined, so a null field becomes "-", which no
// test expects and which therefore shows as a failed comparison.
std::string Or(const char* text, const char* absent = "-") { return text != nullptr ? text : absent; }

// Puts a leaf back together from its reads: a line longer than the buffer comes in several pieces,
// and appending them by length restores it, NUL bytes included. A negative count ends the loop; a
// count of zero would not.
std::string ReadAll(MimePart* part) {
  EXPECT_TRUE(part->Map());
  std::string text;
  char line[1000];
  for (int n = part->ReadFirstLine(line, sizeof line); n >= 0; n = part->ReadLine(line, sizeof line)) {
    text.append(line, static_cast<size_t>(n));
  }
  part->Unmap();
  return text;
}

// Opens the message; the leaves in order, or nothing when Open fails.
bool Leaves(const std::string& bytes, std::vector<Leaf>* leaves) {
  // Declared before the message and so destroyed after it: the file stays in place while the
  // leaves are mapped and read.
  TempDir dir;
  std::string path = dir.File("mail.txt");
  EXPECT_TRUE(WriteWholeFile(path, bytes));
  MimeMessage message;
  if (!message.Open(path.c_str())) return false;
  for (MimePart* leaf = message.FirstLeaf(); leaf != nullptr; leaf = message.NextLeaf()) {
    leaves->push_back({Or(leaf->mediaType), Or(leaf->subtype), Or(leaf->encoding), ReadAll(leaf)});
  }
  return true;
}

// A delimiter a few KiB on is found by the search alone, however much of
// the file lies beyond it: many parts start no helper for the search (the
// one helper allowed is the page mover of the long read).
TEST(MimeMessage, NearDelimitersShareNoSearch) {
  TempDir dir;
  std::string mail = "Content-Type: multipart/mixed; boundary=b\r\n\r\n";
  // A part is 7 + 4096 + 2 = 4105 bytes, so the loop below adds 3321 of them to the 45-byte header
  // before the mail passes 13 MiB. That leaves a margin over the 3000 leaves asked for further
  // down.
  const std::string part = "--b\r\n\r\n" + std::string(4096, 'x') + "\r\n";
  while (mail.size() < (13u << 20)) mail += part;
  mail += "--b--\r\n";
  ASSERT_TRUE(WriteWholeFile(dir.File("m.txt"), mail));
  HelperThreads helpers;
  {
    // The message holds on to helpers made outside this block, so it must end before they do; they
    // are counted once it is gone.
    MimeMessage message(&helpers);
    ASSERT_TRUE(message.Open(dir.File("m.txt").c_str()));
    int leaves = 0;
    for (MimePart* leaf = message.FirstLeaf(); leaf != nullptr; leaf = message.NextLeaf()) ++leaves;
    EXPECT_GT(leaves, 3000);
  }
  EXPECT_LE(helpers.Count(), 1);
}

// Leaves gives false just when Open fails, so the first check shows that a file of zero bytes is
// refused although it exists.
TEST(MimeMessage, EmptyOrMissingFileFails) {
  std::vector<Leaf> leaves;
  EXPECT_FALSE(Leaves("", &leaves));
  MimeMessage message;
  EXPECT_FALSE(message.Open("no-such-mail-file.txt"));
}

// A message that is not split is one leaf over the whole file. Type and encoding fall back
// separately: an unusable Content-Type reads as text/plain and still leaves base64 in force.
TEST(MimeMessage, SinglePartDefaultsAndEarlyEnd) {
  struct Case {
    const char* name;
    std::string mail;
    std::string type, subtype, encoding;
  } cases[] = {
      {"no Content-Type", "Subject: x\n\nbody\n", "text", "plain", "7bit"},
      // A field that cannot be read costs none of the others.
      {"MIME-Version 2.0 passed over", "MIME-Version: 2.0\nContent-Type: text/html\n\nx\n", "text", "html", "7bit"},
      {"unusable Content-Type reads as text/plain", "Content-Type: <html>\nContent-Transfer-Encoding: base64\n\nx\n",
       "text", "plain", "base64"},
      {"a type without a subtype", "Content-Type: image\n\nx\n", "text", "plain", "7bit"},
      {"bad encoding keeps what was read", "Content-Type: image/png\nContent-Transfer-Encoding: base64 x\n\n",
       "image", "png", "base64"},
      {"folded Content-Type", "Content-Type: application/pdf;\n\tname=\"a.pdf\"\n\nx", "application", "pdf", "7bit"},
      // Fields that end with CR LF are read; the cut one is not.
      {"header cut by the end of the file", "Content-Type: text/html\nX-Cut: x", "text", "html", "7bit"},
      {"cut inside the type field", "Subject: x\nContent-Type: text/html", "text", "plain", "7bit"},
  };
  for (const Case& c : cases) {
    std::vector<Leaf> leaves;
    ASSERT_TRUE(Leaves(Crlf(c.mail), &leaves)) << c.name;
    ASSERT_EQ(leaves.size(), 1u) << c.name;
    EXPECT_EQ(leaves[0].type, c.type) << c.name;
    EXPECT_EQ(leaves[0].subtype, c.subtype) << c.name;
    EXPECT_EQ(leaves[0].encoding, c.encoding) << c.name;
    // The cut mails come back whole too: a field that was not read as a field is still text of the
    // leaf, and no line end is added where the file has none.
    EXPECT_EQ(leaves[0].text, Crlf(c.mail)) << c.name;
  }
}

TEST(MimeMessage, MixedWithPreambleAndEpilogue) {
  // Neither preamble nor epilogue reaches a leaf. "--b1" within a preamble line opens nothing,
  // "--b1" with a tab after it does end the first part, and "--b1" followed by words stays in the
  // second part as content.
  std::string mail = Crlf(
      "Content-Type: multipart/mixed; boundary=\"b1\"\n\n"
      "preamble --b1 in text\n"
      "--b1\n"
      "Content-Type: text/plain\n\n"
      "first\n"
      "--b1\t\n"
      "Content-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n\n"
      "AAAA\n"
      "--b1 not a delimiter\n"
      "--b1--\n"
      "epilogue\n");
  std::vector<Leaf> leaves;
  ASSERT_TRUE(Leaves(mail, &leaves));
  ASSERT_EQ(leaves.size(), 2u);
  EXPECT_EQ(leaves[0].type + "/" + leaves[0].subtype, "text/plain");
  // The CR LF before a delimiter belongs to the delimiter.
  EXPECT_EQ(leaves[0].text, Crlf("Content-Type: text/plain\n\nfirst"));
  EXPECT_EQ(leaves[1].encoding, "base64");
  EXPECT_EQ(leaves[1].text, Crlf("Content-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n\n"
                                 "AAAA\n--b1 not a delimiter"));
}

// Delimiters are found among lines that look like them: runs of dashes,
// the boundary inside a line or followed by more of a word, and a
// delimiter straight after the header block.
TEST(MimeMessage, DelimitersAmongLookAlikes) {
  struct Case {
    const char* name;
    const char* boundary;
    std::string body;
    std::vector<std::string> texts;
  };
  // In the first case the delimiter search has to pass "one --b" (not at a line start), "--bx" (a
  // longer word), a run of dashes and "--b " (a blank after it) before the bare "--b" ends the
  // part. In the second, "--=_a-b--" is the delimiter cut short, not a closing one, since the
  // boundary itself goes on with "c". In the third, the closing delimiter is the end of the file,
  // with no line end after it.
  const Case cases[] = {
      {"delimiter first, look-alikes inside", "b",
       "--b\n\none --b\n--bx\n---- -- -\n--b \n--b\n\ntwo\n--b--\n",
       {Crlf("\none --b\n--bx\n---- -- -\n--b "), Crlf("\ntwo")}},
      {"a boundary with dashes of its own", "=_a-b--c",
       "pre\n--=_a-b--\n--=_a-b--cc\n--=_a-b--c\n\nx--=_a-b--c\n--=_a-b--c--\n",
       {Crlf("\nx--=_a-b--c")}},
      {"only dashes between", "q", "--q\n\n-\n--\n---\n--q\n\nend\n--q--", {Crlf("\n-\n--\n---"), Crlf("\nend")}},
  };
  for (const Case& c : cases) {
    // The quotes are needed because '=' may not stand in an unquoted parameter value.
    std::string mail = Crlf("Content-Type: multipart/mixed; boundary=\"" + std::string(c.boundary) + "\"\n\n" + c.body);
    std::vector<Leaf> leaves;
    ASSERT_TRUE(Leaves(mail, &leaves)) << c.name;
    std::vector<std::string> texts;
    for (const Leaf& leaf : leaves) texts.push_back(leaf.text);
    EXPECT_EQ(texts, c.texts) << c.name;
  }
}

// A multipart that can be split is not a leaf itself. The walk goes down into the alternative,
// gives its two parts, and comes back up for the pdf.
TEST(MimeMessage, AlternativeInsideMixedInLeafOrder) {
  std::string mail = Crlf(
      "Content-Type: multipart/mixed; boundary=outer\n\n"
      "--outer\n"
      "Content-Type: multipart/alternative; boundary=inner\n\n"
      "--inner\nContent-Type: text/plain\n\nplain\n"
      "--inner\nContent-Type: text/html\n\n<p>html</p>\n"
      "--inner--\n"
      "--outer\nContent-Type: application/pdf\n\n%PDF\n"
      "--outer--\n");
  std::vector<Leaf> leaves;
  ASSERT_TRUE(Leaves(mail, &leaves));
  ASSERT_EQ(leaves.size(), 3u);
  EXPECT_EQ(leaves[0].subtype, "plain");
  EXPECT_EQ(leaves[1].subtype, "html");
  EXPECT_EQ(leaves[2].subtype, "pdf");
  EXPECT_EQ(leaves[2].text, Crlf("Content-Type: application/pdf\n\n%PDF"));
}

// When no first part can be found, the header's multipart type is dropped for text/plain and the
// whole file becomes the text, delimiter lines included.
TEST(MimeMessage, UnusableBoundaryReadsAsOneTextPart) {
  const char* cases[] = {
      "Content-Type: multipart/mixed\n\n--b\n\nx\n--b--\n",                    // no boundary
      "Content-Type: multipart/mixed; boundary=b\n\nno delimiter at all\n",    // no delimiter
      "Content-Type: multipart/mixed; boundary=b\n\n--b--\n",                  // closing first
      "Content-Type: multipart/mixed; boundary=b\n\n--b \nx\n--b--\n",         // blank after it
  };
  for (const char* mail : cases) {
    // Both forms must give the same text: a mail written with bare LF throughout is read back with
    // CR LF line ends.
    for (const std::string& form : {std::string(mail), Crlf(mail)}) {
      std::vector<Leaf> leaves;
      ASSERT_TRUE(Leaves(form, &leaves)) << mail;
      ASSERT_EQ(leaves.size(), 1u) << mail;
      EXPECT_EQ(leaves[0].type + "/" + leaves[0].subtype, "text/plain") << mail;
      EXPECT_EQ(leaves[0].text, Crlf(mail)) << mail;
    }
  }
}

// The boundary must be found however the field is broken up; if it were missed, the mail would
// come out as one text part instead of two. In the last case the line break goes and the blank
// after it stays, so the delimiter line is "--" followed by "----=_NextPart _000_0001".
TEST(MimeMessage, FoldsInTheContentTypeField) {
  struct Case {
    const char* name;
    const char* mail;
  } cases[] = {
      {"parameter after a fold without ';'",
       "Content-Type: multipart/mixed\n\tboundary=\"b\"\n\n--b\n\none\n--b\n\ntwo\n--b--\n"},
      {"parameter after a blank without ';'",
       "Content-Type: multipart/mixed boundary=b\n\n--b\n\none\n--b\n\ntwo\n--b--\n"},
      {"boundary folded inside its quotes",
       "Content-Type: multipart/mixed; boundary=\"----=_NextPart\n _000_0001\"\n\n"
       "------=_NextPart _000_0001\n\none\n------=_NextPart _000_0001\n\ntwo\n------=_NextPart _000_0001--\n"},
  };
  for (const Case& c : cases) {
    for (const std::string& form : {std::string(c.mail), Crlf(c.mail)}) {
      std::vector<Leaf> leaves;
      ASSERT_TRUE(Leaves(form, &leaves)) << c.name;
      ASSERT_EQ(leaves.size(), 2u) << c.name;
      EXPECT_EQ(leaves[0].text, Crlf("\none")) << c.name;
      EXPECT_EQ(leaves[1].text, Crlf("\ntwo")) << c.name;
    }
  }
}

TEST(MimeMessage, MissingClosingDelimiterStillDecodes) {
  // A cut or sloppy message: its last part runs to the end of the enclosing part.
  std::string mail = Crlf(
      "Content-Type: multipart/mixed; boundary=b\n\n"
      "--b\n\nfirst\n"
      "--b\nContent-Type: multipart/alternative; boundary=c\n\n"
      "--c\n\ninner one\n"
      "--c\n\ninner two, never closed\n"
      "--b\n\nlast, cut off");
  // The alternative is never closed, so the outer "--b" ends "inner two" and the CR LF before it
  // is left out as usual. The last part has no delimiter after it and runs to the end of the file.
  std::vector<Leaf> leaves;
  ASSERT_TRUE(Leaves(mail, &leaves));
  ASSERT_EQ(leaves.size(), 4u);
  EXPECT_EQ(leaves[0].text, Crlf("\nfirst"));
  EXPECT_EQ(leaves[1].text, Crlf("\ninner one"));
  EXPECT_EQ(leaves[2].text, Crlf("\ninner two, never closed"));
  EXPECT_EQ(leaves[3].text, Crlf("\nlast, cut off"));
}

// Nests 300 multiparts, each with a boundary of its own, around one short text. If every level
// were opened the leaf would be that text, with type "text"; the type "multipart" shows that the
// descent stops earlier and hands out a container as the leaf.
TEST(MimeMessage, DeepNestingEndsInALeaf) {
  std::string mail;
  for (int i = 0; i < 300; ++i) {
    mail += "Content-Type: multipart/mixed; boundary=b" + std::to_string(i) + "\r\n\r\n--b" +
            std::to_string(i) + "\r\n";
  }
  mail += "\r\ndeep\r\n";
  std::vector<Leaf> leaves;
  ASSERT_TRUE(Leaves(mail, &leaves));
  ASSERT_EQ(leaves.size(), 1u);
  EXPECT_EQ(leaves[0].type, "multipart");
}

// Unfolding drops the line break and keeps the blanks that follow it, so "abc", CR LF, two tabs
// and "def" become "abc", two tabs and "def", while blanks at the end of the field go. A CR
// without LF is no line break and stays.
TEST(MimePart, NextHeaderFieldUnfolds) {
  TempDir dir;
  std::string path = dir.File("m.txt");
  ASSERT_TRUE(WriteWholeFile(path, "Subject: abc\r\n def\r\nX: abc\r\n\t\tdef  \r\nY: a\rb\r\nlost blank\r\n\r\nbody"));
  MimePart part(nullptr, path.c_str(), 0, -1);
  ASSERT_TRUE(part.Map());
  // The part was made with -1 as its end because the size is known only after Map; it is set here,
  // before the first read.
  part.end = part.view.size;
  std::vector<std::string> fields;
  // Each field is a heap string the caller must free, so it is copied first. Null comes at the
  // blank line, which keeps "body" out of the list.
  while (char* field = part.NextHeaderField()) {
    fields.push_back(field);
    std::free(field);
  }
  // Only the line breaks go; a line without a colon joins the field
  // before it with a blank.
  EXPECT_EQ(fields, (std::vector<std::string>{"Subject: abc def", "X: abc\t\tdef", "Y: a\rb lost blank"}));
}

// With room for 5 bytes a read gives at most 4. "abcdefgh" takes two reads, and its CR LF comes as
// a piece of its own, never split. In this file, where the first line ends with CR LF, the bare LF
// in "ij\nk" does not end a line.
TEST(MimePart, ReadLineInPieces) {
  TempDir dir;
  std::string path = dir.File("m.txt");
  ASSERT_TRUE(WriteWholeFile(path, "abcdefgh\r\nij\nk\r\n"));
  MimePart part(nullptr, path.c_str(), 0, -1);
  ASSERT_TRUE(part.Map());
  part.end = part.view.size;
  char line[5];
  std::vector<std::string> pieces;
  for (int n = part.ReadFirstLine(line, sizeof line); n >= 0; n = part.ReadLine(line, sizeof line)) {
    pieces.emplace_back(line, static_cast<size_t>(n));
  }
  EXPECT_EQ(pieces, (std::vector<std::string>{"abcd", "efgh", "\r\n", "ij\nk", "\r\n"}));
}

}  // namespace
