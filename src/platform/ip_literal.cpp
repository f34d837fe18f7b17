/*
 * Turns IPv6 addresses from text into 16 bytes, high byte of each group first, and back. The
 * parser fills a local buffer from the front and notes where "::" stood; only at the end does it
 * move what followed to the back and zero the middle. The caller's bytes are written on success
 * alone. The scoped parser splits off a zone after '%' and hands the rest to the plain parser.
 */
#include "platform/ip_literal.h"

#include <cstdio>
#include <cstring>

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Four decimal parts of 0 to 255 without leading zeros, to the end of text.
bool DottedTail(const char* p, unsigned char out[4]) {
  for (int part = 0; part < 4; ++part) {
    if (part > 0 && *p++ != '.') return false;
    if (*p < '0' || *p > '9') return false;
    // Refuses 010, which some address readers take as octal 8; a single 0 passes.
    if (*p == '0' && p[1] >= '0' && p[1] <= '9') return false;
    int value = 0, digits = 0;
    while (*p >= '0' && *p <= '9') {
      // The limit of three digits also keeps value at 999 or less, so it cannot overflow.
      if (++digits > 3) return false;
      value = value * 10 + (*p++ - '0');
    }
    if (value > 255) return false;
    out[part] = static_cast<unsigned char>(value);
  }
  return *p == '\0';
}

}  // namespace

bool ParseIpv6Literal(const char* text, unsigned char bytes[16]) {
  if (text == nullptr || std::strchr(text, ':') == nullptr) return false;
  unsigned char out[16] = {};
  int filled = 0;       // bytes written so far
  int gap = -1;         // where "::" stood, in bytes
  const char* p = text;
  // In the loop a colon is read only after a group, so a leading one is settled here: "::1" goes
  // on, ":1" is refused.
  if (p[0] == ':') {
    if (p[1] != ':') return false;
    gap = 0;
    p += 2;
    if (*p == '\0') {
      std::memcpy(bytes, out, 16);
      return true;
    }
  }
  while (*p != '\0') {
    if (filled == 16) return false;
    // A dotted tail fills the last four bytes.
    const char* end = p;
    while (*end != '\0' && *end != ':') ++end;
    // Only the last piece may hold dots; in an earlier one the dot ends the hex digits and fails
    // the test for ':' below.
    if (*end == '\0' && std::memchr(p, '.', static_cast<size_t>(end - p)) != nullptr) {
      if (filled > 12 || !DottedTail(p, out + filled)) return false;
      filled += 4;
      break;
    }
    int value = 0, digits = 0;
    for (; HexValue(*p) >= 0; ++p) {
      if (++digits > 4) return false;
      value = value * 16 + HexValue(*p);
    }
    // No digit where a group must start, as at the third colon of ":::".
    if (digits == 0) return false;
    out[filled++] = static_cast<unsigned char>(value >> 8);
    out[filled++] = static_cast<unsigned char>(value & 0xFF);
    if (*p == '\0') break;
    if (*p != ':') return false;
    ++p;
    if (*p == ':') {
      if (gap >= 0) return false;
      gap = filled;
      ++p;
      if (*p == '\0') break;
    } else if (*p == '\0') {
      return false;  // a single ':' at the end
    }
  }
  if (gap < 0) {
    if (filled != 16) return false;
  } else {
    // "::" stands for at least one zero group.
    if (filled > 14) return false;
    // For "1::2" filled is 4 and gap 2, so tail is 2: bytes 2 and 3 move to 14 and 15, and 12
    // bytes from 2 on become zero. The ranges may overlap, hence memmove, and the clearing must
    // come after it.
    const int tail = filled - gap;
    std::memmove(out + 16 - tail, out + gap, static_cast<size_t>(tail));
    std::memset(out + gap, 0, static_cast<size_t>(16 - tail - gap));
  }
  std::memcpy(bytes, out, 16);
  return true;
}

std::string Ipv6Text(const unsigned char bytes[16]) {
  unsigned groups[8];
  for (int i = 0; i < 8; ++i) groups[i] = static_cast<unsigned>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
  static const unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  const bool mapped = std::memcmp(bytes, kMapped, 12) == 0;
  const int hexGroups = mapped ? 6 : 8;
  // Starting at 1 keeps a lone zero group as "0", and the strict comparison below keeps the first
  // of equal runs: 1 0 0 2 0 0 3 4 becomes "1::2:0:0:3:4".
  int bestStart = -1, bestLength = 1;
  for (int i = 0; i < hexGroups;) {
    if (groups[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < hexGroups && groups[j] == 0) ++j;
    if (j - i > bestLength) bestStart = i, bestLength = j - i;
    i = j;
  }
  std::string text;
  char piece[8];
  for (int i = 0; i < hexGroups; ++i) {
    if (i == bestStart) {
      text += "::";
      i += bestLength - 1;
      continue;
    }
    if (!text.empty() && text.back() != ':') text += ':';
    std::snprintf(piece, sizeof piece, "%x", groups[i]);
    text += piece;
  }
  if (mapped) {
    if (text.back() != ':') text += ':';
    std::snprintf(piece, sizeof piece, "%u.", bytes[12]);
    text += piece;
    std::snprintf(piece, sizeof piece, "%u.", bytes[13]);
    text += piece;
    std::snprintf(piece, sizeof piece, "%u.", bytes[14]);
    text += piece;
    std::snprintf(piece, sizeof piece, "%u", bytes[15]);
    text += piece;
  }
  return text;
}

bool ParseScopedIpv6Literal(const char* text, unsigned char bytes[16], std::string* zone) {
  if (text == nullptr) return false;
  const char* percent = std::strchr(text, '%');
  if (percent == nullptr) {
    if (zone != nullptr) zone->clear();
    return ParseIpv6Literal(text, bytes);
  }
  const char* name = percent + 1;
  if (*name == '\0') return false;
  for (const char* p = name; *p != '\0'; ++p) {
    const char c = *p;
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                         c == '.' || c == '_' || c == '~';
    if (!allowed) return false;
  }
  // The plain parser reads up to a NUL, so the part before '%' needs a copy of its own.
  const std::string address(text, static_cast<size_t>(percent - text));
  if (!ParseIpv6Literal(address.c_str(), bytes)) return false;
  if (zone != nullptr) zone->assign(name);
  return true;
}
