// Mail text sent as UTF-8: host text converted, and bodies in
// quoted-printable.
#pragma once

#include <cstddef>

class VCStr;

// Appends host text (NUL-terminated) to out as UTF-8. Returns
// true when the result holds a byte above 0x7F.
bool HostToUtf8(const char* text, VCStr& out);

// Appends the quoted-printable form of n bytes whose line ends are CR LF:
// lines of at most 76 characters, '=', control bytes and bytes above 0x7F
// as "=XX", a blank or tab before a line end as "=XX".
void AppendQuotedPrintable(const unsigned char* bytes, size_t n, VCStr& out);

// The length AppendBase64Lines gives for n bytes.
size_t Base64LinesLength(size_t n);
