// UTF-8 sending: header words, quoted-printable bodies and the choice
// between quoted-printable and Base64.
#include "mime/utf8_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/vcstr.h"
#include "mime/base64.h"
#include "mime/composer.h"
#include "mime/japanese.h"

namespace {

std::string Qp(const std::string& text) {
  VCStr out;
  AppendQuotedPrintable(reinterpret_cast<const unsigned char*>(text.data()), text.size(), out);
  // The length is tested first, so an empty result does not read the data pointer.
  return out.length > 0 ? std::string(out.data, static_cast<size_t>(out.length)) : std::string();
}

TEST(QuotedPrintable, Cases) {
  struct Case {
    std::string in, out;
  };
  // A soft break costs one column for its "=". So 77 letters split into 75 plus "=" and then two,
  // while 76 fit as they are. After 74 letters an escape would end in column 77, so it moves whole
  // to the next line. Blanks are escaped just before a line end or the end of the text, not in
  // mid-line.
  const Case cases[] = {
      {"plain\r\ntext", "plain\r\ntext"},
      {"a=b \xe2\x91\xa0", "a=3Db =E2=91=A0"},
      {"trailing \r\ntab\t\r\nend ", "trailing=20\r\ntab=09\r\nend=20"},
      {"bare\rCR\x7f", "bare=0DCR=7F"},
      {std::string(76, 'x'), std::string(76, 'x')},                               // a full last line stays
      {std::string(77, 'x'), std::string(75, 'x') + "=\r\n" + "xx"},
      {std::string(74, 'x') + "=", std::string(74, 'x') + "=\r\n=3D"},         // an escape is never cut
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Qp(c.in), c.out) << c.in;
  // No line longer than 76 whatever the text.
  std::string mixed;
  // The test for 7 comes first, so k = 77 adds the two-byte character and no line end, and that
  // line runs on to k = 88.
  for (int k = 0; k < 300; ++k) mixed += k % 7 == 0 ? "\xc3\xa9" : k % 11 == 0 ? " \r\n" : "ab";
  const std::string encoded = Qp(mixed);
  size_t start = 0;
  for (size_t end; (end = encoded.find("\r\n", start)) != std::string::npos; start = end + 2) {
    EXPECT_LE(end - start, 76u);
  }
}

TEST(Base64LinesLength, MatchesTheLines) {
  // Sizes 0 to 3 go through the padding cases. 51 and 102 are multiples of three and need no
  // padding, and their neighbours show what one byte less or more does to the length.
  for (size_t n : {0, 1, 2, 3, 50, 51, 52, 102, 103, 1000}) {
    std::string bytes(n, 'q');
    VCStr out;
    AppendBase64Lines(reinterpret_cast<const unsigned char*>(bytes.data()), n, out);
    EXPECT_EQ(Base64LinesLength(n), static_cast<size_t>(out.length)) << n;
  }
}

// Takes ownership of the text: it is copied first and then released, so the caller must not use
// the pointer again.
std::string Composed(char* text) {
  std::string s = text != nullptr ? text : "(null)";
  FreeComposed(text);
  return s;
}

TEST(Utf8Composer, BodyTakesTheShorterEncoding) {
  MimeComposer composer;
  composer.SetUtf8();
  // Mostly ASCII: quoted-printable.
  std::string body = Composed(composer.ComposeBody("Hello \x87\x40 world", nullptr));
  EXPECT_NE(body.find("charset=UTF-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\nHello =E2=91=A0 world"),
            std::string::npos)
      << body;
  // Japanese: Base64, and the text comes back as UTF-8.
  std::string japanese;
  // The input is Shift_JIS, and "{" is the second byte of the middle character. Thirty rounds give
  // 270 bytes of UTF-8, which take 810 characters as escapes but 360 in Base64, before line ends.
  for (int k = 0; k < 30; ++k) japanese += "\x93\xfa\x96{\x8c\xea";
  body = Composed(composer.ComposeBody(japanese.c_str(), nullptr));
  const size_t at = body.find("Content-Transfer-Encoding: base64\r\n\r\n");
  ASSERT_NE(at, std::string::npos) << body;
  // 37 is the length of the searched header line with its line end and the blank line. What
  // follows still contains line breaks, which the decoder has to pass over.
  std::string encoded = body.substr(at + 37);
  std::vector<char> decoded(encoded.size());
  Base64Decoder decoder;
  int n = decoder.Decode(encoded.data(), static_cast<int>(encoded.size()), decoded.data(),
                         static_cast<int>(decoded.size()));
  std::string want;
  for (int k = 0; k < 30; ++k) want += "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e";
  EXPECT_EQ(std::string(decoded.data(), static_cast<size_t>(n)), want);
  // The media type of an override stays; the charset becomes UTF-8.
  MimeComposer html;
  // The old charset is given twice, here and in the header text passed to ComposeBody, and the
  // result must still name UTF-8.
  html.SetContentType(": text/html; charset=shift_jis");
  html.SetUtf8();
  body = Composed(html.ComposeBody("<p>x</p>", ">Content-Type: text/html; charset=shift_jis"));
  EXPECT_NE(body.find("Content-Type: text/html; charset=UTF-8\r\n"), std::string::npos) << body;
}

TEST(Utf8Composer, HeaderWordsDecodeToTheTextAgain) {
  MimeComposer composer;
  composer.SetUtf8();
  std::string subject;
  // Each round is 6 bytes in UTF-8, so the subject is 150 bytes or 200 Base64 characters. A
  // 76-column word has 12 columns of framing and room for 64, so at least four words are needed.
  for (int k = 0; k < 25; ++k) subject += "\x93\xfa\x87\x40";  // 日①, 25 times
  std::string words = Composed(composer.EncodeHeaderText(subject.c_str()));
  EXPECT_EQ(words.compare(0, 10, "=?UTF-8?B?"), 0);
  for (size_t start = 0, end; start < words.size(); start = end + 3) {
    end = words.find("\r\n ", start);
    // The last line has no fold after it, so its end is the end of the text. It is measured too,
    // and start then passes the size and stops the loop.
    if (end == std::string::npos) end = words.size();
    EXPECT_LE(end - start, 76u);
  }
  char* back = DecodeEncodedWords(words.c_str());
  ASSERT_NE(back, nullptr);
  // The folds stay as the decoder leaves them; without them it is the text.
  std::string text = back;
  // This buffer comes from the decoder and is released with free, not with FreeComposed as the
  // composer's texts are.
  std::free(back);
  std::string unfolded;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 3, "\r\n ") == 0) {
      // Together with the loop's own increment this skips the three characters of the fold.
      i += 2;
      continue;
    }
    unfolded += text[i];
  }
  EXPECT_EQ(unfolded, subject);
  EXPECT_EQ(Composed(composer.EncodeHeaderText("ascii only")), "ascii only");
  EXPECT_EQ(Composed(composer.EncodeAddress("Ann <a@x>")), "Ann <a@x>");
  EXPECT_EQ(Composed(composer.EncodeAddress("\x91\xbe@x")), "\xe5\xa4\xaa@x");  // an address keeps its UTF-8
}

}  // namespace
