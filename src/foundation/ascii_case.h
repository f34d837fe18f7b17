// Comparisons of protocol words and header names that ignore the case of
// ASCII letters only (host text bytes above 0x7F compare as they are).
#pragma once

#include <cstddef>

inline char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// True when text begins with prefix, ignoring case.
inline bool StartsWithNoCase(const char* text, const char* prefix) {
  for (; *prefix != '\0'; ++text, ++prefix) {
    if (AsciiLower(*text) != AsciiLower(*prefix)) return false;
  }
  return true;
}

// True when the first length bytes of text and prefix agree, ignoring case;
// a NUL in both at the same place ends the comparison as equal.
inline bool StartsWithNoCaseN(const char* text, const char* prefix, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (AsciiLower(text[i]) != AsciiLower(prefix[i])) return false;
    if (text[i] == '\0') return true;
  }
  return true;
}

inline bool EqualsNoCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (AsciiLower(*a) != AsciiLower(*b)) return false;
  }
  return *a == *b;
}
