/*
 * Converts between the library's narrow host text and the BSTR, VARIANT and SAFEARRAY values
 * exchanged with COM hosts. BstrText keeps a narrow working copy of a caller's field: TakeFrom
 * fills it from narrow bytes and makes the field wide, and CopyBack fills it from wide text and
 * can make the field narrow again.
 */
#include "foundation/com_values.h"

#include "platform/host_text.h"
#include <cstdlib>
#include <cstring>


char* DuplicateArrayString(const char* text) {
  if (text == nullptr) text = "";
  size_t n = std::strlen(text) + 1;
  char* copy = static_cast<char*>(std::malloc(n));
  if (copy != nullptr) std::memcpy(copy, text, n);
  return copy;
}

void FreeArrayString(char* text) { std::free(text); }

// Frees the strings but not the list, and leaves count and pointers as they were, so a filled list
// may be passed only once. A count out of range is returned with nothing freed.
extern "C" VEXOR_API int VEXOR_CDECL VFreeArray(int* array) {
  if (array == nullptr) return 0;
  StringArray* list = reinterpret_cast<StringArray*>(array);
  int count = list->count;
  if (count < 0 || count > kMaxArrayItems) return count;
  for (int i = 0; i < count; ++i) FreeArrayString(list->items[i]);
  return count;
}

com::BSTR AnsiToByteBstr(const char* text) {
  if (text == nullptr) text = "";
  return com::SysAllocStringByteLen(text, static_cast<unsigned>(std::strlen(text)));
}

com::BSTR AnsiToWideBstr(const char* text) {
  if (text == nullptr) text = "";
  int length = static_cast<int>(std::strlen(text));
  // Host text never takes more UTF-16 units than bytes.
  char16_t* buffer = static_cast<char16_t*>(std::malloc(2 * (static_cast<size_t>(length) + 1)));
  if (buffer == nullptr) return nullptr;
  buffer[0] = 0;
  // A failed conversion yields an empty BSTR; a null result means an allocation failed.
  if (host::ToWide(text, -1, buffer, length + 1) == 0) buffer[0] = 0;
  com::BSTR result = com::SysAllocString(buffer);
  std::free(buffer);
  return result;
}

void SetWideBstr(const char* text, com::BSTR* field) {
  if (field == nullptr) return;
  // The old value goes first, so text must not point into it, and the field stays null if a later
  // step fails.
  com::SysFreeString(*field);
  *field = nullptr;
  if (text == nullptr) text = "";
  int n = host::ToWide(text, -1, nullptr, 0);
  if (n <= 0) return;
  // n includes the NUL, while SysAllocStringLen adds room for its own: "abc" gives n = 4 and a
  // length of 3.
  com::BSTR wide = com::SysAllocStringLen(nullptr, static_cast<unsigned>(n - 1));
  if (wide == nullptr) return;
  host::ToWide(text, -1, wide, n);
  *field = wide;
}

com::VARIANT MakeStringArrayResult(int count, char** strings) {
  if (count < 0) count = 0;
  com::SAFEARRAYBOUND bound{static_cast<uint32_t>(count), 0};
  com::SAFEARRAY* array = com::SafeArrayCreate(com::VT_VARIANT, 1, &bound);
  // On failure the result is a plain string instead of an array, so callers must look at vt.
  if (array == nullptr) return MakeTextResult("Can't Create Safearray");
  void* data = nullptr;
  com::SafeArrayAccessData(array, &data);
  com::VARIANT* items = static_cast<com::VARIANT*>(data);
  for (int i = 0; i < count; ++i) {
    com::VariantInit(&items[i]);
    items[i].vt = com::VT_BSTR;
    items[i].bstrVal = AnsiToWideBstr(strings[i]);
  }
  com::SafeArrayUnaccessData(array);
  com::VARIANT result;
  com::VariantInit(&result);
  result.vt = com::VT_ARRAY | com::VT_VARIANT;
  result.parray = array;
  return result;
}

com::VARIANT MakeTextResult(const char* text) {
  com::VARIANT result;
  com::VariantInit(&result);
  result.vt = com::VT_BSTR;
  result.bstrVal = AnsiToWideBstr(text);
  return result;
}

BstrText::~BstrText() { std::free(data); }

void BstrText::TakeFrom(com::BSTR* field) {
  std::free(data);
  data = nullptr;
  if (field == nullptr) return;
  unsigned bytes = com::SysStringByteLen(*field);
  data = static_cast<char*>(std::malloc(2 * static_cast<size_t>(bytes) + 3));
  if (data == nullptr) return;
  if (bytes > 0) std::memcpy(data, *field, bytes);
  // Two NULs end the copy whether it is read as bytes or as 16-bit units.
  data[bytes] = data[bytes + 1] = '\0';
  SetWideBstr(data, field);
}

void BstrText::CopyBack(com::BSTR* field, int replace) {
  std::free(data);
  data = nullptr;
  unsigned bytes = field ? com::SysStringByteLen(*field) : 0;
  // Each UTF-16 unit (two bytes) takes at most kBytesPerWideUnit host bytes.
  const size_t room = static_cast<size_t>(bytes) / 2 * host::kBytesPerWideUnit + 1;
  data = static_cast<char*>(std::malloc(room + 2));
  if (data == nullptr) return;
  data[0] = '\0';
  // An empty or null field leaves data as an empty string and is itself untouched, even with
  // replace set.
  if (bytes == 0) return;
  int made = host::FromWide(*field, -1, data, static_cast<int>(room));
  data[made > 0 ? made : 0] = '\0';
  if (replace) {
    com::SysFreeString(*field);
    *field = com::SysAllocStringByteLen(data, static_cast<unsigned>(std::strlen(data)));
  }
}
