// Host paths for the wide file calls: the host text of either mode turned
// into UTF-16 (in Shift_JIS mode by the ANSI code page, as the ANSI calls
// themselves do), and names the system gives back turned into host text.
#pragma once

#include <string>

#include "platform/host_text.h"

namespace platform {

inline std::wstring WidePath(const char* path) {
  std::wstring wide;
  if (path == nullptr) return wide;
  const int n = host::ToWide(path, -1, nullptr, 0);
  if (n <= 0) return wide;
  wide.resize(static_cast<size_t>(n));
  host::ToWide(path, -1, reinterpret_cast<char16_t*>(&wide[0]), n);
  wide.resize(static_cast<size_t>(n - 1));
  return wide;
}

inline std::string HostPath(const wchar_t* wide) {
  std::string text;
  const char16_t* units = reinterpret_cast<const char16_t*>(wide);
  const int n = host::FromWide(units, -1, nullptr, 0);
  if (n <= 0) return text;
  text.resize(static_cast<size_t>(n));
  host::FromWide(units, -1, &text[0], n);
  text.resize(static_cast<size_t>(n - 1));
  return text;
}

}  // namespace platform
