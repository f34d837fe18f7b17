// EucToSjis on exactly the input bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "mime/japanese.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<char> euc(data, data + size);
  int length = -1;
  char* sjis = EucToSjis(euc.data(), static_cast<int>(euc.size()), &length);
  if (sjis == nullptr) return 0;
  if (length < 0 || static_cast<size_t>(length) > size || sjis[length] != '\0') std::abort();
  std::free(sjis);
  return 0;
}
