// The COM value calls go straight to OLEAUT32; our types share its layout.
#include "platform/com.h"

#include <windows.h>
#include <oleauto.h>

// The wrappers below cast pointers between these types without converting anything, so a size
// mismatch would let the system read or write beyond our values. It stops the build instead.
static_assert(sizeof(com::VARIANT) == sizeof(::VARIANT), "VARIANT layout");
static_assert(sizeof(com::SAFEARRAY) == sizeof(::SAFEARRAY), "SAFEARRAY layout");
static_assert(sizeof(com::OLECHAR) == sizeof(::OLECHAR), "OLECHAR size");

namespace com {
namespace {
// Only the pointer's type changes. A string from Ours is still the system's allocation, to be
// released with SysFreeString.
inline ::BSTR Native(BSTR s) { return reinterpret_cast<::BSTR>(s); }
inline BSTR Ours(::BSTR s) { return reinterpret_cast<BSTR>(s); }
inline ::SAFEARRAY* Native(SAFEARRAY* a) { return reinterpret_cast<::SAFEARRAY*>(a); }
}  // namespace

BSTR SysAllocString(const OLECHAR* text) {
  return Ours(::SysAllocString(reinterpret_cast<const ::OLECHAR*>(text)));
}
BSTR SysAllocStringLen(const OLECHAR* text, unsigned length) {
  return Ours(::SysAllocStringLen(reinterpret_cast<const ::OLECHAR*>(text), length));
}
// The length here counts bytes, where SysAllocStringLen counts 16-bit units: 6 here takes the same
// room as 3 there.
BSTR SysAllocStringByteLen(const char* bytes, unsigned length) {
  return Ours(::SysAllocStringByteLen(bytes, length));
}
// The leading :: matters in all these wrappers: without it the name would find the function of the
// same name in com.
void SysFreeString(BSTR text) { ::SysFreeString(Native(text)); }
unsigned SysStringByteLen(BSTR text) { return ::SysStringByteLen(Native(text)); }
unsigned SysStringLen(BSTR text) { return ::SysStringLen(Native(text)); }
void VariantInit(VARIANT* value) { ::VariantInit(reinterpret_cast<::VARIANT*>(value)); }
int32_t VariantClear(VARIANT* value) { return ::VariantClear(reinterpret_cast<::VARIANT*>(value)); }
SAFEARRAY* SafeArrayCreate(VARTYPE type, unsigned dims, SAFEARRAYBOUND* bounds) {
  return reinterpret_cast<SAFEARRAY*>(
      ::SafeArrayCreate(type, dims, reinterpret_cast<::SAFEARRAYBOUND*>(bounds)));
}
// A successful call locks the array until SafeArrayUnaccessData, and SafeArrayDestroy fails on a
// locked array.
int32_t SafeArrayAccessData(SAFEARRAY* array, void** data) {
  return ::SafeArrayAccessData(Native(array), data);
}
int32_t SafeArrayUnaccessData(SAFEARRAY* array) { return ::SafeArrayUnaccessData(Native(array)); }
int32_t SafeArrayGetLBound(SAFEARRAY* array, unsigned dim, int32_t* bound) {
  // LONG is a distinct type from int32_t, so the bound passes through a local.
  LONG b = 0;
  HRESULT hr = ::SafeArrayGetLBound(Native(array), dim, &b);
  *bound = b;
  return hr;
}
// The upper bound is inclusive: bounds 0 and 4 mean five elements.
int32_t SafeArrayGetUBound(SAFEARRAY* array, unsigned dim, int32_t* bound) {
  LONG b = 0;
  HRESULT hr = ::SafeArrayGetUBound(Native(array), dim, &b);
  *bound = b;
  return hr;
}
int32_t SafeArrayDestroy(SAFEARRAY* array) { return ::SafeArrayDestroy(Native(array)); }

}  // namespace com
