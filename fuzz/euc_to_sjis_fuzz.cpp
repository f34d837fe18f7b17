// EucToSjis on exactly the input bytes, against a plain byte-at-a-time
// conversion, so its eight-byte steps can never change a byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mime/japanese.h"

namespace {

// A byte of 0x80 or above with nothing after it is dropped, and 0x8E gives only the byte that
// follows: 41 8E B1 becomes 41 B1.
std::string Reference(const std::vector<char>& euc) {
  std::string out;
  for (size_t i = 0; i < euc.size();) {
    unsigned char b = static_cast<unsigned char>(euc[i]);
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    if (i + 1 >= euc.size()) break;
    if (b == 0x8E) {
      out += euc[i + 1];
    } else {
      uint16_t sjis = EucPairToSjis(static_cast<uint16_t>(b << 8 | static_cast<unsigned char>(euc[i + 1])));
      out += static_cast<char>(sjis >> 8);
      out += static_cast<char>(sjis & 0xFF);
    }
    i += 2;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<char> euc(data, data + size);
  int length = -1;
  char* sjis = EucToSjis(euc.data(), static_cast<int>(euc.size()), &length);
  if (sjis == nullptr) return 0;
  // No step gives more bytes than it takes (one for one, one for two or two for two), so length
  // cannot pass size; the initial -1 exposes a length that was never set.
  if (length < 0 || static_cast<size_t>(length) > size || sjis[length] != '\0') std::abort();
  // The explicit length makes zero bytes inside the text count in the comparison.
  if (std::string(sjis, static_cast<size_t>(length)) != Reference(euc)) std::abort();
  std::free(sjis);
  return 0;
}
