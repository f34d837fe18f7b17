#include "platform/collation.h"

#include <algorithm>
#include <cstdint>

namespace platform {
namespace {

struct CollationEntry {
  uint32_t primary;  // 0 left out of the first level; see the markers below
  uint8_t diacritic;
  uint8_t caseWidth;
  uint8_t flags;
  uint8_t extra;  // kana: the vowel a prolonged mark after it takes; else the punctuation weight
};
struct CollationExpansion {
  uint32_t primary[2];
  uint8_t diacritic[2];
  uint8_t caseWidth[2];
};

constexpr uint32_t kContextMark = 0xFFFFFFFFu;  // takes its letter from the one before it
constexpr uint32_t kExpands = 0xFFFFFFFEu;      // extra indexes kExpansions
constexpr uint8_t kSmall = 0x01, kKatakana = 0x02, kHalfWidth = 0x04, kKana = 0x08;
constexpr uint8_t kProlonged = 0x10, kIteration = 0x20, kRepeat = 0x40, kCombining = 0x80;
constexpr uint32_t kKanaScript = 0x22000000u;
constexpr uint32_t kPunctuationScript = 0x06000000u;

#include "platform/collation_table.inc"

// Kanji of JIS levels 1 and 2 sort in code order, after all other letters;
// the table places the few other characters that sort among them.
uint32_t KanjiPrimary(unsigned code) { return (0xC40000u + code) << 8; }

const CollationEntry* DoubleByteEntry(unsigned lead, unsigned trail) {
  if (trail < 0x40 || trail > 0xFC) return nullptr;
  for (unsigned row = 0; row < sizeof kTableRows; ++row) {
    if (kTableRows[row] == lead) return &kDoubleByte[row][trail - 0x40];
  }
  return nullptr;
}

bool IsLead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// One element of the comparison: a letter with its weights on every level.
struct Element {
  uint32_t primary = 0;
  uint8_t diacritic = 2;
  uint8_t caseWidth = 2;
  uint8_t flags = 0;
  uint8_t vowel = 0;
  uint8_t punctuation = 0;  // a left-out character: its weight
  bool ignorable = false;
};

// Walks a text letter by letter, resolving marks that depend on the letter
// before them.
class Cursor {
 public:
  explicit Cursor(const char* text) : p_(reinterpret_cast<const unsigned char*>(text)) {}

  // False at the end. Left-out characters come as elements with ignorable set.
  bool Next(Element* out) {
    if (pending_ >= 0) {
      Expanded(pending_, 1, out);
      pending_ = -1;
      Remember(*out);
      return true;
    }
    if (*p_ == 0) return false;
    const CollationEntry* entry = nullptr;
    CollationEntry kanji{};
    if (IsLead(*p_)) {
      unsigned lead = p_[0], trail = p_[1];
      p_ += trail != 0 ? 2 : 1;
      entry = DoubleByteEntry(lead, trail);
      if (entry == nullptr) {
        unsigned code = lead << 8 | trail;
        bool isKanji = (code >= 0x889F && code <= 0x9FFC) || (code >= 0xE040 && code <= 0xEAA4);
        // A pair that is no character compares as the middle dot, as the
        // system's conversion makes it.
        if (!isKanji) entry = DoubleByteEntry(0x81, 0x45);
        else kanji = CollationEntry{KanjiPrimary(code), 2, 2, 0, 0}, entry = &kanji;
      }
    } else {
      entry = &kSingleByte[*p_++];
    }
    *out = Element();
    if (entry->primary == kExpands) {
      Expanded(entry->extra, 0, out);
      pending_ = entry->extra;
    } else if (entry->primary == 0) {
      out->ignorable = true;
      out->punctuation = entry->extra;
      out->diacritic = entry->diacritic;
      out->caseWidth = entry->caseWidth;
      out->flags = entry->flags;
      if ((entry->flags & kCombining) != 0) return true;
    } else if (entry->primary == kContextMark) {
      // Marks take their letter from the last letter that is no mark.
      Resolve(*entry, out);
      return true;
    } else {
      out->primary = entry->primary;
      out->diacritic = entry->diacritic;
      out->caseWidth = entry->caseWidth;
      out->flags = entry->flags;
      out->vowel = entry->extra;
    }
    Remember(*out);
    return true;
  }

 private:
  void Expanded(int index, int half, Element* out) {
    const CollationExpansion& e = kExpansions[index];
    *out = Element();
    out->primary = e.primary[half];
    out->diacritic = e.diacritic[half];
    out->caseWidth = e.caseWidth[half];
  }

  void Resolve(const CollationEntry& entry, Element* out) {
    out->diacritic = entry.diacritic;
    out->caseWidth = entry.caseWidth;
    out->flags = static_cast<uint8_t>(entry.flags & ~kKatakana);
    if (!havePrevious_) {
      // Leading marks compare equal to one another, after every letter.
      *out = Element();
      out->primary = kContextMark;
      return;
    }
    if (previous_.ignorable) {
      // After a hyphen or apostrophe the mark takes that character's weight.
      out->primary = kPunctuationScript | static_cast<uint32_t>(previous_.punctuation) << 16;
      return;
    }
    bool afterKana = (previous_.flags & kKana) != 0 || (previous_.primary & 0xFF000000u) == kKanaScript;
    if ((entry.flags & kProlonged) != 0 && afterKana) {
      out->primary = kKanaScript | static_cast<uint32_t>(previous_.vowel) << 16;
    } else {
      out->primary = previous_.primary;
    }
    out->vowel = previous_.vowel;
    if (afterKana) out->flags |= static_cast<uint8_t>(kKana | (previous_.flags & kKatakana));
  }

  void Remember(const Element& e) {
    previous_ = e;
    havePrevious_ = true;
  }

  const unsigned char* p_;
  Element previous_;
  bool havePrevious_ = false;
  int pending_ = -1;
};

// Reads the next element that takes part in the first level. Voiced marks
// add their weight to the letter before them (across left-out characters),
// or to the first letter when they lead the text.
bool NextLetter(Cursor* cursor, Element* out, Element* lookahead, bool* haveLookahead) {
  int leading = 0;
  for (;;) {
    if (*haveLookahead) {
      *out = *lookahead;
      *haveLookahead = false;
    } else if (!cursor->Next(out)) {
      return false;
    }
    if (!out->ignorable) break;
    if ((out->flags & kCombining) != 0) leading += out->diacritic;
  }
  out->diacritic = static_cast<uint8_t>(out->diacritic + leading);
  while (cursor->Next(lookahead)) {
    if (!lookahead->ignorable) {
      *haveLookahead = true;
      break;
    }
    if ((lookahead->flags & kCombining) != 0) {
      out->diacritic = static_cast<uint8_t>(out->diacritic + lookahead->diacritic);
    }
  }
  return true;
}

class LetterStream {
 public:
  explicit LetterStream(const char* text) : cursor_(text) {}
  bool Next(Element* out) { return NextLetter(&cursor_, out, &lookahead_, &haveLookahead_); }

 private:
  Cursor cursor_;
  Element lookahead_;
  bool haveLookahead_ = false;
};

int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// The value an element has on level 1 to 7; smaller sorts first.
uint32_t LevelValue(const Element& e, int level) {
  switch (level) {
    case 1: return e.primary;
    case 2: return e.diacritic;
    case 3: return e.caseWidth;
    case 4: return (e.flags & kSmall) ? 0 : 1;
    case 5: return (e.flags & kIteration) ? 4 : (e.flags & (kProlonged | kRepeat)) ? 5 : 0;
    case 6: return (e.flags & kKatakana) ? 0 : 1;
    default: return (e.flags & kHalfWidth) ? 0 : 1;
  }
}

int CompareLevel(const char* a, const char* b, int level) {
  LetterStream sa(a), sb(b);
  Element ea, eb;
  for (;;) {
    bool ha = sa.Next(&ea), hb = sb.Next(&eb);
    if (!ha || !hb) return ha ? 1 : (hb ? -1 : 0);
    uint32_t va = LevelValue(ea, level), vb = LevelValue(eb, level);
    if (va != vb) return va < vb ? -1 : 1;
  }
}

// The last level: hyphens, apostrophes and other left-out characters, by
// position (a later one sorts first) and weight.
int ComparePunctuation(const char* a, const char* b) {
  Cursor ca(a), cb(b);
  Element ea, eb;
  int pa = 0, pb = 0;
  for (;;) {
    bool ha = false, hb = false;
    while ((ha = ca.Next(&ea)) && !(ea.ignorable && (ea.flags & kCombining) == 0)) ++pa;
    while ((hb = cb.Next(&eb)) && !(eb.ignorable && (eb.flags & kCombining) == 0)) ++pb;
    if (!ha || !hb) return ha ? 1 : (hb ? -1 : 0);
    if (pa != pb) return pa > pb ? -1 : 1;
    if (ea.punctuation != eb.punctuation) return ea.punctuation < eb.punctuation ? -1 : 1;
    if (ea.caseWidth != eb.caseWidth) return ea.caseWidth < eb.caseWidth ? -1 : 1;
    ++pa;
    ++pb;
  }
}

// Most texts a sort compares share a start and first differ in a plain
// ASCII letter, digit or symbol: those two decide on the first level alone.
// Returns 2 when they do not.
int CompareAtFirstDifference(const unsigned char* p, const unsigned char* q) {
  while (*p == *q && *p != 0) {
    if (IsLead(*p)) {
      if (p[1] != q[1] || p[1] == 0) return 2;
      p += 2;
      q += 2;
    } else {
      ++p;
      ++q;
    }
  }
  if (*p == *q) return 0;  // the same bytes
  if (*p >= 0x80 || *q >= 0x80) return 2;
  uint32_t wa = kSingleByte[*p].primary, wb = kSingleByte[*q].primary;
  bool plain = wa != 0 && wb != 0 && wa < kExpands && wb < kExpands;
  if (!plain || wa == wb) return 2;
  return wa < wb ? -1 : 1;
}

// The rank of each ASCII byte's first-level weight among those of the
// bytes a plain text may hold (1 up), or 0 for a byte it may not: one
// with no weight of its own (left out, expanded, taken from the letter
// before) or a lower-case letter, whose weight its capital shares.
struct PlainRanks {
  unsigned char rank[128] = {};
  PlainRanks() {
    uint32_t weights[128];
    int n = 0;
    for (int c = 1; c < 128; ++c) {
      if (Plain(c)) weights[n++] = kSingleByte[c].primary;
    }
    std::sort(weights, weights + n);
    for (int c = 1; c < 128; ++c) {
      if (!Plain(c)) continue;
      const uint32_t* at = std::lower_bound(weights, weights + n, kSingleByte[c].primary);
      // Two bytes of one weight would differ on a later level only.
      if (at + 1 < weights + n && at[1] == *at) continue;
      rank[c] = static_cast<unsigned char>(at - weights + 1);
    }
  }
  static bool Plain(int c) {
    const uint32_t w = kSingleByte[c].primary;
    return w != 0 && w < kExpands && !(c >= 'a' && c <= 'z');
  }
};

}  // namespace

bool PlainTextOrderKey(const char* text, char* key) {
  static const PlainRanks ranks;
  size_t i = 0;
  for (; text[i] != '\0'; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80 || ranks.rank[c] == 0) return false;
  }
  for (size_t j = 0; j < i; ++j) key[j] = static_cast<char>(ranks.rank[static_cast<unsigned char>(text[j])]);
  key[i] = '\0';
  return true;
}

int CompareJapaneseText(const char* a, const char* b) {
  if (a == b) return 0;
  int quick = CompareAtFirstDifference(reinterpret_cast<const unsigned char*>(a), reinterpret_cast<const unsigned char*>(b));
  if (quick != 2) return quick;
  for (int level = 1; level <= 7; ++level) {
    int r = CompareLevel(a, b, level);
    if (r != 0) return r;
  }
  return Sign(ComparePunctuation(a, b));
}

void UpperJapaneseText(char* text) {
  unsigned char* p = reinterpret_cast<unsigned char*>(text);
  while (*p != 0) {
    if (!IsLead(*p)) {
      if (*p >= 'a' && *p <= 'z') *p = static_cast<unsigned char>(*p - 32);
      ++p;
      continue;
    }
    if (p[1] == 0) break;
    unsigned code = p[0] << 8 | p[1];
    unsigned upper = code;
    if (code >= 0x8281 && code <= 0x829A) upper = code - 0x21;         // full-width Latin
    else if (code >= 0x83BF && code <= 0x83D6) upper = code - 0x20;    // Greek
    else if (code >= 0x8470 && code <= 0x847E) upper = code - 0x30;    // Cyrillic a to n
    else if (code >= 0x8480 && code <= 0x8491) upper = code - 0x31;    // Cyrillic o to ya
    else if (code >= 0xEEEF && code <= 0xEEF8) upper = 0x8754 + (code - 0xEEEF);  // small Roman numerals
    else if (code >= 0xFA40 && code <= 0xFA49) upper = 0x8754 + (code - 0xFA40);
    p[0] = static_cast<unsigned char>(upper >> 8);
    p[1] = static_cast<unsigned char>(upper);
    p += 2;
  }
}

}  // namespace platform
