// The texts of a scripting entry point's VARIANT result: an array of BSTR
// elements, or one BSTR (the error text).
#include <string>
#include <vector>

#include "cli.h"
#include "vexor.h"

namespace cli {
namespace {

// The Windows VARIANT names its members without the union; ours through it.
#if defined(_WIN32)
VexorBstr BstrOf(const VexorVariant& v) { return v.bstrVal; }
SAFEARRAY* ArrayOf(const VexorVariant& v) { return v.parray; }
using Bound = LONG;
#else
VexorBstr BstrOf(const VexorVariant& v) { return v.value.bstrVal; }
VexorSafeArray* ArrayOf(const VexorVariant& v) { return v.value.parray; }
using Bound = int32_t;
#endif

std::u16string Units(VexorBstr text) {
  std::u16string units;
  if (text == nullptr) return units;
  for (unsigned i = 0, n = SysStringLen(text); i < n; ++i) units += static_cast<char16_t>(text[i]);
  return units;
}

}  // namespace

bool VariantTexts(VexorVariant* result, std::vector<std::u16string>* texts) {
  texts->clear();
  bool array = result->vt == (0x2000 | 12);  // VT_ARRAY | VT_VARIANT
  if (array) {
    Bound lower = 0, upper = -1;
    SafeArrayGetLBound(ArrayOf(*result), 1, &lower);
    SafeArrayGetUBound(ArrayOf(*result), 1, &upper);
    void* data = nullptr;
    SafeArrayAccessData(ArrayOf(*result), &data);
    VexorVariant* items = static_cast<VexorVariant*>(data);
    for (Bound i = 0; i <= upper - lower; ++i) texts->push_back(Units(BstrOf(items[i])));
    SafeArrayUnaccessData(ArrayOf(*result));
  } else if (result->vt == 8) {  // VT_BSTR
    texts->push_back(Units(BstrOf(*result)));
  }
  VariantClear(result);
  return array;
}

}  // namespace cli
