// MIME charset names the library converts to host text itself, through the
// platform's code pages, and Shift_JIS by host::FromShiftJis. ISO-2022-JP,
// EUC-JP and US-ASCII are not among them: they keep their own rules.
#pragma once

#include <cstddef>
#include <string>

// The Windows code page of a charset name of length bytes (any case; an
// RFC 2231 language after '*' is ignored), or 0 when it is not one of them.
unsigned CodePageForCharset(const char* name, size_t length);

// True for a charset CharsetToHost converts: one with a code page, or a
// name of Shift_JIS (Shift_JIS, Windows-31J, CP932 ...).
bool ConvertsCharset(const char* name, size_t length);

// Appends length bytes of text in that charset to out as host text ('?' for
// a character Shift_JIS lacks in Shift_JIS mode). False, with nothing appended, when the
// charset is not converted here or the platform does not know it.
bool CharsetToHost(const char* name, size_t nameLength, const char* text, size_t length,
                   std::string* out);

// Text whose charset no one declared (raw 8-bit header text, a name
// without a charset, a text part without one) appended to out as host
// text: as UTF-8 when it is valid UTF-8, else as code page 932, as
// Japanese mail needs ('?' or U+FFFD for what neither maps).
void UndeclaredToHost(const char* text, size_t length, std::string* out);
