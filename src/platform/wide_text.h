// UTF-16 rules both platform sides apply the same way.
#pragma once

#include <cstddef>

namespace platform {

constexpr char16_t kNoCharacter = 0xFFFD;  // no ANSI code page holds it

// Replaces every character beyond 16 bits (a surrogate pair) and every lone
// surrogate by one kNoCharacter, in place; returns the new length. Such a
// character then becomes one '?' in ANSI text, not one per half.
template <typename Unit>
size_t FoldSurrogates(Unit* text, size_t length) {
  size_t w = 0;
  for (size_t r = 0; r < length; ++r) {
    const unsigned u = static_cast<unsigned>(text[r]);
    if (u >= 0xD800 && u <= 0xDFFF) {
      if (u <= 0xDBFF && r + 1 < length && static_cast<unsigned>(text[r + 1]) >= 0xDC00 &&
          static_cast<unsigned>(text[r + 1]) <= 0xDFFF) {
        ++r;
      }
      text[w++] = static_cast<Unit>(kNoCharacter);
    } else {
      text[w++] = text[r];
    }
  }
  return w;
}

}  // namespace platform
