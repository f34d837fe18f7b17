/* Vexor: mail and file-transfer engine. The public C interface for host
 * programs, usable from C and C++ on 32-bit Windows (Vexor.dll) and on Linux
 * (libvexor.so). Host text is Shift_JIS on both. Strings the library hands
 * back are released through the library (VFreeArray, SysFreeString,
 * VariantClear), never with the host's own allocator. */
#ifndef VEXOR_H
#define VEXOR_H

#include <stdint.h>

#if defined(_WIN32)
#include <windows.h>
#include <oleauto.h>
#define VEXOR_IMPORT __declspec(dllimport)
#define VEXOR_PLAIN __cdecl
#define VEXOR_SCRIPT __stdcall
typedef BSTR VexorBstr;
typedef VARIANT VexorVariant;
#else
#define VEXOR_IMPORT
#define VEXOR_PLAIN
#define VEXOR_SCRIPT
#ifdef __cplusplus
typedef char16_t VexorOleChar;
#else
typedef uint16_t VexorOleChar;
#endif
/* A BSTR: UTF-16 units behind a 32-bit byte length, ending in a 16-bit NUL. */
typedef VexorOleChar* VexorBstr;
/* The VARIANT of 64-bit Windows: vt at 0, the value at 8, 24 bytes. */
typedef struct VexorVariant {
  uint16_t vt;
  uint16_t reserved1, reserved2, reserved3;
  union {
    int32_t lVal;
    VexorBstr bstrVal;
    struct VexorSafeArray* parray;
    struct { void* record; void* recordInfo; } record;
  } value;
} VexorVariant;
typedef struct VexorSafeArrayBound { uint32_t cElements; int32_t lLbound; } VexorSafeArrayBound;
typedef struct VexorSafeArray {
  uint16_t cDims;
  uint16_t fFeatures;
  uint32_t cbElements;
  uint32_t cLocks;
  void* pvData;
  VexorSafeArrayBound rgsabound[1];
} VexorSafeArray;
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The counted string array the plain entry points fill: count strings at
 * items[0..count-1], released with VFreeArray. Zero it before the call. */
typedef struct VexorStringArray {
  int32_t count;
  char* items[256];
} VexorStringArray;

/* Releases items 0..count-1 of a counted string array and returns count; a
 * count outside 0..256 is returned and nothing is released. */
VEXOR_IMPORT int VEXOR_PLAIN VFreeArray(int* array);

/* The version text "VEXOR.DLL = Dec 17 2000", owned by the library. */
VEXOR_IMPORT const char* VEXOR_PLAIN VexorVersion(void);

/* Hangs up the active dial-up connections; returns the outcome text as a
 * byte-length BSTR the caller frees with SysFreeString. */
VEXOR_IMPORT VexorBstr VEXOR_SCRIPT DialHangUp(void);

#if !defined(_WIN32)
/* On Linux the library itself provides the BSTR and VARIANT calls a Windows
 * host finds in OLEAUT32, with the same rules. */
VEXOR_IMPORT void SysFreeString(VexorBstr text);
VEXOR_IMPORT unsigned SysStringByteLen(VexorBstr text);
VEXOR_IMPORT unsigned SysStringLen(VexorBstr text);
VEXOR_IMPORT VexorBstr SysAllocStringByteLen(const char* bytes, unsigned length);
VEXOR_IMPORT VexorBstr SysAllocString(const VexorOleChar* text);
VEXOR_IMPORT void VariantInit(VexorVariant* value);
VEXOR_IMPORT int32_t VariantClear(VexorVariant* value);
VEXOR_IMPORT int32_t SafeArrayGetLBound(VexorSafeArray* array, unsigned dim, int32_t* bound);
VEXOR_IMPORT int32_t SafeArrayGetUBound(VexorSafeArray* array, unsigned dim, int32_t* bound);
VEXOR_IMPORT int32_t SafeArrayAccessData(VexorSafeArray* array, void** data);
VEXOR_IMPORT int32_t SafeArrayUnaccessData(VexorSafeArray* array);
VEXOR_IMPORT int32_t SafeArrayDestroy(VexorSafeArray* array);
#endif

#ifdef __cplusplus
}
#endif

#endif /* VEXOR_H */
