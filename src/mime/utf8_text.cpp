/*
 * Turns host text into UTF-8, writes bytes as quoted-printable and works out the size of Base64
 * text in lines. The functions share no state; the two that produce text build it in a local
 * string and pass it to out in a single Add.
 */
#include "mime/utf8_text.h"

#include <cstring>
#include <string>

#include "foundation/vcstr.h"
#include "platform/host_text.h"

namespace {

constexpr unsigned kUtf8CodePage = 65001;
constexpr size_t kQpLine = 76;  // with a soft break's '=' counted
// 51 bytes make 17 groups of 3, so 68 characters, and 2 more for the line end give 70.
constexpr int kBase64Slice = 51;
constexpr int kBase64Line = 70;
const char kHex[] = "0123456789ABCDEF";

}  // namespace

bool HostToUtf8(const char* text, VCStr& out) {
  if (text == nullptr || *text == '\0') return false;
  std::string utf8;
  // When the conversion fails, the host bytes go out unconverted, and the result still tells
  // whether one is above 0x7F.
  if (!host::ToCodePage(kUtf8CodePage, text, std::strlen(text), &utf8)) utf8 = text;
  out.Add(&utf8[0], static_cast<int>(utf8.size()));
  for (unsigned char c : utf8) {
    if (c >= 0x80) return true;
  }
  return false;
}

void AppendQuotedPrintable(const unsigned char* bytes, size_t n, VCStr& out) {
  std::string text;
  text.reserve(n + n / 8 + 16);
  size_t column = 0;
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = bytes[i];
    // Only a full CR LF pair passes as a line end; a lone CR or LF is escaped below.
    if (c == '\r' && i + 1 < n && bytes[i + 1] == '\n') {
      text += "\r\n";
      column = 0;
      ++i;
      continue;
    }
    const bool lineEndsHere = i + 1 == n || (bytes[i + 1] == '\r' && i + 2 < n && bytes[i + 2] == '\n');
    const bool escape = c == '=' || c >= 0x7F || (c < 0x20 && c != '\t') ||
                        ((c == ' ' || c == '\t') && lineEndsHere);
    const size_t width = escape ? 3 : 1;
    // Room for the soft break's '=' unless this is the line's last token.
    const size_t limit = lineEndsHere ? kQpLine : kQpLine - 1;
    // Breaking before the token keeps "=XX" whole: at column 73 an escape would reach 76, which
    // fits only if the line ends there.
    if (column + width > limit) {
      text += "=\r\n";
      column = 0;
    }
    if (escape) {
      text += '=';
      text += kHex[c >> 4];
      text += kHex[c & 0x0F];
    } else {
      text += static_cast<char>(c);
    }
    column += width;
  }
  out.Add(&text[0], static_cast<int>(text.size()));
}

size_t Base64LinesLength(size_t n) {
  const size_t full = n / kBase64Slice;
  const size_t rest = n % kBase64Slice;
  // A partial last line is padded to whole groups: 52 bytes give 70 + 4 + 2 = 76.
  return full * kBase64Line + (rest != 0 ? 4 * ((rest + 2) / 3) + 2 : 0);
}
