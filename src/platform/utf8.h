// UTF-8 and UTF-16, converted by the rules of RFC 3629 with no platform
// call, so both targets give the same bytes.
#pragma once

#include <cstddef>
#include <string>

namespace utf8 {

constexpr char32_t kReplacement = 0xFFFD;

// The code point at s (n > 0 bytes left) and its length in *used: an
// invalid sequence (overlong, a surrogate, beyond U+10FFFF, cut short) is
// kReplacement for the bytes of its valid start, at least one.
char32_t Decode(const unsigned char* s, size_t n, size_t* used);
void Append(char32_t c, std::string* out);

// UTF-8 to UTF-16, appended; an invalid sequence is one U+FFFD.
void AppendWide(const char* text, size_t length, std::u16string* out);
// UTF-16 to UTF-8, appended; a lone surrogate is U+FFFD.
void AppendFromWide(const char16_t* text, size_t length, std::string* out);
// UTF-8 copied with every invalid sequence as U+FFFD.
void AppendValid(const char* text, size_t length, std::string* out);

// No invalid sequence: what AppendValid copies unchanged.
bool IsValid(const char* text, size_t length);
bool HasHighByte(const char* text, size_t length);

// Upper case in place for ASCII, Latin-1, Latin Extended-A, Greek,
// Cyrillic, full-width Latin and small Roman numerals; every change keeps
// the character's length.
void UpperInPlace(char* text);

}  // namespace utf8
