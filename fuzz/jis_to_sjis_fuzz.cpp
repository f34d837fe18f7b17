// JisToSjis in place in a buffer of exactly the text's size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "mime/japanese.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  char* text = static_cast<char*>(std::malloc(size + 1));
  std::memcpy(text, data, size);
  text[size] = '\0';
  size_t before = std::strlen(text);
  JisToSjis(text);
  if (std::strlen(text) > before) std::abort();  // never longer
  std::free(text);
  return 0;
}
