// BSTR, VARIANT and SAFEARRAY with the Windows layout and memory rules. On
// Windows the calls below go to OLEAUT32; on POSIX they are our own, with the
// same rules: a BSTR points at UTF-16 units behind a 32-bit byte length and
// ends in a 16-bit NUL.
#pragma once

#include <cstddef>
#include <cstdint>

namespace com {

using OLECHAR = char16_t;
using BSTR = OLECHAR*;
using VARTYPE = uint16_t;

constexpr VARTYPE VT_EMPTY = 0;
constexpr VARTYPE VT_I4 = 3;
constexpr VARTYPE VT_BSTR = 8;
constexpr VARTYPE VT_VARIANT = 12;
constexpr VARTYPE VT_ARRAY = 0x2000;

struct SAFEARRAYBOUND {
  uint32_t cElements;
  int32_t lLbound;
};

struct SAFEARRAY {
  uint16_t cDims;
  uint16_t fFeatures;
  uint32_t cbElements;
  uint32_t cLocks;
  void* pvData;
  SAFEARRAYBOUND rgsabound[1];
};

struct VARIANT {
  VARTYPE vt;
  uint16_t wReserved1, wReserved2, wReserved3;
  union {
    int32_t lVal;
    int64_t llVal;
    double dblVal;
    BSTR bstrVal;
    SAFEARRAY* parray;
    void* byref;
    struct {
      void* pvRecord;
      void* pRecInfo;
    } record;
  };
};

static_assert(offsetof(VARIANT, lVal) == 8, "VARIANT value sits at offset 8");
static_assert(sizeof(VARIANT) == (sizeof(void*) == 4 ? 16 : 24), "VARIANT size");

BSTR SysAllocString(const OLECHAR* text);
BSTR SysAllocStringLen(const OLECHAR* text, unsigned length);
BSTR SysAllocStringByteLen(const char* bytes, unsigned length);
void SysFreeString(BSTR text);
unsigned SysStringByteLen(BSTR text);
unsigned SysStringLen(BSTR text);

void VariantInit(VARIANT* value);
// Frees what the VARIANT owns (a BSTR, an array and its elements).
int32_t VariantClear(VARIANT* value);

SAFEARRAY* SafeArrayCreate(VARTYPE type, unsigned dims, SAFEARRAYBOUND* bounds);
int32_t SafeArrayAccessData(SAFEARRAY* array, void** data);
int32_t SafeArrayUnaccessData(SAFEARRAY* array);
int32_t SafeArrayGetLBound(SAFEARRAY* array, unsigned dim, int32_t* bound);
int32_t SafeArrayGetUBound(SAFEARRAY* array, unsigned dim, int32_t* bound);
int32_t SafeArrayDestroy(SAFEARRAY* array);

}  // namespace com
