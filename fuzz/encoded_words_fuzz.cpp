// DecodeEncodedWords on any header text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "mime/japanese.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  char* text = static_cast<char*>(std::malloc(size + 1));
  std::memcpy(text, data, size);
  text[size] = '\0';
  char* decoded = DecodeEncodedWords(text);
  if (decoded != nullptr) {
    if (decoded[0] == '\0') std::abort();  // nothing decoded gives null
    // Only converted words grow: one byte of a charset gives at most one
    // Shift_JIS pair.
    if (std::strlen(decoded) > 2 * std::strlen(text)) std::abort();
    std::free(decoded);
  }
  std::free(text);
  return 0;
}
