/*
 * Turns single encoded lines of a mail body into bytes, holding no state from one line to the
 * next.
 */
#include "read/line_decoders.h"

#include <cstring>

int HexDigitValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

void DecodeQuotedPrintableLine(const char* line, char* out, int cap) {
  if (cap < 2) {
    if (cap == 1) out[0] = '\0';
    return;
  }
  int n = 0;
  const char* p = line;
  while (*p != '\0' && n < cap - 1) {
    if (*p == '=') {
      // The second digit is read only when the first is one, so "=" before the NUL never leads
      // past it. "=41" gives 16 * 4 + 1 = 65, 'A'.
      if (p[1] == '\r') break;
      // Only two hexadecimal digits make a byte; any other '=' stays as
      // it is, with what follows it.
      if (HexDigitValue(p[1]) >= 0 && HexDigitValue(p[2]) >= 0) {
        out[n++] = static_cast<char>((16 * HexDigitValue(p[1]) + HexDigitValue(p[2])) & 0xFF);
        p += 3;
        continue;
      }
    }
    out[n++] = *p++;
  }
  out[n] = '\0';
}

int UudecodeLine(const char* line, char* out) {
  if (std::strcmp(line, "\r\n") == 0 || std::strncmp(line, "begin ", 6) == 0 ||
      std::strncmp(line, "end", 3) == 0) {
    return 0;
  }
  // The mask makes both ' ' and '`' stand for 0.
  const int count = (static_cast<unsigned char>(line[0]) - 0x20) & 0x3F;
  if (count == 0) return 0;
  int n = 0;
  for (const char* p = line + 1; n < count; p += 4) {
    int v[4];
    for (int k = 0; k < 4; ++k) {
      // A line that ends inside a group gives nothing at all, even if earlier groups were written
      // to out.
      if (p[k] == '\0') return 0;
      v[k] = (static_cast<unsigned char>(p[k]) - 0x20) & 0x3F;
    }
    // Four characters of 6 bits make three bytes: "#0V%T" has count 3 and the values 16, 54, 5,
    // 52, which give 67, 97, 116, "Cat".
    out[n++] = static_cast<char>((v[0] << 2) | (v[1] >> 4));
    out[n++] = static_cast<char>(((v[1] & 15) << 4) | (v[2] >> 2));
    out[n++] = static_cast<char>(((v[2] & 3) << 6) | v[3]);
  }
  return count;
}
