// Base64Decoder::Decode over pieces of the input, one decoder for all, into
// buffers of exactly the size given, so any write past outSize is caught.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "mime/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Base64Decoder decoder;
  size_t at = 0;
  while (at + 2 <= size) {
    size_t piece = data[at] % 97;
    int outSize = data[at + 1] % 80;
    at += 2;
    if (piece > size - at) piece = size - at;
    std::vector<char> out(static_cast<size_t>(outSize));
    int n = decoder.Decode(reinterpret_cast<const char*>(data + at), static_cast<int>(piece), out.data(), outSize);
    if (n < -1 || n >= outSize + (outSize == 0 ? 1 : 0)) std::abort();
    if (n >= 0 && out[static_cast<size_t>(n)] != '\0') std::abort();
    // No more than three bytes for every four characters, and the leftover
    // of an earlier call.
    if (n > static_cast<int>((piece + 3) / 4 * 3)) std::abort();
    at += piece;
  }
  return 0;
}
