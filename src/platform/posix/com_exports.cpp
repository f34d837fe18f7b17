// Hosts on POSIX free and read the BSTR and VARIANT results through these,
// under the names a Windows host finds in OLEAUT32.
#include "platform/api.h"
#include "platform/com.h"

extern "C" {

// Gives hosts unmangled C names for the string, variant and array functions of namespace com,
// passing arguments and results straight through with no checks or state of its own. Memory rules
// are therefore those of the functions behind them: a string made here carries a hidden length
// prefix and must be released with SysFreeString, and arrays with SafeArrayDestroy.
VEXOR_API com::BSTR SysAllocStringByteLen(const char* bytes, unsigned length) {
  return com::SysAllocStringByteLen(bytes, length);
}
VEXOR_API com::BSTR SysAllocString(const com::OLECHAR* text) { return com::SysAllocString(text); }
VEXOR_API void SysFreeString(com::BSTR text) { com::SysFreeString(text); }
VEXOR_API unsigned SysStringByteLen(com::BSTR text) { return com::SysStringByteLen(text); }
VEXOR_API unsigned SysStringLen(com::BSTR text) { return com::SysStringLen(text); }
VEXOR_API void VariantInit(com::VARIANT* value) { com::VariantInit(value); }
// Frees the string or array inside; the VARIANT itself stays the caller's.
VEXOR_API int32_t VariantClear(com::VARIANT* value) { return com::VariantClear(value); }
VEXOR_API int32_t SafeArrayGetLBound(com::SAFEARRAY* a, unsigned dim, int32_t* bound) {
  return com::SafeArrayGetLBound(a, dim, bound);
}
VEXOR_API int32_t SafeArrayGetUBound(com::SAFEARRAY* a, unsigned dim, int32_t* bound) {
  return com::SafeArrayGetUBound(a, dim, bound);
}
VEXOR_API int32_t SafeArrayAccessData(com::SAFEARRAY* a, void** data) {
  return com::SafeArrayAccessData(a, data);
}
VEXOR_API int32_t SafeArrayUnaccessData(com::SAFEARRAY* a) { return com::SafeArrayUnaccessData(a); }
VEXOR_API int32_t SafeArrayDestroy(com::SAFEARRAY* a) { return com::SafeArrayDestroy(a); }

}  // extern "C"
