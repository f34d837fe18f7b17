/*
 * Checks the composing of mail, from header words and body layouts to whole messages with
 * attachments, mostly against exact expected bytes. A MimeComposer holds the charset, media type
 * and boundary, and SetContentType is called before the text that is to use its charset. Expected
 * Base64 comes from the project's own encoder, so these tests judge the layout and not the
 * encoding. Composed texts go back through FreeComposed, while a message with attachments arrives
 * as the name of a file, which the fixture reads and deletes.
 */
#include "mime/composer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/vcstr.h"
#include "platform/platform.h"
#include "support/test_support.h"

namespace {

using testing_support::ReadWholeFile;
using testing_support::TempDir;
using testing_support::WriteWholeFile;

const std::string kA = "\x82\xa0";                     // a hiragana letter in Shift_JIS
// The second character ends in '{', an ASCII code, so code that looks at single bytes would take
// half a character for text.
const std::string kNihongo = "\x93\xfa\x96{\x8c\xea";  // three kanji in Shift_JIS
// ESC $ B switches to two-byte characters and ESC ( B back to ASCII. In between, the letter is the
// bytes 0x24 0x22, which look like a dollar sign and a quote.
const std::string kAJis = "\x1b$B$\"\x1b(B";           // the letter in ISO-2022-JP
const std::string kNihongoWord = "=?ISO-2022-JP?B?GyRCRnxLXDhsGyhC?=";
const std::string kPrologue =
    "MIME-Version: 1.0\r\nX-Mail-Agent: VEXOR DLL  Dec 17 2000  by Quarnby\r\n";

std::string Base64(const std::string& bytes) {
  // The exact size: 4 characters for each started group of 3 bytes and one NUL, so no bytes still
  // leave room for an empty string.
  std::vector<char> out(4 * ((bytes.size() + 2) / 3) + 1);
  Base64Encoder::Encode(static_cast<int>(bytes.size()), bytes.data(), out.data(), static_cast<int>(out.size()));
  return out.data();
}

// The 68-character lines of 51-byte slices, each ended by CR LF.
std::string Base64Lines(const std::string& bytes) {
  std::string lines;
  // Encoding slice by slice gives the same characters as encoding in one go, because 51 is a
  // multiple of 3. Empty input gives no line at all.
  for (size_t i = 0; i < bytes.size(); i += 51) lines += Base64(bytes.substr(i, 51)) + "\r\n";
  return lines;
}

// Copies a composer's text and frees it. Null becomes "<null>", so a test can tell it from an
// empty string.
std::string Take(char* text) {
  std::string result = text != nullptr ? text : "<null>";
  FreeComposed(text);
  return result;
}

TEST(ComposerHeaders, EncodeHeaderText) {
  MimeComposer composer;
  EXPECT_EQ(Take(composer.EncodeHeaderText("Plain subject")), "Plain subject");
  EXPECT_EQ(Take(composer.EncodeHeaderText("")), "<null>");
  EXPECT_EQ(Take(composer.EncodeHeaderText(kA.c_str())), "=?ISO-2022-JP?B?" + Base64(kAJis) + "?=");
  // 30 double-byte characters: two words of 15, the second on a folded line.
  std::string thirty;
  for (int i = 0; i < 30; ++i) thirty += kA;
  std::string fifteen = "\x1b$B";
  for (int i = 0; i < 15; ++i) fifteen += "$\"";
  fifteen += "\x1b(B";
  // 15 characters are 30 bytes, and with two escapes of 3 bytes each the word holds 36, which is
  // 48 in Base64 without padding. Each word switches back to ASCII itself, so it can be decoded
  // without its neighbour.
  std::string word = "=?ISO-2022-JP?B?" + Base64(fifteen) + "?=";
  EXPECT_EQ(Take(composer.EncodeHeaderText(thirty.c_str())), word + "\r\n " + word);
  // A header text stays one line.
  EXPECT_EQ(Take(composer.EncodeHeaderText("one\r\ntwo\nthree")), "one  two three");
}

// In another charset the words used to be cut at 36 and 42 bytes, which
// split a double-byte character across two words whenever the text began
// with an odd number of single bytes; strict decoders showed garbage.
TEST(ComposerHeaders, OtherCharsetWordsHoldWholeCharacters) {
  const std::string utf8A = "\xe3\x81\x82";  // the same letter in UTF-8
  auto repeat = [](const std::string& s, int n) {
    std::string all;
    for (int i = 0; i < n; ++i) all += s;
    return all;
  };
  // The first word takes up to 36 bytes and later ones up to 42, cut back to a whole character.
  // "a" and 17 letters make 35 bytes, since one more would reach 37; then 21 letters fill 42 and 2
  // are left. In UTF-8 a letter has three bytes, so the first word ends at 1 + 11 * 3 = 34 and the
  // next hold 14 * 3 = 42.
  struct Case {
    const char* charset;
    std::string text;
    std::vector<std::string> pieces;  // the bytes of each word
  } cases[] = {
      {"Shift_JIS", "a" + repeat(kA, 40), {"a" + repeat(kA, 17), repeat(kA, 21), repeat(kA, 2)}},
      {"Shift_JIS", repeat(kA, 40), {repeat(kA, 18), repeat(kA, 21), repeat(kA, 1)}},
      // Half-width katakana are single bytes.
      {"Shift_JIS", "a" + std::string(40, '\xb1'), {"a" + std::string(35, '\xb1'), std::string(5, '\xb1')}},
      {"UTF-8", "a" + repeat(utf8A, 40),
       {"a" + repeat(utf8A, 11), repeat(utf8A, 14), repeat(utf8A, 14), repeat(utf8A, 1)}},
      // A single-byte charset keeps its word lengths.
      {"iso-8859-1", std::string(51, '\xe9'), {std::string(36, '\xe9'), std::string(15, '\xe9')}},
  };
  for (const Case& c : cases) {
    MimeComposer composer;
    composer.SetContentType((std::string(": text/plain; charset=") + c.charset).c_str());
    // Header texts and addresses are cut into the same pieces and differ only in the fold, which
    // has one blank or two.
    auto words = [&](const std::string& separator) {
      std::string all;
      for (const std::string& piece : c.pieces) {
        if (!all.empty()) all += separator;
        all += "=?" + std::string(c.charset) + "?B?" + Base64(piece) + "?=";
      }
      return all;
    };
    EXPECT_EQ(Take(composer.EncodeHeaderText(c.text.c_str())), words("\r\n ")) << c.charset << " " << c.text.size();
    // Names and addresses go the same way.
    EXPECT_EQ(Take(composer.EncodeAddress(("@" + c.text).c_str())), words("\r\n  ")) << c.charset;
  }
}

// What gets encoded depends on the form of the item: the name before '<', the text inside
// brackets, or everything behind a leading '@', which is itself dropped. ASCII there needs no
// encoded word, so "@Members" gives "Members". An address inside '<' and '>' is only converted to
// ISO-2022-JP, never wrapped in a word.
TEST(ComposerHeaders, EncodeAddress) {
  MimeComposer composer;
  // The blank between name and '<' is encoded with the name, behind the escape back to ASCII, so
  // none stands before the '<' in the result.
  const std::string nameWord = "=?ISO-2022-JP?B?" + Base64("\x1b$BF|K\\8l\x1b(B ") + "?=";
  struct Case {
    std::string item, expected;
  } cases[] = {
      {"a@b.example", "a@b.example"},
      {kNihongo + " <a@b.example>", nameWord + "<a@b.example>"},
      {"a@b.example (" + kNihongo + ")", "a@b.example (" + kNihongoWord + ")"},
      {"@" + kNihongo, kNihongoWord},
      {"@Members", "Members"},
      {"<" + kNihongo + "@b>", "=?ISO-2022-JP?B?" "?=<\x1b$BF|K\\8l\x1b(B@b>"},
      // ')' before '(': all behind the '(' is encoded, what is before stays.
      {"a) b (" + kNihongo, "a) b (" + kNihongoWord + ")"},
      // No '(' pair and no '<': returned converted, not encoded.
      {kNihongo + "@b", "\x1b$BF|K\\8l\x1b(B@b"},
  };
  for (const Case& c : cases) EXPECT_EQ(Take(composer.EncodeAddress(c.item.c_str())), c.expected) << c.item;
  EXPECT_EQ(Take(composer.EncodeAddress("")), "<null>");
}

// The media type follows the leading colon or blank, so "no separator" gives "separator" and a
// text with neither gives none. The charset keeps its spelling, but "iso-2022-JP" still counts as
// the default and leaves otherCharset at 0. The long charset name is cut to 26 characters, which
// with "=?" and "?B?" makes a prefix of 31.
TEST(ComposerHeaders, SetContentType) {
  struct Case {
    const char* text;
    const char* mediaType;
    const char* charset;
    const char* prefix;
    int other;
  } cases[] = {
      {": text/html; charset=Shift_JIS", "text/html", "Shift_JIS", "=?Shift_JIS?B?", 1},
      {": text/html", "text/html", "ISO-2022-JP", "=?ISO-2022-JP?B?", 0},
      {": text/plain; charset=\"iso-2022-JP\"", "text/plain", "iso-2022-JP", "=?iso-2022-JP?B?", 0},
      {":text/enriched", "text/enriched", "ISO-2022-JP", "=?ISO-2022-JP?B?", 0},
      {"no separator", "separator", "ISO-2022-JP", "=?ISO-2022-JP?B?", 0},
      {"nothing", "", "ISO-2022-JP", "=?ISO-2022-JP?B?", 0},
      // A charset name too long for the prefix is cut for both fields.
      {": text/plain; charset=abcdefghijklmnopqrstuvwxyz0123456789", "text/plain",
       "abcdefghijklmnopqrstuvwxyz", "=?abcdefghijklmnopqrstuvwxyz?B?", 1},
  };
  for (const Case& c : cases) {
    MimeComposer composer;
    composer.SetContentType(c.text);
    EXPECT_STREQ(composer.mediaType, c.mediaType) << c.text;
    EXPECT_STREQ(composer.charset, c.charset) << c.text;
    EXPECT_STREQ(composer.wordPrefix, c.prefix) << c.text;
    EXPECT_EQ(composer.otherCharset, c.other) << c.text;
  }
  MimeComposer composer;
  // A media type of 70 characters is dropped whole, unlike the long charset name, which is cut.
  composer.SetContentType((": " + std::string(70, 'x')).c_str());
  EXPECT_STREQ(composer.mediaType, "");
}

// The form depends on the charset set before, the override line and the body. With another
// charset, a body with Japanese goes out as Base64 of its own bytes and an ASCII one as it is.
// With the default charset Japanese is converted to ISO-2022-JP. A multipart override keeps its
// characters unconverted, but its line ends and dots are still adjusted.
TEST(ComposerBody, Layouts) {
  const std::string html = ": text/html; charset=Shift_JIS";
  const std::string htmlLine = "Content-Type: text/html; charset=Shift_JIS";
  // A '.' that begins a line is doubled because SMTP takes a lone dot as the end of the mail.
  // Inside Base64 this isn't needed, so ".x" is encoded with its single dot, though bare line ends
  // still become CR LF first.
  struct Case {
    const char* name;
    std::string setType;  // for SetContentType, empty for none
    const char* overrideLine;
    std::string body;
    std::string expected;
  } cases[] = {
      {"ascii", "", nullptr, "Hello\r\n", "Content-Type: text/plain\r\n\r\nHello\r\n"},
      {"japanese", "", nullptr, kA + "\r\n",
       "Content-Type: text/plain; charset=ISO-2022-JP\r\n\r\n" + kAJis + "\r\n"},
      {"override, Japanese in Base64", html, htmlLine.c_str(), kNihongo + "\r\nline 2",
       htmlLine + "\r\nContent-Transfer-Encoding: base64\r\n\r\n" + Base64Lines(kNihongo + "\r\nline 2")},
      {"override, ASCII as is", html, htmlLine.c_str(), "plain\r\n", htmlLine + "\r\n\r\nplain\r\n"},
      {"override without charset", ": text/html", "Content-Type: text/html", kA,
       "Content-Type: text/html; charset=ISO-2022-JP\r\n\r\n" + kAJis},
      {"multipart override, unconverted", "", "Content-Type: multipart/alternative; boundary=\"x\"",
       "--x\n" + kA + "\n.\n--x--",
       "Content-Type: multipart/alternative; boundary=\"x\"\r\n\r\n--x\r\n" + kA + "\r\n..\r\n--x--"},
      {"dots", "", nullptr, ".first\r\n.\r\nmid.dle\r\n..two", 
       "Content-Type: text/plain\r\n\r\n..first\r\n..\r\nmid.dle\r\n...two"},
      {"bare line ends", "", nullptr, "a\nb\rc\r\n\n.d\r.e",
       "Content-Type: text/plain\r\n\r\na\r\nb\r\nc\r\n\r\n..d\r\n..e"},
      {"Base64 of canonical lines", html, htmlLine.c_str(), kA + "\n.x",
       htmlLine + "\r\nContent-Transfer-Encoding: base64\r\n\r\n" + Base64Lines(kA + "\r\n.x")},
  };
  for (const Case& c : cases) {
    MimeComposer composer;
    if (!c.setType.empty()) composer.SetContentType(c.setType.c_str());
    EXPECT_EQ(Take(composer.ComposeBody(c.body.c_str(), c.overrideLine)), kPrologue + c.expected) << c.name;
  }
}

TEST(ComposerBody, DataLineWriterCarriesStateAcrossCalls) {
  // Dots stand here after CR LF, after a bare LF and after a bare CR. The writer must remember
  // between calls whether it is at a line start and whether the last byte was a CR. Otherwise a
  // cut between CR and LF would give two line ends, and a cut before a dot would lose the
  // doubling.
  const std::string input = "ab\r\n.c\r\n\r\n.\n.\r.";
  // Every split point gives the same bytes as one call.
  VCStr whole;
  DataLineWriter one;
  one.Add(input.data(), input.size(), whole);
  EXPECT_EQ(std::string(whole.GetBuffer(), whole.GetLength()), "ab\r\n..c\r\n\r\n..\r\n..\r\n..");
  // The cuts at 0 and at the full size make one of the two calls empty, which must not disturb the
  // state.
  for (size_t cut = 0; cut <= input.size(); ++cut) {
    VCStr split;
    DataLineWriter two;
    two.Add(input.data(), cut, split);
    two.Add(input.data() + cut, input.size() - cut, split);
    EXPECT_EQ(std::string(split.GetBuffer(), split.GetLength()), std::string(whole.GetBuffer(), whole.GetLength()))
        << cut;
  }
}

// GoogleTest builds a new fixture for each test, so each has its own TempDir and several can write
// an "a.bin".
class ComposerFiles : public ::testing::Test {
 protected:
  // Returns the bytes of the composed message. The caller owns both the file and its name, so the
  // file is read and removed before the name is freed. On null the composer's reason goes into the
  // test output and the empty result makes the comparison fail, with no read through a null name.
  std::string Compose(MimeComposer& composer, const char* body, const std::string& attachments,
                      const char* overrideLine = nullptr) {
    const char* failure = nullptr;
    char* name = composer.ComposeWithAttachments(body, attachments.c_str(), overrideLine, &failure);
    EXPECT_NE(name, nullptr) << (failure != nullptr ? failure : "");
    if (name == nullptr) return "";
    std::string bytes = ReadWholeFile(name);
    platform::RemoveFile(name);
    FreeComposed(name);
    return bytes;
  }
  TempDir dir;
};

TEST_F(ComposerFiles, JapaneseTextAndOneAttachment) {
  std::string data;
  // 7 is odd, so the products run through all 256 byte values, NUL included. 1000 bytes make 19
  // lines of 51 and one of 31.
  for (int i = 0; i < 1000; ++i) data += static_cast<char>(i * 7);
  ASSERT_TRUE(WriteWholeFile(dir.File("data.bin"), data));
  MimeComposer composer;
  // Taken from the composer before composing and expected unchanged in the message, so the test
  // doesn't depend on how a boundary is made.
  const std::string b = composer.boundary;
  std::string bytes = Compose(composer, (kA + "\r\n.dot").c_str(), dir.File("data.bin"));
  // The CR LF before each boundary belongs to the boundary. Behind the attachment it follows the
  // CR LF that ends the last Base64 line, which is why an empty line appears there.
  EXPECT_EQ(bytes, kPrologue + "Content-Type: multipart/mixed; boundary=\"" + b + "\"\r\n\r\n--" + b +
                       "\r\nContent-Type: text/plain; charset=ISO-2022-JP\r\n"
                       "Content-Transfer-Encoding: 7bit\r\n\r\n" +
                       kAJis + "\r\n..dot\r\n"
                       "\r\n--" + b + "\r\nContent-Type: application/octet-stream;\r\n name=\"data.bin\"\r\n"
                       "Content-Transfer-Encoding: base64\r\n\r\n" +
                       Base64Lines(data) + "\r\n--" + b + "--\r\n");
}

TEST_F(ComposerFiles, AttachmentNamesTypesAndEmptyParts) {
  ASSERT_TRUE(WriteWholeFile(dir.File("a.bin"), "abc"));
  ASSERT_TRUE(WriteWholeFile(dir.File("empty.dat"), ""));
  MimeComposer composer;
  const std::string b = composer.boundary;
  // Tabs separate the items, and each is a path, a name and a type divided by '|', the last two
  // optional. An empty name falls back to that of the file, and a type left out follows the name's
  // ending: "notes.txt" gives text/plain although the file is a.bin. Two tabs in a row make an
  // empty item, which must not stop the composing.
  const std::string list = dir.File("a.bin") + "|notes.txt\t" + dir.File("a.bin") + "||image/png\t" +
                           dir.File("a.bin") + "|" + kNihongo + ".jpg\t\t" + dir.File("empty.dat") +
                           "|bad\r\nname\t" + dir.File("a.bin") + "|x|evil\r\n.\r\n";
  std::string bytes = Compose(composer, "text", list);
  const std::string part = "\r\n--" + b + "\r\nContent-Type: ";
  const std::string base64 = "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n";
  EXPECT_NE(bytes.find(part + "text/plain;\r\n name=\"notes.txt" + base64 + "YWJj\r\n"), std::string::npos);
  EXPECT_NE(bytes.find(part + "image/png;\r\n name=\"a.bin" + base64 + "YWJj\r\n"), std::string::npos);
  EXPECT_NE(bytes.find(part + "image/jpeg;\r\n name=\"=?ISO-2022-JP?B?" + Base64("\x1b$BF|K\\8l\x1b(B.jpg") +
                       "?=" + base64),
            std::string::npos);
  // A part of no bytes: its header's empty line, then the next boundary.
  EXPECT_NE(bytes.find(part + "application/octet-stream;\r\n name=\"bad  name" + base64 + "\r\n--" + b),
            std::string::npos);
  // Header values from the item stay on their line.
  EXPECT_NE(bytes.find(part + "evil  .  ;\r\n name=\"x"), std::string::npos);
  // CR and LF in a name or type each become a blank. Left in, they would start new header lines,
  // and here also a line with a lone dot, which ends a mail in SMTP.
  EXPECT_EQ(bytes.find("\r\n.\r\n"), std::string::npos);
}

// A forwarded .eml goes in as text and not as Base64, so its line ends and leading dots are
// treated like those of a body, whatever the blocks it is read in.
TEST_F(ComposerFiles, MessageCopiedSevenBitWithDotsAtBlockBoundaries) {
  // Lines beginning with '.' exactly at 8192-byte block starts, bare LF
  // and bare CR line ends inside.
  std::string mail = "Subject: x\n\n";
  // 12 bytes of header, 8179 letters and one LF fill the first block exactly; the expected text
  // has the same 8192 - 13 letters.
  mail += std::string(8192 - mail.size() - 1, 'a') + "\n";  // the next block starts a line
  mail += ".\r";
  // 2 + 8189 + 1 bytes fill the second block. If the CR and the LF behind it counted as two line
  // ends, an empty line would appear before the last one.
  mail += std::string(8192 - 3, 'b') + "\r";  // a CR ends the block, its LF starts the next
  mail += "\n.last";
  ASSERT_TRUE(WriteWholeFile(dir.File("fwd.eml"), mail));
  MimeComposer composer;
  const std::string b = composer.boundary;
  std::string bytes = Compose(composer, nullptr, dir.File("fwd.eml"));
  std::string expected = "Subject: x\r\n\r\n" + std::string(8192 - 13, 'a') + "\r\n..\r\n" +
                         std::string(8192 - 3, 'b') + "\r\n..last";
  EXPECT_NE(bytes.find("Content-Type: message/rfc822;\r\n name=\"fwd.eml\"\r\nContent-Transfer-Encoding: 7bit\r\n\r\n" +
                       expected + "\r\n--" + b + "--\r\n"),
            std::string::npos);
  // A null body counts as an empty line.
  EXPECT_NE(bytes.find("Content-Type: text/plain\r\nContent-Transfer-Encoding: 7bit\r\n\r\n\r\n\r\n--" + b),
            std::string::npos);
}

// With attachments, an ASCII body in another charset goes out in Base64, where ComposeBody leaves
// it as it is. The text is brought to CR LF before the encoding.
TEST_F(ComposerFiles, OverrideLines) {
  ASSERT_TRUE(WriteWholeFile(dir.File("a.bin"), "abc"));
  const std::string html = "Content-Type: text/html; charset=Shift_JIS";
  MimeComposer other;
  other.SetContentType(": text/html; charset=Shift_JIS");
  const std::string b = other.boundary;
  // Other charset: the whole body in Base64, 8-bit or not.
  EXPECT_NE(Compose(other, "plain\n", dir.File("a.bin"), html.c_str())
                .find("--" + b + "\r\n" + html + "\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
                      Base64Lines("plain\r\n") + "\r\n--" + b + "\r\n"),
            std::string::npos);
  MimeComposer japanese;
  // No charset is named, so the composer stays with ISO-2022-JP and the body is converted and
  // marked 7bit.
  japanese.SetContentType(": text/html");
  EXPECT_NE(Compose(japanese, kA.c_str(), dir.File("a.bin"), "Content-Type: text/html")
                .find("\r\nContent-Type: text/html\r\nContent-Transfer-Encoding: 7bit\r\n\r\n" + kAJis + "\r\n\r\n--"),
            std::string::npos);
}

// One unreadable attachment refuses the whole message, even though the first in the list can be
// read. The caller gets null and, through failure, a text with the reason, which is not freed
// here.
TEST_F(ComposerFiles, AttachmentThatCannotBeReadRefusesTheMessage) {
  ASSERT_TRUE(WriteWholeFile(dir.File("a.bin"), "abc"));
  MimeComposer composer;
  // A folder is no file to read.
  std::string list = dir.File("a.bin") + "\t" + dir.path() + "|x.bin";
  const char* failure = nullptr;
  char temp[512];
  platform::TempFolder(temp, sizeof temp);
  EXPECT_EQ(composer.ComposeWithAttachments("text", list.c_str(), nullptr, &failure), nullptr);
  ASSERT_NE(failure, nullptr);
  EXPECT_STREQ(failure, "cannot open attachment file");
  EXPECT_EQ(composer.ComposeWithAttachments("text", (dir.File("missing.bin")).c_str(), nullptr, &failure), nullptr);
}

}  // namespace
