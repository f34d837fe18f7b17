/*
 * Scans, converts, compares and upper-cases the host's 8-bit text under one process-wide mode, an
 * atomic that the environment may set at load and SetCharset later. The mode is read afresh by
 * each call that depends on it and nothing already handed out is converted again, so a change
 * between calls leaves earlier text in its old encoding. In Shift_JIS mode the work of conversion,
 * order and case goes mainly to the platform layer; in UTF-8 mode it goes to the utf8 helpers,
 * with UTF-16 as the middle form for other code pages. Shift_JIS input becomes UTF-8 through a
 * table built on first use.
 */
#include "platform/host_text.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/collation.h"
#include "platform/platform.h"
#include "platform/utf8.h"

namespace host {
namespace {

constexpr unsigned kShiftJisCodePage = 932;
constexpr unsigned kUtf8CodePage = 65001;

// Constant-initialised, so it holds its value before any dynamic initialiser runs;
// kFromEnvironment below stores into it through SetCharset while the library loads.
std::atomic<int> g_charset{static_cast<int>(Charset::ShiftJis)};

bool SameNameNoCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    char x = *a, y = *b;
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  // The loop ends at the first NUL on either side, so this is true only when both texts ended:
  // "UTF" against "UTF-8" compares NUL with '-' and fails.
  return *a == *b;
}

// The environment chooses the mode when the library loads; the host may
// still change it before its first call.
const bool kFromEnvironment = [] {
  // An empty value counts as unset, and a name SetCharset does not know leaves Shift_JIS in force,
  // since its result is not looked at here.
  const char* name = std::getenv("VEXOR_HOST_CHARSET");
  if (name != nullptr && *name != '\0') SetCharset(name);
  return true;
}();

bool IsSjisLead(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// All or nothing: with too little room it writes nothing and returns 0, so five units for a room
// of four give 0, not the first four.
template <typename Unit>
int Deliver(const Unit* units, size_t n, Unit* out, int outCount) {
  if (out == nullptr || outCount == 0) return static_cast<int>(n);
  if (n > static_cast<size_t>(outCount)) return 0;
  std::memcpy(out, units, n * sizeof(Unit));
  return static_cast<int>(n);
}

// The UTF-8 of every Shift_JIS code by the platform's code page 932, built
// once: a lookup per character instead of a conversion through UTF-16.
class ShiftJisToUtf8 {
 public:
  // An entry is found by the byte itself or by lead << 8 | trail, so 0x82 0xA0 sits at 0x82A0. Of
  // the single bytes only 0xA1 to 0xDF (half-width katakana) can get an entry; a lone lead byte
  // keeps length 0, which is how the append methods see a broken pair.
  ShiftJisToUtf8() : codes_(65536) {
    std::u16string wide;
    for (unsigned code = 0x80; code < 0x10000; ++code) {
      const unsigned lead = code < 0x100 ? code : code >> 8;
      if (code >= 0x100 && (!IsSjisLead(static_cast<unsigned char>(lead)) || (code & 0xFF) < 0x40)) continue;
      if (code < 0x100 && (code < 0xA1 || code > 0xDF)) continue;
      const char bytes[2] = {static_cast<char>(lead), static_cast<char>(code & 0xFF)};
      wide.clear();
      // Only a code that gives exactly one UTF-16 unit is kept. One unit takes at most three bytes
      // of UTF-8, so the copy into Code::bytes below cannot run over.
      if (!platform::CodePageToWide(kShiftJisCodePage, code < 0x100 ? bytes + 1 : bytes, code < 0x100 ? 1 : 2, &wide) ||
          wide.size() != 1 || wide[0] == utf8::kReplacement) {
        continue;
      }
      std::string one;
      utf8::Append(wide[0], &one);
      Code& c = codes_[code];
      c.length = static_cast<unsigned char>(one.size());
      std::memcpy(c.bytes, one.data(), one.size());
    }
  }
  // Every byte becomes at most three: a pair at most three, a single
  // half-width katakana or an invalid byte three. The room for that is
  // made a block at a time, so a long text is not first filled three
  // times over (most text grows by half).
  // Shift_JIS text with every byte or pair that code page 932 does not
  // map as '?'.
  void AppendKnown(const char* text, size_t length, std::string* out) const {
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
    // Enough for the whole result: a pair is copied as two bytes or shrinks to one '?', and a
    // single byte stays one.
    out->reserve(out->size() + length);
    for (size_t i = 0; i < length;) {
      if (s[i] < 0x80) {
        out->push_back(static_cast<char>(s[i++]));
        continue;
      }
      unsigned code = s[i];
      size_t used = 1;
      // A lead byte at the end or before a byte under 0x40 is taken alone, so what follows is read
      // by itself: 0x81 and a line feed give '?' and keep the line feed.
      if (IsSjisLead(s[i]) && i + 1 < length && s[i + 1] >= 0x40) {
        code = static_cast<unsigned>(s[i]) << 8 | s[i + 1];
        used = 2;
      }
      if (codes_[code].length != 0) out->append(text + i, used);
      else out->push_back('?');
      i += used;
    }
  }
  void Append(const char* text, size_t length, std::string* out) const {
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
    out->reserve(out->size() + length + length / 2 + 16);
    for (size_t i = 0; i < length;) {
      const size_t stop = i + (length - i < kBlock ? length - i : kBlock);
      const size_t start = out->size();
      out->resize(start + 3 * (stop - i) + 3);  // a pair may end past stop
      // Taken again for each block, since the resize above may move the buffer.
      char* const begin = &(*out)[0];
      char* w = begin + start;
      while (i < stop) {
        if (s[i] < 0x80) {
          *w++ = static_cast<char>(s[i++]);
          continue;
        }
        unsigned code = s[i];
        size_t used = 1;
        if (IsSjisLead(s[i]) && i + 1 < length && s[i + 1] >= 0x40) {
          code = static_cast<unsigned>(s[i]) << 8 | s[i + 1];
          used = 2;
        }
        const Code& c = codes_[code];
        if (c.length != 0) {
          // Copies three bytes whatever the length, a fixed-size move, and steps on by the real
          // length. For a two-byte form w moves by 2, and the surplus byte is overwritten by the
          // next character or cut off by the resize after the loop.
          std::memcpy(w, c.bytes, 3);
          w += c.length;
        } else {
          std::memcpy(w, "\xEF\xBF\xBD", 3);  // U+FFFD
          w += 3;
        }
        i += used;
      }
      // Counted from the start of the string, not of the block, so text already in out stays.
      out->resize(static_cast<size_t>(w - begin));
    }
  }

 private:
  static constexpr size_t kBlock = 16384;  // input bytes per step
  struct Code {
    // 0 marks a code without a mapping.
    unsigned char length = 0;
    char bytes[3] = {};
  };
  std::vector<Code> codes_;
};

const ShiftJisToUtf8& SjisToUtf8() {
  // Never destroyed: a host's exit handlers may still convert.
  static const ShiftJisToUtf8* table = new ShiftJisToUtf8;
  return *table;
}

// Counting bytes is exact in both encodings: '?' is 0x3F, below any second byte of a Shift_JIS
// pair and never part of a multi-byte UTF-8 character.
size_t CountMarks(const char* text, size_t length) {
  size_t n = 0;
  for (size_t i = 0; i < length; ++i) n += text[i] == '?';
  return n;
}

}  // namespace

Charset Current() { return static_cast<Charset>(g_charset.load(std::memory_order_relaxed)); }

bool SetCharset(const char* name) {
  if (name == nullptr) return false;
  Charset charset;
  if (SameNameNoCase(name, "Shift_JIS")) {
    charset = Charset::ShiftJis;
  } else if (SameNameNoCase(name, "UTF-8")) {
    charset = Charset::Utf8;
  } else {
    return false;
  }
  g_charset.store(static_cast<int>(charset), std::memory_order_relaxed);
  // Programs the library starts (the background sender with its hand-off
  // file) read the same host text.
  platform::SetEnvironment("VEXOR_HOST_CHARSET", charset == Charset::Utf8 ? "UTF-8" : "Shift_JIS");
  return true;
}

// The cast keeps the low 8 bits, so a signed char may be passed as it is: -127 becomes 0x81, a
// lead byte.
int IsLeadByte(int byte) { return !IsUtf8() && IsSjisLead(static_cast<unsigned char>(byte)); }

int IsShiftJisLeadByte(int byte) { return IsSjisLead(static_cast<unsigned char>(byte)); }

// The second byte of a Shift_JIS pair may equal an ASCII character (0x95 0x5C ends in the code of
// a backslash), so the walk steps over whole pairs. For that, text must begin on a character
// boundary.
char* FindChar(const char* text, int c) {
  if (text == nullptr) return nullptr;
  if (IsUtf8()) return const_cast<char*>(std::strchr(text, c));
  const unsigned char want = static_cast<unsigned char>(c);
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0;) {
    if (IsSjisLead(*p)) {
      // Stepping two bytes from a lead byte right before the NUL would pass the end of the text.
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

char* FindChar(const char* text, const char* end, int c) {
  if (text == nullptr) return nullptr;
  if (IsUtf8()) return static_cast<char*>(const_cast<void*>(std::memchr(text, c, static_cast<size_t>(end - text))));
  const unsigned char want = static_cast<unsigned char>(c);
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  const unsigned char* stop = reinterpret_cast<const unsigned char*>(end);
  while (p < stop) {
    // Eight bytes below 0x80 hold no lead byte: skip them when c is not
    // among them.
    if (stop - p >= 8) {
      uint64_t word;
      // p may stand at any address, so the bytes are copied rather than read through a cast
      // pointer.
      std::memcpy(&word, p, 8);
      // match has a zero byte wherever the text equals c, and the subtraction turns on the high
      // bit of such a byte. Together with word's own high bits the result is 0 only if all eight
      // bytes are ASCII and none is c. A borrow may flag a byte too many, but only when there is a
      // real match, and then the single steps below decide.
      const uint64_t match = word ^ (kOnes * want);
      if (((word | ((match - kOnes) & ~match)) & kHigh) == 0) {
        p += 8;
        continue;
      }
    }
    if (IsSjisLead(*p)) {
      if (p + 1 >= stop) break;
      p += 2;
    } else if (*p == want) {
      return const_cast<char*>(reinterpret_cast<const char*>(p));
    } else {
      ++p;
    }
  }
  return nullptr;
}

// Walks forward although the last match is wanted: read backwards, a byte cannot be told from the
// second half of a pair.
char* FindLastChar(const char* text, int c) {
  if (text == nullptr) return nullptr;
  // strrchr would find the terminator for c 0; the Shift_JIS walk stops before it and gives null,
  // so this does the same.
  if (IsUtf8()) return c == 0 ? nullptr : const_cast<char*>(std::strrchr(text, c));
  const unsigned char want = static_cast<unsigned char>(c);
  const char* last = nullptr;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0;) {
    if (IsSjisLead(*p)) {
      if (p[1] == 0) break;
      p += 2;
    } else {
      if (*p == want) last = reinterpret_cast<const char*>(p);
      ++p;
    }
  }
  return const_cast<char*>(last);
}

int ToWide(const char* text, int length, char16_t* out, int outCount) {
  if (text == nullptr) return 0;
  if (!IsUtf8()) return platform::AnsiToWide(text, length, out, outCount);
  // A negative length counts the NUL as text: "abc" with -1 gives 4 units, the last one 0.
  const size_t n = length < 0 ? std::strlen(text) + 1 : static_cast<size_t>(length);
  std::u16string wide;
  utf8::AppendWide(text, n, &wide);
  return Deliver(wide.data(), wide.size(), out, outCount);
}

int FromWide(const char16_t* text, int length, char* out, int outCount) {
  if (text == nullptr) return 0;
  if (!IsUtf8()) return platform::WideToAnsi(text, length, out, outCount);
  size_t n = 0;
  if (length < 0) {
    while (text[n] != 0) ++n;
    ++n;
  } else {
    n = static_cast<size_t>(length);
  }
  std::string bytes;
  utf8::AppendFromWide(text, n, &bytes);
  return Deliver(bytes.data(), bytes.size(), out, outCount);
}

bool FromCodePage(unsigned codePage, const char* text, size_t length, std::string* out) {
  if (!IsUtf8()) return platform::CodePageToAnsi(codePage, text, length, out);
  // UTF-8 to UTF-8 needs no detour through UTF-16, but the text is still checked, so that invalid
  // sequences do not reach the host.
  if (codePage == kUtf8CodePage) {
    utf8::AppendValid(text, length, out);
    return true;
  }
  // Converted into a buffer of its own first, so out is untouched when the platform refuses the
  // code page.
  std::u16string wide;
  if (!platform::CodePageToWide(codePage, text, length, &wide)) return false;
  utf8::AppendFromWide(wide.data(), wide.size(), out);
  return true;
}

bool ToCodePage(unsigned codePage, const char* text, size_t length, std::string* out) {
  if (!IsUtf8()) return platform::AnsiToCodePage(codePage, text, length, out);
  if (codePage == kUtf8CodePage) {
    utf8::AppendValid(text, length, out);
    return true;
  }
  std::u16string wide;
  utf8::AppendWide(text, length, &wide);
  return platform::WideToCodePage(codePage, wide.data(), wide.size(), out);
}

void FromShiftJis(const char* text, size_t length, std::string* out) {
  if (!IsUtf8()) {
    out->append(text, length);
    return;
  }
  SjisToUtf8().Append(text, length, out);
}

void FromCp932(const char* text, size_t length, std::string* out) {
  // ASCII is the same in both modes, so such text never causes the table to be built.
  if (!utf8::HasHighByte(text, length)) {
    out->append(text, length);
    return;
  }
  if (!IsUtf8()) {
    SjisToUtf8().AppendKnown(text, length, out);
    return;
  }
  SjisToUtf8().Append(text, length, out);
}

void RepairText(const char* text, size_t length, std::string* out) {
  if (!IsUtf8()) {
    out->append(text, length);
    return;
  }
  utf8::AppendValid(text, length, out);
}

bool ToShiftJis(const char* text, size_t length, std::string* out) {
  if (!IsUtf8() || !utf8::HasHighByte(text, length)) {
    out->append(text, length);
    return true;
  }
  std::u16string wide;
  utf8::AppendWide(text, length, &wide);
  // out may already hold text with '?' of its own, so only the appended part is counted. One '?'
  // in the input and one character without a form give 2 against 1, hence false.
  const size_t start = out->size();
  platform::WideToCodePage(kShiftJisCodePage, wide.data(), wide.size(), out);
  // Each character without a form, or an invalid byte, became one more '?'.
  return CountMarks(out->data() + start, out->size() - start) == CountMarks(text, length);
}

std::string PathToUtf8(const char* path) {
  std::string out;
  if (path == nullptr) return out;
  const size_t n = std::strlen(path);
  // UTF-8 mode takes the path byte for byte, without repair, since a changed name would lead to
  // another file.
  if (IsUtf8() || !utf8::HasHighByte(path, n)) return out.assign(path, n);
  std::u16string wide;
  platform::CodePageToWide(kShiftJisCodePage, path, n, &wide);
  utf8::AppendFromWide(wide.data(), wide.size(), &out);
  return out;
}

std::string PathFromUtf8(const char* name) {
  std::string out;
  if (name == nullptr) return out;
  const size_t n = std::strlen(name);
  if (IsUtf8() || !utf8::HasHighByte(name, n)) return out.assign(name, n);
  std::u16string wide;
  utf8::AppendWide(name, n, &wide);
  platform::WideToCodePage(kShiftJisCodePage, wide.data(), wide.size(), &out);
  return out;
}

int Compare(const char* a, const char* b) {
  if (!IsUtf8()) return platform::CompareHostText(a, b);
  std::string sa, sb;
  // A character without a form may stand as '?' for ordering, so the result of ToShiftJis is not
  // looked at. Neither text may be null.
  ToShiftJis(a, std::strlen(a), &sa);
  ToShiftJis(b, std::strlen(b), &sb);
  const int order = platform::CompareJapaneseText(sa.c_str(), sb.c_str());
  // Different texts can share a Shift_JIS form, such as two characters that both became '?'; the
  // byte comparison keeps them apart, so 0 means equal bytes.
  if (order != 0) return order;
  // Byte order of UTF-8 is code point order.
  return std::strcmp(a, b);
}

bool OrderKey(const char* text, char* key) {
  // ASCII has the same Shift_JIS form, and equal keys are equal texts, so
  // the tie of UTF-8 mode never arises.
  return IsUtf8() ? platform::PlainTextOrderKey(text, key) : platform::HostTextOrderKey(text, key);
}

void Upper(char* text) {
  if (text == nullptr) return;
  // Byte-wise upper-casing would damage pairs here, as their second byte may lie in 0x61 to 0x7A,
  // the codes of a to z.
  if (!IsUtf8()) {
    platform::UpperHostText(text);
    return;
  }
  utf8::UpperInPlace(text);
}

}  // namespace host
