// The header tokenizer and the field parsers on any field text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "read/header_tokens.h"
#include "read/param_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string field(reinterpret_cast<const char*>(data), size);
  const char* text = field.c_str();  // stops at the first NUL, as fields do
  const char* end = text + std::strlen(text);
  for (bool mime : {false, true}) {
    for (int cap : {1, 2, 5, 64}) {
      std::vector<char> buf(static_cast<size_t>(cap));
      const char* p = text;
      for (;;) {
        TokenKind kind;
        const char* next = NextHeaderToken(mime, p, buf.data(), cap, kind);
        if (next < p || next > end || std::strlen(buf.data()) > static_cast<size_t>(cap - 1)) std::abort();
        if (kind == TokenKind::End || kind == TokenKind::Error) break;
        // Every other token moves on once it has room for a byte.
        if (next == p && cap >= 2) std::abort();
        if (next == p) break;
        p = next;
      }
    }
  }
  FieldNameIs(text, "Content-Type");
  ParseMimeVersion(text);
  char* type = nullptr;
  char* subtype = nullptr;
  char* encoding = nullptr;
  MimeParamList params;
  ParseContentType(text, &type, &subtype, params);
  params.Find("boundary");
  ParseTransferEncoding(text, &encoding);
  std::free(type);
  std::free(subtype);
  std::free(encoding);
  char name[kDispositionNameSize];
  DispositionFilename(text, name);
  if (std::strlen(name) >= kDispositionNameSize) std::abort();
  return 0;
}
