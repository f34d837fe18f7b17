/*
 * Searches Shift_JIS text for a single byte, stepping over double-byte pairs whole so that a trail
 * byte is never taken for a match. A table built at compile time classifies lead bytes for both
 * searches. Looking for NUL finds nothing.
 */
#include "foundation/sjis.h"

#include <cstring>

namespace {

struct LeadTable {
  unsigned char lead[256];
  constexpr LeadTable() : lead() {
    for (int b = 0; b < 256; ++b) lead[b] = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
  }
};
constexpr LeadTable kLead;

}  // namespace

int IsSjisLeadByte(int byte) { return kLead.lead[byte & 0xFF]; }

char* FindCharSjis(const char* text, int c) {
  if (text == nullptr) return nullptr;
  const unsigned char want = static_cast<unsigned char>(c);
  // One pass up to the NUL: callers search long header texts again and
  // again from points further on.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0;) {
    if (kLead.lead[*p]) {
      // A lead byte right before the NUL has no partner; stepping by two would pass the
      // terminator.
      if (p[1] == 0) break;
      p += 2;
    } else if (*p == want) {
      return const_cast<char*>(reinterpret_cast<const char*>(p));
    } else {
      ++p;
    }
  }
  return nullptr;
}

char* FindLastCharSjis(const char* text, int c) {
  if (text == nullptr) return nullptr;
  const unsigned char want = static_cast<unsigned char>(c);
  const size_t n = std::strlen(text);
  const char* last = nullptr;
  for (size_t i = 0; i < n;) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    if (kLead.lead[b]) {
      // This may step one past n after an unpaired lead byte, which still ends the loop.
      i += 2;
    } else {
      if (b == want) last = text + i;
      ++i;
    }
  }
  return const_cast<char*>(last);
}
