#include "read/read_charsets.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "foundation/ascii_case.h"
#include "foundation/vcstr.h"
#include "mime/charsets.h"
#include "mime/japanese.h"

namespace {

bool HasEsc(const char* text, size_t length) { return std::memchr(text, 0x1B, length) != nullptr; }

// Text in a charset the platform converts (UTF-8, ISO-8859-x, Big5 ...)
// becomes Shift_JIS in place; false for any other charset.
bool ConvertFromCharset(VCStr& text, const char* charset) {
  if (charset == nullptr) return false;
  std::string sjis;
  if (!CharsetToHost(charset, std::strlen(charset), text.data, static_cast<size_t>(text.length), &sjis)) return false;
  text.Clear();
  text.Add(&sjis[0], static_cast<int>(sjis.size()));
  if (text.data != nullptr) text.data[text.length] = '\0';
  return true;
}

}  // namespace

void ConvertBodyText(VCStr& text, const char* charset) {
  if (text.data == nullptr) return;
  if (ConvertFromCharset(text, charset)) return;
  if (HasEsc(text.data, static_cast<size_t>(text.length))) {
    JisToSjis(text.data);
    text.length = static_cast<int32_t>(std::strlen(text.data));
  }
  if (charset != nullptr && EqualsNoCase(charset, "euc-jp")) {
    int length = 0;
    char* sjis = EucToSjis(text.data, text.length, &length);
    if (sjis == nullptr) throw std::bad_alloc();
    text.Clear();
    text.Add(sjis, length);
    std::free(sjis);
  }
}

void ConvertRawText(char* text) {
  if (std::strchr(text, 0x1B) != nullptr) JisToSjis(text);
}

bool IsConvertedCharset(const char* charset) {
  return charset != nullptr && CodePageForCharset(charset, std::strlen(charset)) != 0;
}

bool IsJisTextCharset(const char* charset) {
  return charset != nullptr && EqualsNoCase(charset, "iso-2022-jp");
}

int ConvertJisLine(char* text, int length) {
  if (length <= 0 || !HasEsc(text, static_cast<size_t>(length))) return length;
  text[length] = '\0';
  JisToSjis(text);
  return static_cast<int>(std::strlen(text));
}

char* DecodeNameText(const char* raw) {
  char* name = DecodeEncodedWords(raw);
  if (name == nullptr) {
    name = static_cast<char*>(std::malloc(1));
    if (name == nullptr) throw std::bad_alloc();
    name[0] = '\0';
  }
  ConvertRawText(name);
  return name;
}
