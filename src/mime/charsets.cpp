/*
 * Turns charset names from mail headers into a choice of converter and runs it, appending host
 * text to the caller's string. A name is first normalised into a small stack buffer and then
 * compared with two fixed lists, one giving code pages and one holding the Shift_JIS spellings.
 * Text without a declared charset skips the lists and is judged by its bytes. Nothing is kept
 * between calls.
 */
#include "mime/charsets.h"

#include <cstring>

#include "foundation/ascii_case.h"
#include "platform/host_text.h"
#include "platform/utf8.h"

namespace {

constexpr size_t kLongestName = 24;

struct Name {
  const char* name;
  unsigned codePage;
};

// Entries must be lower case and at most kLongestName characters, because the lookup compares them
// exactly with a lowered name. Code page 0 cannot be listed, as it means "not found".
constexpr Name kNames[] = {
    {"utf-8", 65001},        {"utf8", 65001},         {"iso-8859-1", 28591},   {"iso_8859-1", 28591},
    {"latin1", 28591},       {"iso-8859-2", 28592},   {"iso-8859-3", 28593},   {"iso-8859-4", 28594},
    {"iso-8859-5", 28595},   {"iso-8859-6", 28596},   {"iso-8859-7", 28597},   {"iso-8859-8", 28598},
    {"iso-8859-8-i", 28598}, {"iso-8859-9", 28599},   {"iso-8859-13", 28603},  {"iso-8859-15", 28605},
    {"windows-1250", 1250},  {"windows-1251", 1251},  {"windows-1252", 1252},  {"windows-1253", 1253},
    {"windows-1254", 1254},  {"windows-1255", 1255},  {"windows-1256", 1256},  {"windows-1257", 1257},
    {"windows-1258", 1258},  {"cp1250", 1250},        {"cp1251", 1251},        {"cp1252", 1252},
    {"windows-874", 874},    {"tis-620", 874},        {"gb2312", 936},         {"gbk", 936},
    {"cp936", 936},          {"x-gbk", 936},          {"gb18030", 54936},      {"big5", 950},
    {"cp950", 950},          {"euc-kr", 949},         {"ks_c_5601-1987", 949}, {"cp949", 949},
    {"koi8-r", 20866},       {"koi8-u", 21866},
};

// Kept out of kNames because these go through host::FromShiftJis, so CodePageForCharset gives 0
// for "cp932".
constexpr const char* kShiftJisNames[] = {"shift_jis", "shift-jis", "sjis", "x-sjis", "windows-31j", "cp932", "ms_kanji"};

// The name of length bytes in lower case without an RFC 2231 language; false
// when it is empty or too long for any known name.
bool LowerName(const char* name, size_t length, char (&lower)[kLongestName + 1]) {
  if (name == nullptr) return false;
  // "iso-8859-1*en" is cut to its first 10 bytes; a name starting with '*' becomes empty and is
  // refused below.
  if (const void* star = std::memchr(name, '*', length)) {
    length = static_cast<size_t>(static_cast<const char*>(star) - name);
  }
  // Must come before the copy: it keeps the writes, NUL included, within the 25 bytes of lower.
  if (length == 0 || length > kLongestName) return false;
  for (size_t i = 0; i < length; ++i) lower[i] = AsciiLower(name[i]);
  lower[length] = '\0';
  return true;
}

bool IsShiftJisName(const char* name, size_t length) {
  char lower[kLongestName + 1];
  if (!LowerName(name, length, lower)) return false;
  for (const char* entry : kShiftJisNames) {
    if (std::strcmp(entry, lower) == 0) return true;
  }
  return false;
}

}  // namespace

unsigned CodePageForCharset(const char* name, size_t length) {
  char lower[kLongestName + 1];
  if (!LowerName(name, length, lower)) return 0;
  for (const Name& entry : kNames) {
    if (std::strcmp(entry.name, lower) == 0) return entry.codePage;
  }
  return 0;
}

bool CharsetToHost(const char* name, size_t nameLength, const char* text, size_t length,
                   std::string* out) {
  if (IsShiftJisName(name, nameLength)) {
    host::FromShiftJis(text, length, out);
    return true;
  }
  const unsigned codePage = CodePageForCharset(name, nameLength);
  return codePage != 0 && host::FromCodePage(codePage, text, length, out);
}

bool ConvertsCharset(const char* name, size_t length) {
  // True promises a known name only; CharsetToHost can still fail when host::FromCodePage does, so
  // callers need a fallback.
  return CodePageForCharset(name, length) != 0 || IsShiftJisName(name, length);
}

void UndeclaredToHost(const char* text, size_t length, std::string* out) {
  // Seven-bit text passes unchanged, so ISO-2022-JP escapes survive for a later ConvertJisText.
  // The UTF-8 test precedes code page 932: E3 81 82 is taken as UTF-8, while 82 A0 is invalid
  // there and goes to 932.
  if (!utf8::HasHighByte(text, length)) {
    out->append(text, length);
  } else if (utf8::IsValid(text, length)) {
    host::FromCodePage(65001, text, length, out);
  } else {
    host::FromCp932(text, length, out);
  }
}
