/*
 * Keeps bytes in one malloc block whose content ends at length, so it may hold NUL bytes. The
 * append methods check for room, let GrowTo move the content to a larger block when needed, then
 * write the new bytes and a NUL behind them. A pointer from GetBuffer therefore holds only until
 * the storage next grows.
 */
#include "foundation/vcstr.h"

#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "platform/host_text.h"

#if VEXOR_TARGET_WIN32
// Hosts allocate VCStr themselves: the layout is fixed.
static_assert(sizeof(VCStr) == 16, "VCStr is 16 bytes on Windows");
static_assert(offsetof(VCStr, data) == 0 && offsetof(VCStr, rest) == 4, "VCStr layout");
static_assert(offsetof(VCStr, capacity) == 8 && offsetof(VCStr, length) == 12, "VCStr layout");
#elif VEXOR_TARGET_WIN64
static_assert(sizeof(VCStr) == 24, "VCStr is 24 bytes on x64 Windows");
static_assert(offsetof(VCStr, data) == 0 && offsetof(VCStr, rest) == 8, "VCStr layout");
static_assert(offsetof(VCStr, capacity) == 16 && offsetof(VCStr, length) == 20, "VCStr layout");
#endif

namespace {
const char* const kOutOfSpace = "VCStr out of space";
}

VCStr::VCStr() : data(nullptr), rest(nullptr), capacity(0), length(0) {}

VCStr::~VCStr() { std::free(data); }

VCStr& VCStr::operator=(const VCStr& other) {
  data = other.data;
  rest = other.rest;
  capacity = other.capacity;
  length = other.length;
  return *this;
}

// When the size passes INT_MAX or malloc fails, the old block is freed and the fields reset before
// the throw: the content is lost.
void VCStr::GrowTo(int64_t newCapacity) {
  char* block = newCapacity <= INT_MAX ? static_cast<char*>(std::malloc(static_cast<size_t>(newCapacity)))
                                       : nullptr;
  if (block == nullptr) {
    std::free(data);
    data = nullptr;
    rest = nullptr;
    capacity = 0;
    length = 0;
    throw kOutOfSpace;
  }
  if (length > 0) std::memcpy(block, data, static_cast<size_t>(length));
  std::free(data);
  data = block;
  capacity = static_cast<int32_t>(newCapacity);
}

void VCStr::Add(char* bytes, int n) {
  if (n < 1) return;
  // The >= keeps a byte for the NUL: at capacity 2048 and length 2040, 7 bytes fit, while 8 grow
  // the storage to 2048 + 8 + 2048 = 4104.
  if (static_cast<int64_t>(length) + n >= capacity) {
    GrowTo(static_cast<int64_t>(capacity) + n + kVCStrGrowthStep);
  }
  std::memcpy(data + length, bytes, static_cast<size_t>(n));
  length += n;
  data[length] = '\0';
}

void VCStr::AddStr(char* text) { AddStr(static_cast<const char*>(text)); }

void VCStr::AddStr(const char* text) {
  if (text == nullptr) return;
  size_t n = std::strlen(text);
  if (n > INT_MAX) throw kOutOfSpace;
  Add(const_cast<char*>(text), static_cast<int>(n));
}

void VCStr::AddByte(int c) {
  if (static_cast<int64_t>(length) + 1 >= capacity) {
    GrowTo(static_cast<int64_t>(capacity) + kVCStrGrowthStep);
  }
  data[length++] = static_cast<char>(c);
  data[length] = '\0';
}

void VCStr::Expand(int n) {
  if (n <= 0) return;
  GrowTo(static_cast<int64_t>(capacity) + n);
  // length stays as it was, so the zeroed bytes are room, not content.
  std::memset(data + length, 0, static_cast<size_t>(n));
}

void VCStr::Compact(int n) {
  if (data == nullptr || n < 0 || n >= length) return;
  // Source and target can overlap, which memcpy does not allow.
  std::memmove(data, data + n, static_cast<size_t>(length - n));
  length -= n;
  data[length] = '\0';
}

char* VCStr::Find(int ch) {
  // A current split is returned whatever ch is, until Clear ends it.
  if (rest != nullptr) return rest;
  if (data == nullptr) return nullptr;
  char* hit = host::FindChar(data, ch);
  if (hit == nullptr) return nullptr;
  *hit = '\0';
  rest = hit + 1;
  return rest;
}

void VCStr::Clear() {
  rest = nullptr;
  length = 0;
}

void VCStr::Detach() {
  data = nullptr;
  length = 0;
  capacity = 0;
}

char* VCStr::GetBuffer() { return data; }
int VCStr::GetLength() { return length; }
// One byte is held back for the NUL, so without storage this gives -1.
int VCStr::GetSize() { return capacity - 1; }
int VCStr::GetSpace() { return capacity - length - 1; }
