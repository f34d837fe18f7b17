/*
 * Picks the header item a mail is sorted by and decides whether a filter keeps the mail.
 * ParseSortKey and ParseFilter turn the caller's text into a name prefix with a length;
 * FindSortValue and FilterSelects then walk a mail's items with it, up to count or the first null
 * or empty item. Both parsed forms point into the caller's text, which must outlive them; the
 * filter's search text is allocated and released by FreeFilter.
 */
#include "sort/selection.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "foundation/ascii_case.h"
#include "platform/host_text.h"

namespace {

bool AsksForBodyOrFiles(const char* text) {
  return std::strlen(text) > 4 && (StartsWithNoCase(text, "body:") || StartsWithNoCase(text, "file:"));
}

}  // namespace

SortKey ParseSortKey(const char* key) {
  SortKey result;
  if (key == nullptr) return result;
  result.text = key;
  result.length = static_cast<int>(std::strlen(key));
  // "Date:*" gets length 5, which leaves the star out of the comparison.
  if (std::strchr(key, '*') != nullptr) --result.length;
  return result;
}

bool ParseFilter(const char* filter, MailFilter* out) {
  *out = MailFilter();
  if (filter == nullptr) return true;
  const char* colon = std::strchr(filter, ':');
  if (colon == nullptr) return true;
  out->active = true;
  out->field = filter;
  // The name with its colon; without the "*:" of a prefix; nothing when it
  // is empty, so that every item counts.
  out->fieldLength = colon == filter ? 0 : static_cast<int>(colon - filter) + 1;
  // "from*:=bob" has its colon at 5, so 6 - 2 = 4 compares just "from"; op is '=' and search
  // becomes "BOB".
  if (colon > filter && colon[-1] == '*') out->fieldLength -= 2;
  out->op = colon[1];
  const char* search = colon[1] != '\0' ? colon + 2 : colon + 1;
  size_t size = std::strlen(search) + 1;
  out->search = static_cast<char*>(std::malloc(size));
  if (out->search == nullptr) return false;
  std::memcpy(out->search, search, size);
  host::Upper(out->search);
  return true;
}

void FreeFilter(MailFilter* filter) {
  std::free(filter->search);
  filter->search = nullptr;
}

const char* ListingMode(const char* key, const char* filter) {
  bool both = (key != nullptr && AsksForBodyOrFiles(key)) || (filter != nullptr && AsksForBodyOrFiles(filter));
  return both ? "QUICK2" : "QUICK1";
}

const char* FindSortValue(char** items, int count, const SortKey& key) {
  if (key.length <= 0) return "";
  for (int i = 0; i < count && items[i] != nullptr && items[i][0] != '\0'; ++i) {
    if (StartsWithNoCaseN(items[i], key.text, static_cast<size_t>(key.length))) return items[i];
  }
  return "";
}

bool FieldMayStartWith(const char* field, const char* prefix, int length) {
  if (length <= 0) return true;
  // Text from '=' or ESC on may be encoded and read differently once decoded, so only what stands
  // before it is compared; true means the field cannot be ruled out.
  size_t kept = std::strcspn(field, "=\x1b");
  if (StartsWithNoCase(field, "Date:")) kept = std::min<size_t>(kept, 5);
  return StartsWithNoCaseN(field, prefix, std::min(kept, static_cast<size_t>(length)));
}

bool ContainsText(const char* text, const char* what) {
  size_t n = std::strlen(what);
  // A double-byte character is stepped over whole, so no match starts at its second byte; the p[1]
  // test keeps the step from passing the terminator.
  for (const char* p = text;; p += host::IsLeadByte(*p) && p[1] != '\0' ? 2 : 1) {
    if (std::strncmp(p, what, n) == 0) return true;
    if (*p == '\0') return false;
  }
}

bool FilterSelects(char** items, int count, const MailFilter& filter) {
  if (!filter.active) return true;
  bool found = false;
  for (int i = 0; i < count && items[i] != nullptr && items[i][0] != '\0'; ++i) {
    char* item = items[i];
    if (!StartsWithNoCaseN(item, filter.field, static_cast<size_t>(filter.fieldLength))) continue;
    found = true;
    // The search text is in upper case already, so the item is converted to match, in place: the
    // caller's items stay changed.
    host::Upper(item);
    bool contains = ContainsText(item + filter.fieldLength, filter.search);
    if (filter.op == '=' && contains) return true;
    if (filter.op == '!' && !contains) return true;
  }
  // '!' also selects a mail that lacks the field; where the field occurs more than once, one item
  // without the text was enough above.
  return filter.op == '!' && !found;
}
