// NormaliseDate on any Date field: it never writes past its room.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "read/date.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<char> field(5 + size + 1 + kNormalisedDateRoom, '\0');
  std::memcpy(field.data(), "Date:", 5);
  std::memcpy(field.data() + 5, data, size);
  const size_t length = std::strlen(field.data());
  // Exactly the room the callers give: the field or kNormalisedDateRoom.
  field.resize(length + 1 > kNormalisedDateRoom ? length + 1 : kNormalisedDateRoom);
  field.shrink_to_fit();
  NormaliseDate(field.data());
  if (std::strlen(field.data()) > 41 && std::strlen(field.data()) != length) std::abort();
  return 0;
}
