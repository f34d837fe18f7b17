// What decides which saved mail files a sort selects and by what it orders
// them, taken from the header items of each file's quick listing.
#pragma once

// The sort key: compared with the start of each item ignoring case, over its
// length less one when it holds a '*'.
struct SortKey {
  const char* text = "";
  int length = 0;
};
SortKey ParseSortKey(const char* key);

// field ':' operator search-text. A field ending in '*' matches every item
// that starts with the rest; an empty field matches every item.
struct MailFilter {
  bool active = false;  // a filter without ':' is none
  const char* field = "";
  int fieldLength = 0;
  char op = 0;  // '=' or '!'; anything else selects nothing
  char* search = nullptr;  // upper-cased copy, owned
};
// False when there is no memory for the search text.
bool ParseFilter(const char* filter, MailFilter* out);
void FreeFilter(MailFilter* filter);

// "QUICK2" when the key or the filter asks for the body or file items
// (longer than 4 characters, starting "body:" or "file:"), else "QUICK1".
const char* ListingMode(const char* key, const char* filter);

// The first item before the first empty one that starts with the key, or "".
const char* FindSortValue(char** items, int count, const SortKey& key);

// Whether a header field as it stands in the file may give an item whose
// first length bytes are prefix's, ignoring case, once the quick listing
// has decoded it. Decoding changes a field only from its first '=' or
// escape on, and the rewrite of a Date field keeps its "Date:", so a field
// that differs from prefix before those can never match. Length 0 matches
// every field.
bool FieldMayStartWith(const char* field, const char* prefix, int length);

// Whether the filter selects a message with these items. Items the filter
// examines are upper-cased in place.
bool FilterSelects(char** items, int count, const MailFilter& filter);

// Whether text holds what (both upper case) starting at a character, never
// inside a Shift_JIS pair.
bool ContainsText(const char* text, const char* what);
