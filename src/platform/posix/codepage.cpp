// Host text is Shift_JIS (code page 932) on both targets; here iconv's CP932
// stands in for MultiByteToWideChar and WideCharToMultiByte.
#include "platform/platform.h"
#include "platform/wide_text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <memory>
#include <vector>

namespace platform {
namespace {

struct Converter {
  iconv_t cd;
  Converter(const char* to, const char* from) : cd(::iconv_open(to, from)) {}
  ~Converter() {
    if (cd != reinterpret_cast<iconv_t>(-1)) ::iconv_close(cd);
  }
};

// The converters a thread keeps. A host's exit handlers and the destructors
// of other objects may still convert (a file name) after the thread's own
// set is gone: they get a set that is never freed.
thread_local bool tConvertersGone = false;

struct ThreadConverters {
  Converter toWide{"UTF-16LE", "CP932"};
  Converter toAnsi{"CP932", "UTF-16LE"};
  unsigned page = 0;  // the code page of last
  std::unique_ptr<Converter> last;
  ~ThreadConverters() { tConvertersGone = true; }
};

ThreadConverters& Converters() {
  if (tConvertersGone) {
    thread_local ThreadConverters* late = nullptr;
    if (late == nullptr) late = new ThreadConverters;
    return *late;
  }
  thread_local ThreadConverters converters;
  return converters;
}

iconv_t Reset(const Converter& c) {
  ::iconv(c.cd, nullptr, nullptr, nullptr, nullptr);
  return c.cd;
}

iconv_t ToWide() { return Reset(Converters().toWide); }

iconv_t ToAnsi() { return Reset(Converters().toAnsi); }

// How many input bytes one unconvertible unit spans: a whole Shift_JIS
// pair, or a UTF-8 lead byte with the continuation bytes it has.
enum class Units { Wide, Sjis, Utf8, Bytes };

size_t SkipLength(Units units, const unsigned char* in, size_t left) {
  size_t skip = 1;
  if (units == Units::Wide) {
    skip = 2;
  } else if (units == Units::Sjis) {
    const unsigned char lead = in[0];
    if (left >= 2 && (lead >= 0x81 && (lead <= 0x9F || (lead >= 0xE0 && lead <= 0xFC))) && in[1] >= 0x40) {
      skip = 2;
    }
  } else if (units == Units::Utf8) {
    const unsigned char lead = in[0];
    const size_t expected = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    while (skip < expected && skip < left && (in[skip] & 0xC0) == 0x80) ++skip;
  }
  return skip < left ? skip : left;
}

// Runs one conversion into a scratch vector; an unconvertible unit becomes
// a replacement and the walk goes on, as the Windows calls do.
template <typename Out>
std::vector<Out> Convert(iconv_t cd, const char* in, size_t inBytes, Units units, Out replacement) {
  std::vector<Out> result;
  if (cd == reinterpret_cast<iconv_t>(-1)) return result;
  result.reserve(inBytes / sizeof(Out) + 16);
  // Blocks of a fixed size: a buffer the size of the whole output would be
  // cleared first for nothing. A short text (a header word) needs no more
  // than four bytes a byte and room for one escape sequence.
  std::vector<char> buffer(std::min<size_t>(65536, inBytes * 4 + 64));
  char* inp = const_cast<char*>(in);
  size_t inLeft = inBytes;
  while (inLeft > 0) {
    char* outp = buffer.data();
    size_t outLeft = buffer.size();
    size_t rc = ::iconv(cd, &inp, &inLeft, &outp, &outLeft);
    size_t made = (buffer.size() - outLeft) / sizeof(Out);
    const Out* converted = reinterpret_cast<const Out*>(buffer.data());
    result.insert(result.end(), converted, converted + made);
    if (rc == static_cast<size_t>(-1)) {
      if (errno == E2BIG) continue;
      // EILSEQ or EINVAL: replace one unit of input and go on.
      size_t skip = SkipLength(units, reinterpret_cast<const unsigned char*>(inp), inLeft);
      result.push_back(replacement);
      inp += skip;
      inLeft -= skip;
      ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  return result;
}

template <typename Out>
int Deliver(const std::vector<Out>& units, Out* out, int outCount) {
  if (out == nullptr || outCount == 0) return static_cast<int>(units.size());
  if (units.size() > static_cast<size_t>(outCount)) return 0;
  std::memcpy(out, units.data(), units.size() * sizeof(Out));
  return static_cast<int>(units.size());
}

}  // namespace

int AnsiToWide(const char* text, int length, char16_t* out, int outCount) {
  if (text == nullptr) return 0;
  size_t n = length < 0 ? std::strlen(text) + 1 : static_cast<size_t>(length);
  // iconv stops at nothing, so the NUL converts like any other unit.
  std::vector<char16_t> units = Convert<char16_t>(ToWide(), text, n, Units::Sjis, u'\u30FB');
  return Deliver(units, out, outCount);
}

int WideToAnsi(const char16_t* text, int length, char* out, int outCount) {
  if (text == nullptr) return 0;
  size_t n = 0;
  if (length < 0) {
    while (text[n] != 0) ++n;
    ++n;
  } else {
    n = static_cast<size_t>(length);
  }
  std::vector<char> bytes =
      Convert<char>(ToAnsi(), reinterpret_cast<const char*>(text), n * 2, Units::Wide, '?');
  return Deliver(bytes, out, outCount);
}

unsigned AnsiCodePage() { return 932; }

namespace {

// iconv's names for the Windows code pages the library converts.
const char* IconvName(unsigned codePage) {
  static const struct {
    unsigned codePage;
    const char* name;
  } kNames[] = {
      {65001, "UTF-8"},       {28591, "ISO-8859-1"},  {28592, "ISO-8859-2"},  {28593, "ISO-8859-3"},
      {28594, "ISO-8859-4"},  {28595, "ISO-8859-5"},  {28596, "ISO-8859-6"},  {28597, "ISO-8859-7"},
      {28598, "ISO-8859-8"},  {28599, "ISO-8859-9"},  {28603, "ISO-8859-13"}, {28605, "ISO-8859-15"},
      {1250, "CP1250"},       {1251, "CP1251"},       {1252, "CP1252"},       {1253, "CP1253"},
      {1254, "CP1254"},       {1255, "CP1255"},       {1256, "CP1256"},       {1257, "CP1257"},
      {1258, "CP1258"},       {874, "CP874"},         {932, "CP932"},         {936, "CP936"},
      {949, "CP949"},         {950, "CP950"},         {54936, "GB18030"},     {20866, "KOI8-R"},
      {21866, "KOI8-U"},
  };
  for (const auto& entry : kNames) {
    if (entry.codePage == codePage) return entry.name;
  }
  return nullptr;
}

// Shift_JIS for every 16-bit unit, from iconv's CP932, kept only where the
// unit makes the round trip: iconv also takes characters that Windows' code
// page 932 holds only as a best fit (U+00A5 YEN SIGN becomes a backslash,
// U+2014 the horizontal bar), and those must become '?' as on Windows. A
// table lookup per unit is also far faster than iconv from UTF-16.
class ShiftJisTable {
 public:
  ShiftJisTable() : codes_(65536, 0) {
    Converter toAnsi("CP932", "UTF-16LE");
    Converter back("UTF-16LE", "CP932");
    for (unsigned u = 1; u < 65536; ++u) {
      if (u >= 0xD800 && u <= 0xDFFF) continue;
      char16_t unit = static_cast<char16_t>(u);
      unsigned char bytes[8];
      char* in = reinterpret_cast<char*>(&unit);
      size_t inLeft = 2;
      char* out = reinterpret_cast<char*>(bytes);
      size_t outLeft = sizeof bytes;
      ::iconv(toAnsi.cd, nullptr, nullptr, nullptr, nullptr);
      if (::iconv(toAnsi.cd, &in, &inLeft, &out, &outLeft) == static_cast<size_t>(-1)) continue;
      const size_t length = sizeof bytes - outLeft;
      if (length < 1 || length > 2) continue;
      char16_t again[4];
      char* from = reinterpret_cast<char*>(bytes);
      size_t fromLeft = length;
      char* to = reinterpret_cast<char*>(again);
      size_t toLeft = sizeof again;
      ::iconv(back.cd, nullptr, nullptr, nullptr, nullptr);
      if (::iconv(back.cd, &from, &fromLeft, &to, &toLeft) == static_cast<size_t>(-1)) continue;
      if (toLeft != sizeof again - 2 || again[0] != unit) continue;
      codes_[u] = length == 1 ? bytes[0] : static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
    }
  }
  // Appends the Shift_JIS of the units, '?' for each that has none.
  void Append(const char16_t* units, size_t n, std::string* out) const {
    out->reserve(out->size() + 2 * n);
    for (size_t i = 0; i < n; ++i) {
      const uint16_t code = units[i] == 0 ? 0 : codes_[units[i]];
      if (code == 0) {
        *out += units[i] == 0 ? '\0' : '?';
      } else if (code < 0x100) {
        *out += static_cast<char>(code);
      } else {
        *out += static_cast<char>(code >> 8);
        *out += static_cast<char>(code & 0xFF);
      }
    }
  }

 private:
  std::vector<uint16_t> codes_;
};

// Built once: 64K round trips through iconv.
const ShiftJisTable& SjisTable() {
  // Never destroyed: file calls made by a host's exit handlers still need it.
  static const ShiftJisTable& table = *new ShiftJisTable;
  return table;
}

}  // namespace

// The converter from codePage to UTF-16, reset: the last one is kept, since
// a listing converts word after word of the same charset and opening a
// converter cost more than converting a word.
iconv_t FromCodePage(unsigned codePage, const char* name) {
  ThreadConverters& c = Converters();
  if (c.last == nullptr || c.page != codePage) {
    c.last.reset();
    c.last = std::make_unique<Converter>("UTF-16LE", name);
    c.page = codePage;
  }
  return Reset(*c.last);
}

bool CodePageToAnsi(unsigned codePage, const char* text, size_t length, std::string* out) {
  const char* name = IconvName(codePage);
  if (name == nullptr) return false;
  iconv_t toWide = FromCodePage(codePage, name);
  if (toWide == reinterpret_cast<iconv_t>(-1)) return false;
  std::vector<char16_t> wide =
      Convert<char16_t>(toWide, text, length, codePage == 65001 ? Units::Utf8 : Units::Bytes, kNoCharacter);
  if (wide.empty()) return true;
  wide.resize(FoldSurrogates(wide.data(), wide.size()));
  SjisTable().Append(wide.data(), wide.size(), out);
  return true;
}

bool CodePageToWide(unsigned codePage, const char* text, size_t length, std::u16string* out) {
  const char* name = IconvName(codePage);
  if (name == nullptr) return false;
  if (codePage == 932) {
    std::vector<char16_t> wide = Convert<char16_t>(ToWide(), text, length, Units::Sjis, kNoCharacter);
    out->append(wide.data(), wide.size());
    return true;
  }
  Converter toWide("UTF-16LE", name);
  if (toWide.cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::vector<char16_t> wide =
      Convert<char16_t>(toWide.cd, text, length, codePage == 65001 ? Units::Utf8 : Units::Bytes, kNoCharacter);
  out->append(wide.data(), wide.size());
  return true;
}

bool WideToCodePage(unsigned codePage, const char16_t* text, size_t length, std::string* out) {
  const char* name = IconvName(codePage);
  if (name == nullptr) return false;
  if (codePage == 932) {
    // The table keeps Windows' mapping: no best fit, '?' for the rest.
    std::vector<char16_t> wide(text, text + length);
    wide.resize(FoldSurrogates(wide.data(), wide.size()));
    SjisTable().Append(wide.data(), wide.size(), out);
    return true;
  }
  Converter fromWide(name, "UTF-16LE");
  if (fromWide.cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::vector<char> bytes =
      Convert<char>(fromWide.cd, reinterpret_cast<const char*>(text), length * 2, Units::Wide, '?');
  out->append(bytes.data(), bytes.size());
  return true;
}

bool AnsiToCodePage(unsigned codePage, const char* text, size_t length, std::string* out) {
  const char* name = IconvName(codePage);
  if (name == nullptr) return false;
  Converter fromWide(name, "UTF-16LE");
  if (fromWide.cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::vector<char16_t> wide = Convert<char16_t>(ToWide(), text, length, Units::Sjis, u'\u30FB');
  if (wide.empty()) return true;
  std::vector<char> bytes =
      Convert<char>(fromWide.cd, reinterpret_cast<const char*>(wide.data()), wide.size() * 2, Units::Wide, '?');
  out->append(bytes.data(), bytes.size());
  return true;
}

}  // namespace platform
