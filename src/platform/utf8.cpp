/*
 * Converts between UTF-8 and UTF-16, checks and repairs UTF-8, and raises letters to upper case in
 * place. Decode and Append are the two primitives: the loops step through the text by the length
 * Decode reports and write code points back with Append. ASCII bytes mostly bypass Decode as a
 * shortcut. There is no shared state, and bad input turns into kReplacement instead of stopping a
 * conversion.
 */
#include "platform/utf8.h"

#include <cstring>

namespace utf8 {

char32_t Decode(const unsigned char* s, size_t n, size_t* used) {
  const unsigned char lead = s[0];
  *used = 1;
  if (lead < 0x80) return lead;
  size_t length;
  char32_t c;
  char32_t least;
  // C0 and C1 could only begin overlong forms, and F5 upwards would pass U+10FFFF, so neither
  // counts as a lead byte. least is the smallest value that needs this length.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, c = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, c = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, c = lead & 0x07, least = 0x10000;
  } else {
    return kReplacement;
  }
  size_t i = 1;
  // Each continuation byte adds six bits: E3 81 82 goes 0x3, 0xC1, 0x3042.
  for (; i < length && i < n && (s[i] & 0xC0) == 0x80; ++i) c = c << 6 | (s[i] & 0x3F);
  // Only the bytes that fitted are consumed. E3 81 41 uses two, so the 'A' after them is still
  // decoded on its own.
  if (i < length) {
    *used = i;
    return kReplacement;
  }
  // E0 80 80 has the right shape but yields 0, below its least of 0x800. used is still 1 here, so
  // the caller goes on at the very next byte.
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return kReplacement;
  *used = length;
  return c;
}

// Writes the shortest form and checks nothing: c must be no surrogate and at most 0x10FFFF, which
// Decode's results satisfy.
void Append(char32_t c, std::string* out) {
  if (c < 0x80) {
    *out += static_cast<char>(c);
  } else if (c < 0x800) {
    *out += static_cast<char>(0xC0 | c >> 6);
    *out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *out += static_cast<char>(0xE0 | c >> 12);
    *out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | c >> 18);
    *out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    *out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

void AppendWide(const char* text, size_t length, std::u16string* out) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
  // Enough for the whole result, since no sequence gives more UTF-16 units than it has bytes.
  out->reserve(out->size() + length);
  for (size_t i = 0; i < length;) {
    if (s[i] < 0x80) {
      *out += static_cast<char16_t>(s[i++]);
      continue;
    }
    size_t used = 0;
    const char32_t c = Decode(s + i, length - i, &used);
    i += used;
    // U+1F600 less 0x10000 is 0xF600: its upper ten bits give D83D, its lower ten DE00.
    if (c >= 0x10000) {
      *out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      *out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      *out += static_cast<char16_t>(c);
    }
  }
}

void AppendFromWide(const char16_t* text, size_t length, std::string* out) {
  out->reserve(out->size() + length);
  for (size_t i = 0; i < length; ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDFFF) {
      // Only a high half directly followed by a low half is joined: D83D DE00 gives 0x10000 +
      // 0xF400 + 0x200 = U+1F600. The extra step then passes over the low half.
      if (c <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
        ++i;
      } else {
        c = kReplacement;
      }
    }
    Append(c, out);
  }
}

// A sequence that decodes to the replacement character without being its
// own three bytes is no UTF-8; used gets its length either way.
static bool InvalidAt(const unsigned char* s, size_t i, size_t length, size_t* used) {
  *used = 0;
  // A length of 3 alone proves nothing, since F0 9F 98 cut short also reports 3. Hence the
  // comparison of the bytes themselves, which that length guarantees are there.
  const char32_t c = Decode(s + i, length - i, used);
  return c == kReplacement && !(*used == 3 && s[i] == 0xEF && s[i + 1] == 0xBF && s[i + 2] == 0xBD);
}

void AppendValid(const char* text, size_t length, std::string* out) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
  size_t run = 0;  // start of the valid bytes not yet appended
  for (size_t i = 0; i < length;) {
    if (s[i] < 0x80) {
      ++i;
      continue;
    }
    size_t used = 0;
    // For "ab", FF, "cd" the run "ab" is copied, then the replacement, and the run starts again at
    // "cd", which the last append copies.
    if (InvalidAt(s, i, length, &used)) {
      out->append(text + run, i - run);
      Append(kReplacement, out);
      run = i + used;
    }
    i += used;
  }
  out->append(text + run, length - run);
}

bool IsValid(const char* text, size_t length) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
  for (size_t i = 0; i < length;) {
    if (s[i] < 0x80) {
      ++i;
      continue;
    }
    size_t used = 0;
    if (InvalidAt(s, i, length, &used)) return false;
    i += used;
  }
  return true;
}

bool HasHighByte(const char* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (static_cast<unsigned char>(text[i]) >= 0x80) return true;
  }
  return false;
}

namespace {

// Maps one code point by ranges and returns it unchanged when no range holds it.
char32_t UpperOf(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 32;
  if (c < 0x80) return c;
  // 0xF7 is the division sign, which sits among the small letters.
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 0x20;
  if (c == 0xFF) return 0x178;
  // Here capitals are even and small letters odd, so clearing the low bit is enough: 0x101 becomes
  // 0x100. Dotless i (0x131) is left out because its capital is the ASCII I.
  if ((c >= 0x100 && c <= 0x137 && c != 0x131) || (c >= 0x14A && c <= 0x177)) return c & ~char32_t{1};
  // In these ranges the capitals are odd instead: 0x13A becomes 0x139.
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) == 0 ? c - 1 : c;
  // Final sigma (0x3C2) is left alone, as no letter lies 0x20 below it.
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 0x20;
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  if (c >= 0x2170 && c <= 0x217F) return c - 0x10;
  if (c >= 0xFF41 && c <= 0xFF5A) return c - 0x20;
  return c;
}

}  // namespace

void UpperInPlace(char* text) {
  unsigned char* s = reinterpret_cast<unsigned char*>(text);
  const size_t length = std::strlen(text);
  std::string one;
  for (size_t i = 0; i < length;) {
    if (s[i] < 0x80) {
      if (s[i] >= 'a' && s[i] <= 'z') s[i] = static_cast<unsigned char>(s[i] - 32);
      ++i;
      continue;
    }
    size_t used = 0;
    const char32_t c = Decode(s + i, length - i, &used);
    const char32_t upper = UpperOf(c);
    if (upper != c) {
      one.clear();
      Append(upper, &one);
      // The text cannot grow or shrink in place, so a capital of another length would be dropped.
      if (one.size() == used) std::memcpy(s + i, one.data(), used);
    }
    i += used;
  }
}

}  // namespace utf8
