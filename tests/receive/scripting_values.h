// The scripting results of the receive entry points as test texts, and
// argument BSTRs that live as long as the test needs them.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "foundation/com_values.h"
#include "platform/com.h"

namespace scripting_values {

inline std::string Utf16ToAscii(const com::BSTR text) {
  std::string out;
  for (const char16_t* p = reinterpret_cast<const char16_t*>(text); p != nullptr && *p != 0; ++p) {
    out += static_cast<char>(*p);
  }
  return out;
}

// The strings of an array result, or the one text of a text result
// prefixed with "text:".
inline std::vector<std::string> Strings(com::VARIANT& result) {
  std::vector<std::string> out;
  if (result.vt == com::VT_BSTR) {
    out.push_back("text:" + Utf16ToAscii(result.bstrVal));
  } else if (result.vt == (com::VT_ARRAY | com::VT_VARIANT)) {
    void* data = nullptr;
    com::SafeArrayAccessData(result.parray, &data);
    const com::VARIANT* items = static_cast<const com::VARIANT*>(data);
    for (uint32_t i = 0; i < result.parray->rgsabound[0].cElements; ++i) {
      out.push_back(Utf16ToAscii(items[i].bstrVal));
    }
    com::SafeArrayUnaccessData(result.parray);
  }
  com::VariantClear(&result);
  return out;
}

class Bstrs {
 public:
  com::BSTR* Make(const std::string& text) {
    all_.push_back(AnsiToByteBstr(text.c_str()));
    return &all_.back();
  }
  ~Bstrs() {
    for (com::BSTR b : all_) com::SysFreeString(b);
  }

 private:
  std::deque<com::BSTR> all_;  // pointers to its elements stay valid
};

}  // namespace scripting_values
