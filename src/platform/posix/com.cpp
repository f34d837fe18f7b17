// Our own BSTR, VARIANT and SAFEARRAY, to the Windows memory rules: a BSTR is
// a 32-bit byte length, the UTF-16 units, then a 16-bit NUL.
#include "platform/com.h"

#include <cstdlib>
#include <cstring>

namespace com {
namespace {

// Strings, variants and one-dimensional arrays live on the C heap here, and ownership nests: an
// array owns its variants, and a variant owns the string or array in it. A string is handed out as
// a pointer past its length prefix, so it must go back through SysFreeString, not plain free.
// VariantClear and SafeArrayDestroy call each other, so releasing the outermost value releases
// what it holds at every depth.
constexpr uint16_t kFeatureVariant = 0x0800;
constexpr uint16_t kFeatureHaveVarType = 0x0080;
constexpr int32_t kOk = 0;
constexpr int32_t kInvalidArg = static_cast<int32_t>(0x80070057);

// The length counts bytes without the NUL: two UTF-16 units store 4 and take a block of 4 + 4 + 3
// = 11 bytes. With null bytes the text is zeroed, for a caller that fills it in later.
BSTR AllocBytes(const void* bytes, unsigned length) {
  // Length prefix, the bytes, then room for a 16-bit NUL (and one more byte
  // so an odd length still ends on a whole NUL unit).
  char* block = static_cast<char*>(std::malloc(sizeof(uint32_t) + length + 3));
  if (block == nullptr) return nullptr;
  std::memcpy(block, &length, sizeof length);
  char* text = block + sizeof(uint32_t);
  if (bytes != nullptr) {
    std::memcpy(text, bytes, length);
  } else {
    std::memset(text, 0, length);
  }
  text[length] = text[length + 1] = text[length + 2] = 0;
  return reinterpret_cast<BSTR>(text);
}

}  // namespace

BSTR SysAllocString(const OLECHAR* text) {
  if (text == nullptr) return nullptr;
  unsigned n = 0;
  while (text[n] != 0) ++n;
  return SysAllocStringLen(text, n);
}

BSTR SysAllocStringLen(const OLECHAR* text, unsigned length) {
  return AllocBytes(text, length * 2);
}

BSTR SysAllocStringByteLen(const char* bytes, unsigned length) {
  return AllocBytes(bytes, length);
}

void SysFreeString(BSTR text) {
  if (text != nullptr) std::free(reinterpret_cast<char*>(text) - sizeof(uint32_t));
}

unsigned SysStringByteLen(BSTR text) {
  if (text == nullptr) return 0;
  uint32_t length;
  std::memcpy(&length, reinterpret_cast<char*>(text) - sizeof(uint32_t), sizeof length);
  return length;
}

// Rounds down: a string made from 5 bytes has 2 units.
unsigned SysStringLen(BSTR text) { return SysStringByteLen(text) / 2; }

void VariantInit(VARIANT* value) { std::memset(value, 0, sizeof *value); }

// The zeroed value has neither the string tag nor the array flag, so clearing it again frees
// nothing.
int32_t VariantClear(VARIANT* value) {
  if (value == nullptr) return kInvalidArg;
  if (value->vt == VT_BSTR) {
    SysFreeString(value->bstrVal);
  } else if ((value->vt & VT_ARRAY) != 0) {
    SafeArrayDestroy(value->parray);
  }
  VariantInit(value);
  return kOk;
}

SAFEARRAY* SafeArrayCreate(VARTYPE type, unsigned dims, SAFEARRAYBOUND* bounds) {
  // Only what the library makes: one dimension of VARIANT elements.
  if (type != VT_VARIANT || dims != 1 || bounds == nullptr) return nullptr;
  SAFEARRAY* array = static_cast<SAFEARRAY*>(std::calloc(1, sizeof(SAFEARRAY)));
  if (array == nullptr) return nullptr;
  array->cDims = 1;
  array->fFeatures = kFeatureVariant | kFeatureHaveVarType;
  array->cbElements = sizeof(VARIANT);
  array->rgsabound[0] = bounds[0];
  // Zeroed elements let SafeArrayDestroy clear ones that were never filled. An empty array still
  // asks for one element, because calloc of zero may return null, which would pass for a failure
  // below.
  array->pvData = std::calloc(bounds[0].cElements ? bounds[0].cElements : 1, sizeof(VARIANT));
  if (array->pvData == nullptr) {
    std::free(array);
    return nullptr;
  }
  return array;
}

int32_t SafeArrayAccessData(SAFEARRAY* array, void** data) {
  if (array == nullptr || data == nullptr) return kInvalidArg;
  // Each successful access needs one SafeArrayUnaccessData, which refuses a call when the count is
  // already zero.
  ++array->cLocks;
  *data = array->pvData;
  return kOk;
}

int32_t SafeArrayUnaccessData(SAFEARRAY* array) {
  if (array == nullptr || array->cLocks == 0) return kInvalidArg;
  --array->cLocks;
  return kOk;
}

int32_t SafeArrayGetLBound(SAFEARRAY* array, unsigned dim, int32_t* bound) {
  if (array == nullptr || dim != 1 || bound == nullptr) return kInvalidArg;
  *bound = array->rgsabound[0].lLbound;
  return kOk;
}

// The upper bound is inclusive: lower bound 0 with 3 elements gives 2, and with none gives -1, so
// a loop up to it runs zero times.
int32_t SafeArrayGetUBound(SAFEARRAY* array, unsigned dim, int32_t* bound) {
  if (array == nullptr || dim != 1 || bound == nullptr) return kInvalidArg;
  *bound = array->rgsabound[0].lLbound + static_cast<int32_t>(array->rgsabound[0].cElements) - 1;
  return kOk;
}

int32_t SafeArrayDestroy(SAFEARRAY* array) {
  if (array == nullptr) return kOk;
  VARIANT* items = static_cast<VARIANT*>(array->pvData);
  // Elements go first, while the pointers they hold can still be read.
  for (uint32_t i = 0; i < array->rgsabound[0].cElements; ++i) VariantClear(&items[i]);
  std::free(array->pvData);
  std::free(array);
  return kOk;
}

}  // namespace com
