// VCStr: the library's growable byte buffer, also exported to host programs.
// The four fields and their order are part of the binary interface: a host
// allocates the object itself.
#pragma once

#include <cstdint>

#include "platform/api.h"

class VEXOR_API VCStr {
 public:
  VCStr();
  ~VCStr();
  VCStr& operator=(const VCStr& other);

  // Appends n bytes (nothing when n < 1) and keeps a NUL behind the content.
  void Add(char* bytes, int n);
  void AddStr(char* text);
  void AddStr(const char* text);
  // Appends the low 8 bits of c; NUL bytes count in the length.
  void AddByte(int c);
  // Grows the storage by exactly n bytes and zeroes them behind the content.
  void Expand(int n);
  // Drops the first n content bytes when 0 <= n < length.
  void Compact(int n);
  // Splits the content once at the first ch outside Shift_JIS pairs and
  // returns the text after it; while a split is current returns it again.
  char* Find(int ch);
  // Forgets the content and the split; keeps (and does not touch) the storage.
  void Clear();
  // Forgets the storage without freeing it: the caller has taken it.
  void Detach();
  char* GetBuffer();
  int GetLength();
  int GetSize();
  int GetSpace();

  char* data;
  char* rest;
  int32_t capacity;
  int32_t length;

 private:
  void GrowTo(int64_t newCapacity);
};

// Every growth adds this much room beyond what the append needs.
constexpr int kVCStrGrowthStep = 2048;
