// Strings and lists handed to and from hosts: the counted string array of the
// plain entry points, and the BSTR and VARIANT forms of the scripting ones.
// Argument BSTRs and single-string results hold ANSI bytes; strings inside a
// VARIANT array hold UTF-16 text.
#pragma once

#include <cstdint>

#include "platform/api.h"
#include "platform/com.h"

// What a plain entry point fills: a count and up to 256 library-allocated
// strings, released with VFreeArray.
constexpr int kMaxArrayItems = 256;
struct StringArray {
  int32_t count;
  char* items[kMaxArrayItems];
};

// A copy of text in the allocator VFreeArray releases with.
char* DuplicateArrayString(const char* text);
void FreeArrayString(char* text);

extern "C" {
// Releases items 0..count-1 and returns count; a count outside 0..256 is
// returned untouched and nothing is released.
VEXOR_API int VEXOR_CDECL VFreeArray(int* array);
}

// The ANSI bytes of an argument BSTR passed by reference; "" for none.
inline const char* BstrBytes(const com::BSTR* field) {
  return field != nullptr && *field != nullptr ? reinterpret_cast<const char*>(*field) : "";
}
// A byte-length BSTR holding the text's bytes (no terminator counted).
com::BSTR AnsiToByteBstr(const char* text);
// A UTF-16 BSTR converted from ANSI; text that does not convert is empty.
com::BSTR AnsiToWideBstr(const char* text);
// Frees *field and stores the UTF-16 form of text in it.
void SetWideBstr(const char* text, com::BSTR* field);
// VT_ARRAY|VT_VARIANT of VT_BSTR elements, lower bound 0; or the VT_BSTR
// error form "Can't Create Safearray". The caller still frees its strings.
com::VARIANT MakeStringArrayResult(int count, char** strings);
// A VT_BSTR VARIANT holding AnsiToWideBstr(text).
com::VARIANT MakeTextResult(const char* text);

// One string field of a record shared with a host callback: keeps its ANSI
// text while the field holds UTF-16 for the callback.
class BstrText {
 public:
  BstrText() = default;
  ~BstrText();
  // Keeps an ANSI copy of the field and turns the field into UTF-16.
  void TakeFrom(com::BSTR* field);
  // Converts the field's UTF-16 text into data; with replace non-zero the
  // field becomes a byte-length ANSI string again.
  void CopyBack(com::BSTR* field, int replace);
  const char* text() const { return data ? data : ""; }

  char* data = nullptr;

  BstrText(const BstrText&) = delete;
  BstrText& operator=(const BstrText&) = delete;
};
