// Line decoders of the mail file decoding: quoted-printable and uuencode.
#pragma once

// 0-9 for '0'-'9', 10-15 for 'A'-'F' and 'a'-'f', else -1.
int HexDigitValue(int c);

// Decodes one quoted-printable line into out (cap bytes, NUL-terminated):
// "=" before a CR is a soft break and ends the line's output; "=XY" of two
// hexadecimal digits gives one byte, any other '=' is kept as it is.
void DecodeQuotedPrintableLine(const char* line, char* out, int cap);

// Decodes one uuencoded line into out, which needs the count + 2 bytes (at
// most 65); returns the count. Begin and end lines and empty lines give 0.
int UudecodeLine(const char* line, char* out);
