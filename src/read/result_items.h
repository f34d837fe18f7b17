// The items of a counted string array being filled: heap strings in the
// allocator VFreeArray releases with, never more than the array holds.
#pragma once

#include "foundation/com_values.h"

class ResultItems {
 public:
  explicit ResultItems(char** slots) : slots_(slots) {}

  // Takes a heap string (std::malloc); past the last slot it is freed, the
  // count stays and the result is false.
  bool Take(char* text);
  // Adds a copy of text.
  bool Add(const char* text);
  // Replaces item index (which must exist) by a heap string.
  void Replace(int index, char* text);
  const char* At(int index) const { return slots_[index]; }
  // Releases every item; the count becomes 0.
  void ReleaseAll() { DropFrom(0); }
  // Releases the items from index on; the count becomes index.
  void DropFrom(int index);
  int count() const { return count_; }

 private:
  char** slots_;
  int count_ = 0;
};

// Adds one header field as an item: encoded words decoded, and a Date field
// first rewritten into local time when rewriteDate is set.
void AddHeaderItem(ResultItems& items, const char* field, bool rewriteDate);
