// Mail files with bare LF line ends (Maildir files, Python's email package,
// most Linux mail tools) read exactly as the same messages with CR LF.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/com_values.h"
#include "platform/platform.h"
#include "read/decode_mail.h"
#include "read/mime_tree.h"
#include "sort/sort_mail.h"
#include "support/read_mail_support.h"
#include "support/test_support.h"

namespace {

using read_testing::RunVmimeOnFile;
using testing_support::ReadWholeFile;
using testing_support::TempDir;
using testing_support::WriteWholeFile;
using Items = std::vector<std::string>;

const std::string kLongLine(1200, 'x');

// Messages written with LF; CrlfForm gives their CR LF form.
struct Message {
  const char* name;
  std::string text;
};

// The texts are chosen for places where a line end decides something: folds, delimiters, soft
// breaks, encoded lines and the end of the file. A few carry a CR LF or a lone CR of their own. In
// the long-line message, 998 and 997 characters make 1000 and 999 bytes with CR LF, one too many
// and just enough for a 1000-byte buffer that also holds a NUL.
std::vector<Message> Messages() {
  return {
      {"plain with a folded subject and empty lines",
       "From: a@example.org\nSubject: one\n two\n\tthree\nDate: Tue, 1 Dec 2026 10:00:00 +0900\n\n"
       "first\n\n\nlast\n"},
      {"no final line end", "Subject: x\n\nbody without end"},
      {"header cut by the end of the file", "Subject: a\nFrom: b"},
      {"mixed with preamble, text file, base64 file and epilogue",
       "Subject: mixed\nContent-Type: multipart/mixed;\n boundary=\"=-b\"\n\n"
       "preamble\n--=-b\nContent-Type: text/plain; charset=us-ascii\n\nplease see\nthe files\n"
       "--=-b\nContent-Type: text/csv; name=\"t.csv\"\n\na,b\nc,d\n\n"
       "--=-b\nContent-Type: application/octet-stream; name=\"b.bin\"\nContent-Transfer-Encoding: base64\n\n"
       "AAECAw0KCg==\n--=-b--\nepilogue\n"},
      {"alternative inside mixed, html and a message part",
       "Content-Type: multipart/mixed; boundary=outer\n\n"
       "--outer\nContent-Type: multipart/alternative; boundary=inner\n\n"
       "--inner\nContent-Type: text/plain\n\nplain\n"
       "--inner\nContent-Type: text/html\n\n<p>html</p>\n--inner--\n"
       "--outer\nContent-Type: message/rfc822\n\nSubject: inner\n\ninner body\n"
       "--outer\nContent-Type: text/plain\n\nmerged into the body\n--outer--\n"},
      {"quoted-printable with soft breaks",
       "Content-Type: text/plain\nContent-Transfer-Encoding: quoted-printable\n\n"
       "caf=C3=A9 and a soft=\n break\n=3D end\n"},
      {"ISO-2022-JP body", "Subject: =?ISO-2022-JP?B?GyRCJDMkcyRLJEEkTxsoQg==?=\n"
                           "Content-Type: text/plain; charset=iso-2022-jp\n\n\x1b$B$3$s$K$A$O\x1b(B\n"},
      {"uuencoded file in the body and an x-uuencode part",
       "Content-Type: multipart/mixed; boundary=u\n\n--u\n\ntext\nbegin 644 in.txt\n#86)C\n`\nend\nafter\n"
       "--u\nContent-Type: application/octet-stream; name=\"p.bin\"\nContent-Transfer-Encoding: x-uuencode\n\n"
       "begin 644 p.bin\n#86)C\n`\nend\n--u--\n"},
      {"lines longer than a read", "Subject: long\n\n" + kLongLine + "\n" +
                                       std::string(998, 'y') + "\n" + std::string(997, 'z') + "\n"},
      {"a CR LF of its own among bare LFs",
       "Subject: mixed\nContent-Type: multipart/mixed; boundary=b\n\n--b\n\nfirst\r\n--b\n"
       "Content-Type: text/plain; name=\"n.txt\"\n\nin a file\r\n\r\n--b--\n"},
      {"base64 with padding inside lines, a NUL, stray bytes and a line longer than a read",
       "Content-Type: multipart/mixed; boundary=b\n\n--b\n\ntext\n"
       "--b\nContent-Type: application/octet-stream; name=\"e.bin\"\nContent-Transfer-Encoding: base64\n\n"
       "AAEC\nAQ==BBBB\n" + std::string("QUJD\0REVG\n", 10) + "QU\nJD\n!!QUJD**\n=QUJD\nQ=JDQUJD\n" +
           std::string(1100, 'Q') + "==" + std::string(40, 'R') + "\nQUJD\n--b--\n"},
      {"base64 lines of whole groups, of odd lengths and with a lone CR, up to the delimiter",
       "Content-Type: multipart/mixed; boundary=b\n\n--b\n\ntext\n"
       "--b\nContent-Type: application/octet-stream; name=\"r.bin\"\nContent-Transfer-Encoding: base64\n\n" +
           std::string(76, 'Q') + "\n" + std::string(75, 'R') + "\n" + std::string(76, 'S') + "\n" +
           std::string(77, 'T') + "\nQUJD\rQUJD\n" + std::string(76, 'U') + "\n--b--\n"},
      {"multipart without a closing delimiter",
       "Content-Type: multipart/mixed; boundary=b\n\n--b\n\nfirst\n--b\nContent-Type: image/png\n\ncut"},
  };
}

// The CR LF form of a text: a CR before every bare LF; a CR LF of its own
// stays as it is.
std::string CrlfForm(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // The test for i == 0 comes first because there is no character before the first one; a text
    // that opens with a bare LF gets its CR too. For example "a\nb\r\n" becomes "a\r\nb\r\n".
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

// What one command gives for one file. The items alone would not do, since for an attachment they
// hold just a path and not the decoded bytes.
struct Reading {
  Items items;
  std::vector<std::string> files;  // the bytes of every "File: " item
};

// Runs the command, then loads the files it names straight away. The test expects both forms of a
// message to give equal items, paths included, so the second run writes over the files of the
// first and their bytes have to be in memory by then.
Reading Read(const std::string& command, const std::string& path, const std::string& folder) {
  Reading reading;
  reading.items = RunVmimeOnFile(command, path, folder.c_str()).items;
  for (const std::string& item : reading.items) {
    // 6 is the length of "File: "; what follows it is the path.
    if (item.compare(0, 6, "File: ") == 0) reading.files.push_back(ReadWholeFile(item.substr(6)));
  }
  return reading;
}

// The CR LF form is the yardstick: nothing here says what the items should be, only that the LF
// form gives the same items and the same file bytes under each command.
TEST(LineEnds, BareLfReadsAsCrLf) {
  TempDir dir;
  // One output folder serves both forms, because the items carry paths and would differ between
  // two folders.
  const std::string folder = dir.path().substr(0, dir.path().size() - 1);
  const std::string lf = dir.File("lf.txt"), crlf = dir.File("crlf.txt");
  for (const Message& m : Messages()) {
    ASSERT_TRUE(WriteWholeFile(lf, m.text));
    ASSERT_TRUE(WriteWholeFile(crlf, CrlfForm(m.text)));
    for (const char* command : {"GET", "GETNOF", "HEAD", "QUICK1", "QUICK2"}) {
      Reading fromCrlf = Read(command, crlf, folder);
      Reading fromLf = Read(command, lf, folder);
      // Two empty readings would be equal, so the CR LF one must give something first.
      EXPECT_FALSE(fromCrlf.items.empty()) << m.name << " " << command;
      EXPECT_EQ(fromLf.items, fromCrlf.items) << m.name << " " << command;
      EXPECT_EQ(fromLf.files, fromCrlf.files) << m.name << " " << command;
    }
  }
}

// The pieces ReadLine hands out, whatever their size, are those of the CR
// LF form, so the consumers see the same lines.
TEST(LineEnds, PiecesMatchTheCrLfForm) {
  // Short lines, empty lines and runs longer than the buffer. In the third text the first line
  // ends with a bare LF and a later one with CR LF, so a line end that is already complete must
  // not get a second CR.
  const std::vector<std::string> texts = {
      "ab\ncd\n\nlonger line here\n", "a\n\n\nb", "mixed\nthen\r\nends\nhere\r\n\n", "\n\nx\n",
      std::string(20, 'q') + "\n" + std::string(7, 'r') + "\n"};
  TempDir dir;
  for (const std::string& text : texts) {
    auto pieces = [&](const std::string& bytes, int cap) {
      std::string path = dir.File("p.txt");
      EXPECT_TRUE(WriteWholeFile(path, bytes));
      MimePart part(nullptr, path.c_str(), 0, -1);
      EXPECT_TRUE(part.Map());
      // The part is made with -1 as its end, and the size of the file is known only once it is
      // mapped.
      part.end = part.view.size;
      std::vector<std::string> out;
      std::vector<char> line(static_cast<size_t>(cap));
      for (int n = part.ReadFirstLine(line.data(), cap); n >= 0; n = part.ReadLine(line.data(), cap)) {
        // The length comes from the return value, so the pieces are compared at their exact size.
        out.emplace_back(line.data(), static_cast<size_t>(n));
      }
      // The next call writes p.txt again, and Windows refuses to truncate a file that is still
      // mapped.
      part.Unmap();
      return out;
    };
    // A cap of 2 leaves room for one character and the NUL, the smallest piece that still moves
    // forward. Going up to 12 puts line ends at many different places in the buffer, also where CR
    // is the last character that fits and LF has to wait for the next piece.
    for (int cap = 2; cap <= 12; ++cap) {
      EXPECT_EQ(pieces(text, cap), pieces(CrlfForm(text), cap)) << text << " cap " << cap;
    }
  }
}

// Sorting reads the header fields and the body of whole folders, so the two forms get a folder
// each with equal file names, and the sorted names can be compared directly.
TEST(LineEnds, SortingReadsBareLfFiles) {
  TempDir lf, crlf;
  const std::vector<std::pair<std::string, std::string>> files = {
      {"a.txt", "Subject: b\nDate: Tue, 1 Dec 2026 10:00:00 +0900\n\nbody\n"},
      {"b.txt", "Subject: a\nDate: Mon, 30 Nov 2026 10:00:00 +0900\n\nbody\n"},
      {"c.txt", "Subject: c\nDate: Wed, 2 Dec 2026 10:00:00 +0900\n\nbody\n"}};
  for (const auto& f : files) {
    ASSERT_TRUE(WriteWholeFile(lf.File(f.first), f.second));
    ASSERT_TRUE(WriteWholeFile(crlf.File(f.first), CrlfForm(f.second)));
  }
  auto sorted = [](const TempDir& dir, const char* key) {
    std::string folder = dir.path().substr(0, dir.path().size() - 1);
    int count = 0;
    // The filter "Subject:!b" drops a.txt, whose subject is b, and leaves two of the three names.
    char** names = VSortMail(&count, folder.c_str(), key, 0, "Subject:!b", 0);
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) {
      out.push_back(names[i]);
      platform::FreeHostBlock(names[i]);
    }
    // Freed after the names, since the array holds the pointers to them. Both kinds of block come
    // from the library and go back through FreeHostBlock.
    platform::FreeHostBlock(names);
    return out;
  };
  for (const char* key : {"Date:", "Subject:", "Body:"}) {
    EXPECT_EQ(sorted(lf, key), sorted(crlf, key)) << key;
    // Makes sure that the filter took effect and that the orders compared are not both empty.
    EXPECT_EQ(sorted(lf, key).size(), 2u) << key;
  }
}

}  // namespace
