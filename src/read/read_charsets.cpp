/*
 * Turns mail text into host text. Body text tries its declared charset first, then looks for the
 * ESC byte with which ISO-2022-JP switches character sets; raw text and single lines go by that
 * byte alone. File names have their encoded words decoded before any ISO-2022-JP is converted.
 */
#include "read/read_charsets.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "foundation/ascii_case.h"
#include "foundation/vcstr.h"
#include "mime/charsets.h"
#include "mime/japanese.h"
#include "platform/host_text.h"

namespace {

bool HasEsc(const char* text, size_t length) { return std::memchr(text, 0x1B, length) != nullptr; }

// The new text must not point into the old one, which is cleared before the copy.
void Replace(VCStr& text, const std::string& with) {
  text.Clear();
  text.Add(const_cast<char*>(with.data()), static_cast<int>(with.size()));
  if (text.data != nullptr) text.data[text.length] = '\0';
}

// Text in a charset the platform converts (UTF-8, ISO-8859-x, Big5 ...)
// becomes host text in place; false for any other charset.
bool ConvertFromCharset(VCStr& text, const char* charset) {
  if (charset == nullptr) return false;
  std::string host;
  if (!CharsetToHost(charset, std::strlen(charset), text.data, static_cast<size_t>(text.length), &host)) return false;
  Replace(text, host);
  return true;
}

}  // namespace

void ConvertBodyText(VCStr& text, const char* charset) {
  if (text.data == nullptr) return;
  // A declared charset that the platform converts settles the matter: ESC bytes are not looked at
  // then.
  if (ConvertFromCharset(text, charset)) return;
  const bool euc = charset != nullptr && EqualsNoCase(charset, "euc-jp");
  if (HasEsc(text.data, static_cast<size_t>(text.length))) {
    std::string host;
    JisToHostText(text.data, &host);
    // Single bytes the conversion passed on never reach a UTF-8 host as
    // they are.
    std::string repaired;
    host::RepairText(host.data(), host.size(), &repaired);
    Replace(text, repaired);
  } else if (!euc) {
    // No charset, or one not converted here: the undeclared rule.
    std::string host;
    UndeclaredToHost(text.data, static_cast<size_t>(text.length), &host);
    Replace(text, host);
  }
  if (euc) {
    std::string host;
    // A false return is treated as memory running out.
    if (!EucToHostText(text.data, text.length, &host)) throw std::bad_alloc();
    Replace(text, host);
  }
}

void ConvertRawText(std::string& text) {
  if (HasEsc(text.data(), text.size())) {
    ConvertJisText(&text);
    return;
  }
  std::string host;
  UndeclaredToHost(text.data(), text.size(), &host);
  text.swap(host);
}

bool IsJisTextCharset(const char* charset) {
  return charset != nullptr && EqualsNoCase(charset, "iso-2022-jp");
}

int ConvertJisLine(char* text, int length, int room) {
  if (length <= 0 || !HasEsc(text, static_cast<size_t>(length))) return length;
  // JisToHostText is given no length and relies on this NUL, so the byte at text[length] must be
  // writable.
  text[length] = '\0';
  std::string host;
  JisToHostText(text, &host);
  // The NUL goes behind the copied bytes, so the buffer needs room + 1 bytes: with 10 host bytes
  // and room 8, 8 are copied, text[8] becomes the NUL and 8 is returned.
  const size_t n = host.size() < static_cast<size_t>(room) ? host.size() : static_cast<size_t>(room);
  std::memcpy(text, host.data(), n);
  text[n] = '\0';
  return static_cast<int>(n);
}

char* DecodeNameText(const char* raw) {
  char* decoded = DecodeHeaderText(raw);
  // A null result becomes an empty name.
  std::string name(decoded != nullptr ? decoded : "");
  std::free(decoded);
  ConvertJisText(&name);
  char* copy = static_cast<char*>(std::malloc(name.size() + 1));
  if (copy == nullptr) throw std::bad_alloc();
  std::memcpy(copy, name.c_str(), name.size() + 1);
  return copy;
}
