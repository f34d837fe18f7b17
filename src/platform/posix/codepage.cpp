// Host text is Shift_JIS (code page 932) on both targets; here iconv's CP932
// stands in for MultiByteToWideChar and WideCharToMultiByte.
#include "platform/platform.h"

#include <cerrno>
#include <cstring>
#include <iconv.h>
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

iconv_t ToWide() {
  thread_local Converter c("UTF-16LE", "CP932");
  ::iconv(c.cd, nullptr, nullptr, nullptr, nullptr);
  return c.cd;
}

iconv_t ToAnsi() {
  thread_local Converter c("CP932", "UTF-16LE");
  ::iconv(c.cd, nullptr, nullptr, nullptr, nullptr);
  return c.cd;
}

// Runs one conversion into a scratch vector; an unconvertible unit becomes a
// replacement and the walk goes on, as the Windows calls do without flags.
template <typename Out>
std::vector<Out> Convert(iconv_t cd, const char* in, size_t inBytes, size_t unitBytes,
                         Out replacement) {
  std::vector<Out> result;
  if (cd == reinterpret_cast<iconv_t>(-1)) return result;
  std::vector<char> buffer(inBytes * 4 + 16);
  char* inp = const_cast<char*>(in);
  size_t inLeft = inBytes;
  while (inLeft > 0) {
    char* outp = buffer.data();
    size_t outLeft = buffer.size();
    size_t rc = ::iconv(cd, &inp, &inLeft, &outp, &outLeft);
    size_t made = (buffer.size() - outLeft) / sizeof(Out);
    const Out* units = reinterpret_cast<const Out*>(buffer.data());
    result.insert(result.end(), units, units + made);
    if (rc == static_cast<size_t>(-1)) {
      if (errno == E2BIG) continue;
      // EILSEQ or EINVAL: replace one unit of input and go on.
      size_t skip = inLeft < unitBytes ? inLeft : unitBytes;
      if (unitBytes == 1 && inLeft >= 2 && (static_cast<unsigned char>(*inp) >= 0x81)) {
        unsigned char lead = static_cast<unsigned char>(*inp);
        if ((lead <= 0x9F || (lead >= 0xE0 && lead <= 0xFC)) &&
            static_cast<unsigned char>(inp[1]) >= 0x40) {
          skip = 2;
        }
      }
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
  std::vector<char16_t> units = Convert<char16_t>(ToWide(), text, n, 1, u'\u30FB');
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
  std::vector<char> bytes = Convert<char>(ToAnsi(), reinterpret_cast<const char*>(text),
                                          n * 2, 2, '?');
  return Deliver(bytes, out, outCount);
}

unsigned AnsiCodePage() { return 932; }

}  // namespace platform
