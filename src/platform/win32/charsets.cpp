// Other charsets to and from ANSI text through UTF-16 with the system's
// code pages. No best fit on the way to ANSI: look-alikes such as '\' for
// a yen sign could change a path or a command.
#include "platform/platform.h"

#include <windows.h>

#include <string>

#include "platform/wide_text.h"

namespace platform {
namespace {

// Code pages whose WideCharToMultiByte refuses flags and default characters.
bool TakesNoFlags(unsigned codePage) {
  return codePage == CP_UTF8 || codePage == CP_UTF7 || (codePage >= 50220 && codePage <= 50229) ||
         (codePage >= 57002 && codePage <= 57011) || codePage == 54936 || codePage == 42;
}

bool ToWide(unsigned codePage, const char* text, size_t length, std::wstring* wide) {
  wide->clear();
  if (length == 0) return true;
  const int n = static_cast<int>(length);
  int count = ::MultiByteToWideChar(codePage, 0, text, n, nullptr, 0);
  if (count <= 0) return false;
  wide->resize(static_cast<size_t>(count));
  count = ::MultiByteToWideChar(codePage, 0, text, n, &(*wide)[0], count);
  if (count <= 0) return false;
  wide->resize(static_cast<size_t>(count));
  return true;
}

bool FromWide(unsigned codePage, const std::wstring& wide, std::string* out) {
  if (wide.empty()) return true;
  const DWORD flags = TakesNoFlags(codePage) ? 0 : WC_NO_BEST_FIT_CHARS;
  const char* fallback = TakesNoFlags(codePage) ? nullptr : "?";
  BOOL usedDefault = FALSE;
  BOOL* used = TakesNoFlags(codePage) ? nullptr : &usedDefault;
  const int n = static_cast<int>(wide.size());
  int count = ::WideCharToMultiByte(codePage, flags, wide.data(), n, nullptr, 0, fallback, used);
  if (count <= 0) return false;
  std::string bytes(static_cast<size_t>(count), '\0');
  count = ::WideCharToMultiByte(codePage, flags, wide.data(), n, &bytes[0], count, fallback, used);
  if (count <= 0) return false;
  bytes.resize(static_cast<size_t>(count));
  out->append(bytes);
  return true;
}

}  // namespace

bool CodePageToAnsi(unsigned codePage, const char* text, size_t length, std::string* out) {
  if (codePage == 0 || !::IsValidCodePage(codePage)) return false;
  std::wstring wide;
  if (!ToWide(codePage, text, length, &wide)) return false;
  wide.resize(FoldSurrogates(&wide[0], wide.size()));
  return FromWide(CP_ACP, wide, out);
}

bool AnsiToCodePage(unsigned codePage, const char* text, size_t length, std::string* out) {
  if (codePage == 0 || !::IsValidCodePage(codePage)) return false;
  std::wstring wide;
  if (!ToWide(CP_ACP, text, length, &wide)) return false;
  return FromWide(codePage, wide, out);
}

bool CodePageToWide(unsigned codePage, const char* text, size_t length, std::u16string* out) {
  if (codePage == 0 || !::IsValidCodePage(codePage)) return false;
  std::wstring wide;
  if (!ToWide(codePage, text, length, &wide)) return false;
  out->append(reinterpret_cast<const char16_t*>(wide.data()), wide.size());
  return true;
}

bool WideToCodePage(unsigned codePage, const char16_t* text, size_t length, std::string* out) {
  if (codePage == 0 || !::IsValidCodePage(codePage)) return false;
  std::wstring wide(reinterpret_cast<const wchar_t*>(text), length);
  // A character beyond 16 bits is one '?' in a code page without it.
  if (codePage != CP_UTF8) wide.resize(FoldSurrogates(&wide[0], wide.size()));
  return FromWide(codePage, wide, out);
}

}  // namespace platform
