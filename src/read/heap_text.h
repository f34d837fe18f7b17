// Heap copies of texts for the part tree and the parameter list, freed with
// std::free.
#pragma once

#include <cstdlib>
#include <cstring>
#include <new>

inline char* CopyText(const char* text) {
  size_t n = std::strlen(text) + 1;
  char* copy = static_cast<char*>(std::malloc(n));
  if (copy == nullptr) throw std::bad_alloc();
  std::memcpy(copy, text, n);
  return copy;
}

// Frees *slot and stores a copy of text in it.
inline void ReplaceText(char** slot, const char* text) {
  char* copy = CopyText(text);
  std::free(*slot);
  *slot = copy;
}
