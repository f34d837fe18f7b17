/*
 * Collects heap strings into a fixed array of slots, and prepares header fields before they go in.
 * Everything added ends in Take, which owns the string from the call on, whether it is stored or
 * freed.
 */
#include "read/result_items.h"

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "foundation/ascii_case.h"
#include "mime/japanese.h"
#include "read/date.h"
#include "read/header_lines.h"

bool ResultItems::Take(char* text) {
  if (text == nullptr) throw std::bad_alloc();
  if (count_ >= kMaxArrayItems) {
    std::free(text);
    return false;
  }
  slots_[count_++] = text;
  return true;
}

bool ResultItems::Add(const char* text) { return Take(DuplicateArrayString(text)); }

void ResultItems::Replace(int index, char* text) {
  // Null is taken as a failed allocation; throwing before the old item is freed leaves the slot
  // intact.
  if (text == nullptr) throw std::bad_alloc();
  FreeArrayString(slots_[index]);
  slots_[index] = text;
}

void ResultItems::DropFrom(int index) {
  for (int i = index; i < count_; ++i) {
    FreeArrayString(slots_[i]);
    slots_[i] = nullptr;
  }
  // An index past the end leaves the count as it was.
  count_ = std::min(count_, index);
}

void AddHeaderItem(ResultItems& items, const char* field, bool rewriteDate) {
  std::string text = field;
  TightenFieldName(&text);
  if (rewriteDate && StartsWithNoCase(text.c_str(), "Date:")) {
    // The rewritten field may be longer than the original.
    text.resize(std::max<size_t>(text.size(), kNormalisedDateRoom), '\0');
    NormaliseDate(&text[0]);
    // Cuts the padding zeros off again.
    text.resize(std::strlen(text.c_str()));
  }
  // On null the undecoded text becomes the item.
  char* decoded = DecodeHeaderText(text.c_str());
  items.Take(decoded != nullptr ? decoded : DuplicateArrayString(text.c_str()));
}
