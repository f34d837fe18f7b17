#include "mime/japanese.h"

#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "foundation/vcstr.h"
#include "platform/host_text.h"

namespace {

constexpr unsigned char kEsc = 0x1B;

// Full-width JIS X 0208 codes of the half-width katakana 0xA0 to 0xDF.
constexpr uint16_t kHalfKana[64] = {
    0x2121, 0x2123, 0x2156, 0x2157, 0x2122, 0x2126, 0x2572, 0x2521,
    0x2523, 0x2525, 0x2527, 0x2529, 0x2563, 0x2565, 0x2567, 0x2543,
    0x213C, 0x2522, 0x2524, 0x2526, 0x2528, 0x252A, 0x252B, 0x252D,
    0x252F, 0x2531, 0x2533, 0x2535, 0x2537, 0x2539, 0x253B, 0x253D,
    0x253F, 0x2541, 0x2544, 0x2546, 0x2548, 0x254A, 0x254B, 0x254C,
    0x254D, 0x254E, 0x254F, 0x2552, 0x2555, 0x2558, 0x255B, 0x255E,
    0x255F, 0x2560, 0x2561, 0x2562, 0x2564, 0x2566, 0x2568, 0x2569,
    0x256A, 0x256B, 0x256C, 0x256D, 0x256F, 0x2573, 0x212B, 0x212C,
};

struct Combination {
  unsigned char kana;
  uint16_t jis;
};
// A kana followed by the voiced mark 0xDE.
constexpr Combination kVoiced[] = {
    {0xB3, 0x2574}, {0xB6, 0x252C}, {0xB7, 0x252E}, {0xB8, 0x2530}, {0xB9, 0x2532}, {0xBA, 0x2534},
    {0xBB, 0x2536}, {0xBC, 0x2538}, {0xBD, 0x253A}, {0xBE, 0x253C}, {0xBF, 0x253E}, {0xC0, 0x2540},
    {0xC1, 0x2542}, {0xC2, 0x2545}, {0xC3, 0x2547}, {0xC4, 0x2549}, {0xCA, 0x2550}, {0xCB, 0x2553},
    {0xCC, 0x2556}, {0xCD, 0x2559}, {0xCE, 0x255C},
};
// A kana followed by the semi-voiced mark 0xDF.
constexpr Combination kSemiVoiced[] = {
    {0xCA, 0x2551}, {0xCB, 0x2554}, {0xCC, 0x2557}, {0xCD, 0x255A}, {0xCE, 0x255D},
};

// The two lists indexed by kana byte (0 where the list has no entry), so a
// lookup gives what the first match of a search in list order gives.
struct CombinationIndex {
  uint16_t voiced[64];
  uint16_t semiVoiced[64];
  constexpr CombinationIndex() : voiced(), semiVoiced() {
    for (int k = static_cast<int>(sizeof(kVoiced) / sizeof(kVoiced[0])) - 1; k >= 0; --k) {
      voiced[kVoiced[k].kana - 0xA0] = kVoiced[k].jis;
    }
    for (int k = static_cast<int>(sizeof(kSemiVoiced) / sizeof(kSemiVoiced[0])) - 1; k >= 0; --k) {
      semiVoiced[kSemiVoiced[k].kana - 0xA0] = kSemiVoiced[k].jis;
    }
  }
};
constexpr CombinationIndex kCombinations;

// What a Shift_JIS byte starts: a lead byte of a pair (those of
// host::IsShiftJisLeadByte), a half-width katakana (0xA0-0xDF), a stray
// 8-bit byte, or ASCII; one lookup in the conversion loop instead of three tests.
enum ByteKind : unsigned char { kAscii, kLead, kKana, kStray };
struct KindTable {
  unsigned char kind[256];
  constexpr KindTable() : kind() {
    for (int b = 0; b < 256; ++b) {
      kind[b] = b < 0x80 ? kAscii
                : (b <= 0x9F && b >= 0x81) || (b >= 0xE0 && b <= 0xFC) ? kLead
                : (b >= 0xA0 && b <= 0xDF) ? kKana
                                            : kStray;
    }
  }
};
constexpr KindTable kKinds;

// The pair arithmetic without branches (the trail byte decides, and in real
// text it is random): the same formulas as the rules, term by term.
inline unsigned SjisToJisBytes(unsigned s1, unsigned s2) {
  const int high = s2 >= 0x9F;
  const int j1 = 2 * (static_cast<int>(s1) - (s1 <= 0x9F ? 0x70 : 0xB0)) - 1 + high;
  const int j2 = static_cast<int>(s2) - 0x1F - (s2 >= 0x80 ? 1 : 0) - 0x5E * high;
  return (static_cast<unsigned>(j1 & 0xFF) << 8) | static_cast<unsigned>(j2 & 0xFF);
}

inline unsigned JisToSjisBytes(unsigned j1, unsigned j2) {
  int s1 = (static_cast<int>(j1) - 0x21) / 2 + 0x81;
  s1 += s1 > 0x9F ? 0x40 : 0;
  int odd = static_cast<int>(j2) + 0x1F;
  odd += odd >= 0x7F ? 1 : 0;
  const int even = static_cast<int>(j2) + 0x7E;
  const int s2 = even + ((odd - even) & -static_cast<int>(j1 & 1));
  return (static_cast<unsigned>(s1 & 0xFF) << 8) | static_cast<unsigned>(s2 & 0xFF);
}

// The word-at-a-time steps read the first byte of a pair as the low byte.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "word steps assume little-endian order");

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighBits = 0x8080808080808080ull;

inline uint64_t Load8(const unsigned char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// True when one of the eight bytes of v equals byte.
inline bool HasByte(uint64_t v, unsigned char byte) {
  uint64_t x = v ^ (kOnes * byte);
  return ((x - kOnes) & ~x & kHighBits) != 0;
}

// One pair of v (first byte low) as Shift_JIS, first byte low.
inline uint64_t PairAt(uint64_t v, int shift, unsigned mask) {
  unsigned code = JisToSjisBytes(static_cast<unsigned>(v >> shift) & mask, static_cast<unsigned>(v >> (shift + 8)) & mask);
  return static_cast<uint64_t>((code >> 8) | ((code & 0xFF) << 8)) << shift;
}

// Converts the four pairs in the eight bytes v (each byte masked) and
// stores the eight result bytes at w.
inline void StoreFourPairs(unsigned char* w, uint64_t v, unsigned mask) {
  uint64_t converted = PairAt(v, 0, mask) | PairAt(v, 16, mask) | PairAt(v, 32, mask) | PairAt(v, 48, mask);
  std::memcpy(w, &converted, 8);
}

// True when all eight bytes of v are JIS X 0208 bytes (0x21 to 0x7E).
inline bool AllJisBytes(uint64_t v) {
  return ((v | (v - kOnes * 0x21) | (v + kOnes)) & kHighBits) == 0;
}

// Four pairs of JIS X 0208 bytes (first byte low in each 16-bit lane) to
// Shift_JIS in one go: the arithmetic of JisToSjisBytes, lane by lane. Only
// for AllJisBytes, so that no lane borrows from or carries into the next.
inline uint64_t FourJisPairsToSjis(uint64_t v) {
  constexpr uint64_t kLane = 0x0001000100010001ull;
  constexpr uint64_t kLowByte = 0x00FF00FF00FF00FFull;
  const uint64_t j1 = v & kLowByte;
  const uint64_t j2 = (v >> 8) & kLowByte;
  uint64_t s1 = (((j1 - kLane * 0x21) >> 1) & (kLane * 0x7F)) + kLane * 0x81;
  s1 += (((s1 + kLane * 0x60) >> 8) & kLane) * 0x40;  // above 0x9F
  uint64_t odd = j2 + kLane * 0x1F;
  odd += ((odd + kLane * 0x81) >> 8) & kLane;  // 0x7F or more
  const uint64_t even = j2 + kLane * 0x7E;
  const uint64_t pick = (j1 & kLane) * 0xFF;
  const uint64_t s2 = (odd & pick) | (even & ~pick & kLowByte);
  return s1 | (s2 << 8);
}

// A trail byte of a Shift_JIS pair; any other byte after a lead byte makes
// no character (and would become a control byte such as NUL or ESC).
inline bool IsTrailByte(unsigned b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }

// The IBM extensions of code page 932 (lead bytes 0xFA to 0xFC) lie outside
// JIS X 0208's rows; each has an equal character in them: first the 28
// non-kanji, then 360 kanji in the order of the NEC-selected rows from
// 0xED40.
constexpr uint16_t kIbmNonKanji[28] = {
    0xEEEF, 0xEEF0, 0xEEF1, 0xEEF2, 0xEEF3, 0xEEF4, 0xEEF5, 0xEEF6, 0xEEF7, 0xEEF8,  // small roman numerals
    0x8754, 0x8755, 0x8756, 0x8757, 0x8758, 0x8759, 0x875A, 0x875B, 0x875C, 0x875D,  // roman numerals
    0x81CA, 0xEEFA, 0xEEFB, 0xEEFC, 0x878A, 0x8782, 0x8784, 0x81E6,
};
constexpr unsigned kIbmCharacters = 388;
constexpr unsigned kTrailsPerLead = 188;

// The position of a trail byte among the 188 of a lead byte.
inline unsigned TrailIndex(unsigned trail) { return trail - 0x40 - (trail > 0x7F ? 1 : 0); }

// The Shift_JIS code of the character an IBM extension pair equals, or 0
// when the pair is none.
inline unsigned IbmToNecSelected(unsigned lead, unsigned trail) {
  const unsigned index = (lead - 0xFA) * kTrailsPerLead + TrailIndex(trail);
  if (index >= kIbmCharacters) return 0;
  if (index < 28) return kIbmNonKanji[index];
  const unsigned nec = index - 28;
  const unsigned t = nec % kTrailsPerLead;
  return ((0xED + nec / kTrailsPerLead) << 8) | (0x40 + t + (t >= 0x3F ? 1 : 0));
}

// The JIS X 0208 code of a Shift_JIS pair, or 0 when it has none: a
// user-defined character (lead bytes 0xF0 to 0xF9), an unassigned IBM code
// or a byte that is no trail byte.
inline unsigned JisCodeOfPair(unsigned lead, unsigned trail) {
  if (!IsTrailByte(trail)) return 0;
  if (lead < 0xF0) return SjisToJisBytes(lead, trail);
  if (lead < 0xFA) return 0;
  const unsigned nec = IbmToNecSelected(lead, trail);
  return nec != 0 ? SjisToJisBytes(nec >> 8, nec & 0xFF) : 0;
}

// Makes room for need more bytes (and the NUL) behind the content of out and
// returns where they go. Grows at least by the current size, so appending
// a long text block by block copies it only a few times.
char* Reserve(VCStr& out, size_t need) {
  size_t room = out.capacity > out.length ? static_cast<size_t>(out.capacity - out.length) : 0;
  if (room <= need) {
    size_t grow = need + 1;
    if (grow < static_cast<size_t>(out.capacity)) grow = static_cast<size_t>(out.capacity);
    out.Expand(static_cast<int>(grow));
  }
  return out.data + out.length;
}

void Commit(VCStr& out, char* end) {
  out.length = static_cast<int32_t>(end - out.data);
  out.data[out.length] = '\0';
}

inline char* PutEscape(char* w, char second, char third) {
  w[0] = static_cast<char>(kEsc);
  w[1] = second;
  w[2] = third;
  return w + 3;
}

inline char* PutCode(char* w, unsigned code) {
  const uint16_t bytes = static_cast<uint16_t>((code >> 8) | (code << 8));  // first byte first
  std::memcpy(w, &bytes, 2);
  return w + 2;
}

constexpr size_t kConvertBlock = 16384;
// Every input byte yields at most two bytes and one mode escape.
constexpr size_t kMostPerByte = 5;

}  // namespace

uint16_t SjisPairToJis(uint16_t sjis) { return static_cast<uint16_t>(SjisToJisBytes(sjis >> 8, sjis & 0xFF)); }

uint16_t JisPairToSjis(uint16_t jis) { return static_cast<uint16_t>(JisToSjisBytes(jis >> 8, jis & 0xFF)); }

uint16_t EucPairToSjis(uint16_t euc) {
  return static_cast<uint16_t>(JisToSjisBytes((euc >> 8) & 0x7F, euc & 0x7F));
}

int HalfKanaToJis(uint16_t* jis, const char* p) {
  unsigned char b = static_cast<unsigned char>(p[0]);
  if (b < 0xA0 || b > 0xDF) return 0;
  unsigned char next = static_cast<unsigned char>(p[1]);
  if (next == 0xDE && kCombinations.voiced[b - 0xA0] != 0) {
    *jis = kCombinations.voiced[b - 0xA0];
    return 2;
  }
  if (next == 0xDF && kCombinations.semiVoiced[b - 0xA0] != 0) {
    *jis = kCombinations.semiVoiced[b - 0xA0];
    return 2;
  }
  *jis = kHalfKana[b - 0xA0];
  return 1;
}

int ConvertText(const char* text, VCStr& out, int otherCharset) {
  if (text == nullptr) return 0;
  const size_t n = std::strlen(text);
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
  if (otherCharset) {
    out.Add(const_cast<char*>(text), static_cast<int>(n));
    for (size_t i = 0; i < n; ++i) {
      if (s[i] >= 0x80) return static_cast<int>(n);
    }
    return 0;
  }
  if (n == 0) return 0;

  // Japanese text grows by its escapes, typically well under a quarter;
  // room for that up front spares the copies of growing block by block.
  Reserve(out, n + n / 4 + 16);
  bool doubleByte = false;
  int count = 0;
  size_t i = 0;
  while (i < n) {
    const size_t blockEnd = n - i > kConvertBlock ? i + kConvertBlock : n;
    // A pair may end one byte past the block.
    char* w = Reserve(out, (blockEnd - i + 1) * kMostPerByte + 3);
    while (i < blockEnd) {
      unsigned char b = s[i];
      switch (kKinds.kind[b]) {
        case kAscii:
          if (doubleByte) {
            w = PutEscape(w, '(', 'B');
            doubleByte = false;
          }
          while (blockEnd - i >= 8 && (Load8(s + i) & kHighBits) == 0) {
            std::memcpy(w, s + i, 8);
            w += 8;
            i += 8;
          }
          while (i < blockEnd && s[i] < 0x80) *w++ = static_cast<char>(s[i++]);
          continue;
        case kLead:
          // The text ends at n, so a lead byte before it always has a
          // trail byte; one at the very end is a stray byte.
          if (i + 1 < n) {
            // Below lastPair a lead byte always has its trail byte.
            const size_t lastPair = blockEnd < n - 1 ? blockEnd : n - 1;
            unsigned code;
            while ((code = JisCodeOfPair(b, s[i + 1])) != 0) {
              if (!doubleByte) {
                w = PutEscape(w, '$', 'B');
                doubleByte = true;
              }
              w = PutCode(w, code);
              ++count;
              i += 2;
              if (i >= lastPair || kKinds.kind[b = s[i]] != kLead) break;
            }
            if (code != 0) continue;
            // No JIS X 0208 form: a '?' in single-byte mode. A byte that is
            // no trail byte is read again on its own.
            if (doubleByte) {
              w = PutEscape(w, '(', 'B');
              doubleByte = false;
            }
            *w++ = '?';
            i += IsTrailByte(s[i + 1]) ? 2 : 1;
            continue;
          }
          break;
        case kKana: {
          uint16_t kana;
          int used = HalfKanaToJis(&kana, text + i);
          if (!doubleByte) {
            w = PutEscape(w, '$', 'B');
            doubleByte = true;
          }
          w = PutCode(w, kana);
          ++count;
          i += static_cast<size_t>(used);
          continue;
        }
        default:
          break;
      }
      // A stray 8-bit byte, or a lead byte with nothing behind it.
      if (doubleByte) {
        w = PutEscape(w, '(', 'B');
        doubleByte = false;
      }
      *w++ = ' ';
      ++i;
    }
    Commit(out, w);
  }
  if (doubleByte) {
    char* w = Reserve(out, 3);
    Commit(out, PutEscape(w, '(', 'B'));
  }
  return count;
}

int TakeChunk(char* text, int max, char* out) {
  const size_t n = std::strlen(text);
  size_t i = 0;
  size_t o = 0;
  int budget = max;
  bool doubleByte = false;
  while (i < n && budget > 0) {
    if (text[i] == kEsc && text[i + 1] == '$' && text[i + 2] == 'B') {
      // The escape, one pair and the closing escape must fit.
      if (budget < 8) break;
      size_t take = n - i < 5 ? n - i : 5;
      std::memcpy(out + o, text + i, take);
      o += take;
      i += take;
      budget -= 5;
      doubleByte = true;
    } else if (text[i] == kEsc && text[i + 1] == '(' && text[i + 2] == 'B') {
      std::memcpy(out + o, text + i, 3);
      o += 3;
      i += 3;
      budget -= 3;
      doubleByte = false;
    } else if (doubleByte) {
      if (budget < 5) break;
      size_t take = n - i < 2 ? n - i : 2;
      std::memcpy(out + o, text + i, take);
      o += take;
      i += take;
      budget -= 2;
    } else {
      out[o++] = text[i++];
      --budget;
    }
  }
  if (doubleByte) {
    out[o++] = static_cast<char>(kEsc);
    out[o++] = '(';
    out[o++] = 'B';
  }
  if (doubleByte && i < n) {
    // At least the opening escape and a pair were taken, so this fits. With
    // nothing left the text stays empty: a lone escape put back would be
    // handed out again for ever.
    std::memmove(text + 3, text + i, n - i + 1);
    text[0] = static_cast<char>(kEsc);
    text[1] = '$';
    text[2] = 'B';
  } else {
    std::memmove(text, text + i, n - i + 1);
  }
  out[o] = '\0';
  return static_cast<int>(o);
}

namespace {

// The bytes of the character at s (NUL-terminated), never past the NUL.
size_t CharacterLength(const unsigned char* s, bool utf8) {
  size_t length = 1;
  if (utf8) {
    if (s[0] >= 0xF0) {
      length = 4;
    } else if (s[0] >= 0xE0) {
      length = 3;
    } else if (s[0] >= 0xC0) {
      length = 2;
    }
    size_t n = 1;
    while (n < length && s[n] >= 0x80 && s[n] <= 0xBF) ++n;
    return n;
  }
  if (host::IsShiftJisLeadByte(s[0]) && s[1] != 0) length = 2;
  return length;
}

}  // namespace

int TakeWholeCharacters(char* text, int max, bool utf8, char* out) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
  const size_t limit = max > 0 ? static_cast<size_t>(max) : 0;
  size_t i = 0;
  while (s[i] != 0) {
    size_t length = CharacterLength(s + i, utf8);
    if (i + length > limit) break;
    i += length;
  }
  std::memcpy(out, text, i);
  out[i] = '\0';
  std::memmove(text, text + i, std::strlen(text + i) + 1);
  return static_cast<int>(i);
}

int FindAsciiChar(const char* text, int c) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
  const unsigned char want = static_cast<unsigned char>(c);
  bool doubleByte = false;
  size_t i = 0;
  while (s[i] != 0) {
    if (s[i] == kEsc && s[i + 1] == '$' && s[i + 2] == 'B') {
      doubleByte = true;
      i += 3;
    } else if (s[i] == kEsc && s[i + 1] == '(' && s[i + 2] == 'B') {
      doubleByte = false;
      i += 3;
    } else if (doubleByte) {
      if (s[i + 1] == 0) break;
      i += 2;
    } else {
      if (s[i] == want) return static_cast<int>(i);
      ++i;
    }
  }
  return -1;
}

void JisToSjis(char* text) {
  unsigned char* r = reinterpret_cast<unsigned char*>(text);
  unsigned char* const end = r + std::strlen(text);
  unsigned char* w = r;
  bool doubleByte = false;
  while (r < end) {
    if (!doubleByte) {
      // Single bytes up to the next escape.
      unsigned char* esc = static_cast<unsigned char*>(std::memchr(r, kEsc, static_cast<size_t>(end - r)));
      unsigned char* stop = esc != nullptr ? esc : end;
      if (w != r) std::memmove(w, r, static_cast<size_t>(stop - r));
      w += stop - r;
      r = stop;
    } else {
      // Four pairs at a time while no escape is among them.
      while (end - r >= 8) {
        uint64_t v = Load8(r);
        if (AllJisBytes(v)) {
          uint64_t converted = FourJisPairsToSjis(v);
          std::memcpy(w, &converted, 8);
        } else if (HasByte(v, kEsc)) {
          break;
        } else {
          StoreFourPairs(w, v, 0xFF);
        }
        w += 8;
        r += 8;
      }
      while (end - r >= 2 && r[0] != kEsc && r[1] != kEsc) {
        unsigned code = JisToSjisBytes(r[0], r[1]);
        w[0] = static_cast<unsigned char>(code >> 8);
        w[1] = static_cast<unsigned char>(code & 0xFF);
        w += 2;
        r += 2;
      }
      // A lone byte before an escape or the end is dropped.
      if (r < end && r[0] != kEsc) ++r;
    }
    if (r >= end) break;
    // At an escape; the text's NUL stops the look-ahead.
    if (r[1] == '$' && (r[2] == 'B' || r[2] == '@')) {
      doubleByte = true;
      r += 3;
    } else if (r[1] == '(' && (r[2] == 'J' || r[2] == 'B')) {
      doubleByte = false;
      r += 3;
    } else {
      ++r;
    }
  }
  *w = 0;
}

namespace {

// Code page 932 pairs of JIS X 0208 rows that code page maps apart from
// the JIS mapping readers use: their characters come back as others.
constexpr uint16_t kMappedApart[] = {0x815C, 0x8160, 0x8161, 0x817C, 0x8191, 0x8192, 0x81CA};

bool InJisRows(unsigned lead) { return (lead >= 0x81 && lead <= 0x84) || (lead >= 0x88 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xEA); }

}  // namespace

bool NeedsUtf8(const char* text) {
  if (!host::IsUtf8()) return false;
  std::string sjis;
  if (!host::ToShiftJis(text, std::strlen(text), &sjis)) return true;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(sjis.c_str());
  for (size_t i = 0; s[i] != 0;) {
    if (s[i] < 0x80) {
      ++i;
      continue;
    }
    if (!InJisRows(s[i]) || s[i + 1] < 0x40) return true;
    const uint16_t code = static_cast<uint16_t>(s[i] << 8 | s[i + 1]);
    for (uint16_t apart : kMappedApart) {
      if (code == apart) return true;
    }
    i += 2;
  }
  return false;
}

namespace {

bool HasHighByte(const char* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (static_cast<unsigned char>(text[i]) >= 0x80) return true;
  }
  return false;
}

}  // namespace

void JisToHostText(const char* text, std::string* out) {
  if (!host::IsUtf8()) {
    // Shift_JIS is host text: the fast conversion in place.
    const size_t start = out->size();
    out->append(text);
    JisToSjis(&(*out)[start]);
    out->resize(start + std::strlen(out->c_str() + start));
    return;
  }
  const size_t length = std::strlen(text);
  if (!HasHighByte(text, length)) {
    // Seven-bit text, as ISO-2022-JP is: every byte above 0x7F that the
    // fast conversion gives is part of a pair it made.
    std::string sjis(text, length);
    JisToSjis(&sjis[0]);
    host::FromShiftJis(sjis.c_str(), std::strlen(sjis.c_str()), out);
    return;
  }
  // The walk of JisToSjis, each double-byte run handed over whole.
  const unsigned char* r = reinterpret_cast<const unsigned char*>(text);
  const unsigned char* const end = r + length;
  std::string pairs;
  bool doubleByte = false;
  while (r < end) {
    if (!doubleByte) {
      const void* esc = std::memchr(r, kEsc, static_cast<size_t>(end - r));
      const unsigned char* stop = esc != nullptr ? static_cast<const unsigned char*>(esc) : end;
      out->append(reinterpret_cast<const char*>(r), static_cast<size_t>(stop - r));
      r = stop;
    } else {
      pairs.clear();
      while (end - r >= 2 && r[0] != kEsc && r[1] != kEsc) {
        const unsigned code = JisToSjisBytes(r[0], r[1]);
        pairs += static_cast<char>(code >> 8);
        pairs += static_cast<char>(code & 0xFF);
        r += 2;
      }
      if (r < end && r[0] != kEsc) ++r;
      host::FromShiftJis(pairs.data(), pairs.size(), out);
    }
    if (r >= end) break;
    if (r[1] == '$' && (r[2] == 'B' || r[2] == '@')) {
      doubleByte = true;
      r += 3;
    } else if (r[1] == '(' && (r[2] == 'J' || r[2] == 'B')) {
      doubleByte = false;
      r += 3;
    } else {
      ++r;
    }
  }
}

void ConvertJisText(std::string* text) {
  if (text->find(static_cast<char>(kEsc)) == std::string::npos) return;
  std::string converted;
  JisToHostText(text->c_str(), &converted);
  text->swap(converted);
}

// Sixteen EUC-JP bytes that are all ASCII, or eight pairs of JIS X 0208
// bytes with the top bit set, converted to w in one step (the arithmetic of
// FourJisPairsToSjis on eight 16-bit lanes); false for anything else.
inline bool SixteenEucBytes(const unsigned char* p, unsigned char* w) {
#if defined(__SSE2__)
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const int high = _mm_movemask_epi8(v);
  if (high == 0) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(w), v);
    return true;
  }
  if (high != 0xFFFF) return false;
  const __m128i m = _mm_and_si128(v, _mm_set1_epi8(0x7F));
  const __m128i inRange = _mm_and_si128(_mm_cmpgt_epi8(m, _mm_set1_epi8(0x20)), _mm_cmplt_epi8(m, _mm_set1_epi8(0x7F)));
  if (_mm_movemask_epi8(inRange) != 0xFFFF) return false;
  const __m128i j1 = _mm_and_si128(m, _mm_set1_epi16(0x00FF));
  const __m128i j2 = _mm_srli_epi16(m, 8);
  __m128i s1 = _mm_add_epi16(_mm_srli_epi16(_mm_sub_epi16(j1, _mm_set1_epi16(0x21)), 1), _mm_set1_epi16(0x81));
  s1 = _mm_add_epi16(s1, _mm_and_si128(_mm_cmpgt_epi16(s1, _mm_set1_epi16(0x9F)), _mm_set1_epi16(0x40)));
  __m128i odd = _mm_add_epi16(j2, _mm_set1_epi16(0x1F));
  odd = _mm_add_epi16(odd, _mm_and_si128(_mm_cmpgt_epi16(odd, _mm_set1_epi16(0x7E)), _mm_set1_epi16(1)));
  const __m128i even = _mm_add_epi16(j2, _mm_set1_epi16(0x7E));
  const __m128i pick = _mm_cmpeq_epi16(_mm_and_si128(j1, _mm_set1_epi16(1)), _mm_set1_epi16(1));
  const __m128i s2 = _mm_or_si128(_mm_and_si128(pick, odd), _mm_andnot_si128(pick, even));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(w), _mm_or_si128(s1, _mm_slli_epi16(s2, 8)));
  return true;
#else
  (void)p;
  (void)w;
  return false;
#endif
}

char* EucToSjis(const char* euc, int length, int* outLength) {
  if (length < 0) length = 0;
  char* result = static_cast<char*>(std::malloc(static_cast<size_t>(length) + 1));
  if (result == nullptr) {
    if (outLength != nullptr) *outLength = 0;
    return nullptr;
  }
  const unsigned char* s = reinterpret_cast<const unsigned char*>(euc);
  unsigned char* w = reinterpret_cast<unsigned char*>(result);
  const size_t n = static_cast<size_t>(length);
  size_t i = 0;
  while (i < n) {
    // Eight bytes at a time while they are all ASCII, or four pairs of
    // 8-bit bytes without the single shift.
    while (n - i >= 8) {
      if (n - i >= 16 && SixteenEucBytes(s + i, w)) {
        w += 16;
        i += 16;
        continue;
      }
      uint64_t v = Load8(s + i);
      if ((v & kHighBits) == 0) {
        std::memcpy(w, &v, 8);
        w += 8;
        i += 8;
        continue;
      }
      const uint64_t high = v & kHighBits;
      if (high != kHighBits) {
        // Mixed text: the leading ASCII bytes, or the leading pairs, of the
        // eight go in one step. All eight result bytes are stored, but only
        // those taken count; the output never outgrows the input, so the
        // store stays inside the result.
        if ((v & 0x80) == 0) {
          const int ascii = __builtin_ctzll(high) / 8;
          std::memcpy(w, &v, 8);
          w += ascii;
          i += ascii;
          continue;
        }
        const int lanes = (__builtin_ctzll(~v & kHighBits) / 8) & ~1;
        if (lanes == 0) break;
        const uint64_t keep = (uint64_t{1} << (lanes * 8)) - 1;
        const uint64_t pairs = (v & ~kHighBits & keep) | (kOnes * 0x21 & ~keep);
        if (!AllJisBytes(pairs)) break;
        const uint64_t converted = FourJisPairsToSjis(pairs);
        std::memcpy(w, &converted, 8);
        w += lanes;
        i += lanes;
        continue;
      }
      if (AllJisBytes(v & ~kHighBits)) {
        uint64_t converted = FourJisPairsToSjis(v & ~kHighBits);
        std::memcpy(w, &converted, 8);
      } else if (HasByte(v, 0x8E)) {
        break;
      } else {
        StoreFourPairs(w, v, 0x7F);
      }
      w += 8;
      i += 8;
    }
    if (i >= n) break;
    unsigned char b = s[i];
    if (b < 0x80) {
      *w++ = b;
      ++i;
      continue;
    }
    // A byte of 0x80 or above with nothing behind it is dropped.
    if (i + 1 >= n) break;
    if (b == 0x8E) {
      // Single shift: the half-width katakana keeps its one-byte form.
      *w++ = s[i + 1];
    } else {
      unsigned code = JisToSjisBytes(b & 0x7F, s[i + 1] & 0x7F);
      w[0] = static_cast<unsigned char>(code >> 8);
      w[1] = static_cast<unsigned char>(code & 0xFF);
      w += 2;
    }
    i += 2;
  }
  *w = 0;
  if (outLength != nullptr) *outLength = static_cast<int>(w - reinterpret_cast<unsigned char*>(result));
  return result;
}

bool EucToHostText(const char* euc, int length, std::string* out) {
  int made = 0;
  char* sjis = EucToSjis(euc, length, &made);
  if (sjis == nullptr) return false;
  host::FromShiftJis(sjis, static_cast<size_t>(made), out);
  std::free(sjis);
  return true;
}
