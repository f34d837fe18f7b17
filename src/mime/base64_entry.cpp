#include "mime/base64_entry.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/com_values.h"
#include "foundation/vcstr.h"
#include "mime/base64.h"
#include "mime/japanese.h"
#include "platform/host_text.h"

namespace {

const char kWordPrefix[] = "=?ISO-2022-JP?B?";
const char kUtf8Prefix[] = "=?UTF-8?B?";
const char kWordSuffix[] = "?=";
constexpr int kPrefixLength = sizeof kWordPrefix - 1;
constexpr int kSuffixLength = sizeof kWordSuffix - 1;
// The empty word and its NUL: the least out that mode 2 can fill.
constexpr int kEmptyWordSize = kPrefixLength + kSuffixLength + 1;

// One encoded word of host text into out (outSize bytes, at least
// kEmptyWordSize): ISO-2022-JP, or UTF-8 for text it cannot carry. When the
// Base64 part does not fit, the word is empty.
int EncodedWord(const char* text, char* out, int outSize) {
  VCStr bytes;
  const char* prefix = kWordPrefix;
  if (NeedsUtf8(text)) {
    prefix = kUtf8Prefix;
    bytes.AddStr(text);
  } else {
    std::string sjis;
    host::ToShiftJis(text, std::strlen(text), &sjis);
    ConvertText(sjis.c_str(), bytes, 0);
  }
  const int prefixLength = static_cast<int>(std::strlen(prefix));
  std::memcpy(out, prefix, static_cast<size_t>(prefixLength));
  char* base64 = out + prefixLength;
  // Room for the Base64 text and its NUL, leaving the suffix its place.
  int room = outSize - prefixLength - kSuffixLength;
  int length = 0;
  if (Base64Encoder::Encode(bytes.GetLength(), bytes.GetBuffer() ? bytes.GetBuffer() : "", base64, room) != 3) {
    length = static_cast<int>(std::strlen(base64));
  }
  std::memcpy(base64 + length, kWordSuffix, kSuffixLength + 1);
  return prefixLength + length + kSuffixLength;
}

}  // namespace

extern "C" VEXOR_API int VEXOR_CDECL VBase64(int mode, const char* in, int inLen, char* out, int outSize) {
  if (in == nullptr || out == nullptr || outSize < 1) return 0;
  out[0] = '\0';
  if (inLen < 0) inLen = 0;
  switch (mode) {
    case 0:
      if (Base64Encoder::Encode(inLen, in, out, outSize) != 0) {
        out[0] = '\0';
        return 0;
      }
      return static_cast<int>(std::strlen(out));
    case 1: {
      Base64Decoder decoder;
      return decoder.Decode(in, inLen, out, outSize);
    }
    case 2:
      if (outSize < kEmptyWordSize) return 0;
      return EncodedWord(in, out, outSize);
    case 3: {
      char* decoded = DecodeEncodedWords(in);
      if (decoded == nullptr) return 0;
      size_t length = std::strlen(decoded);
      // A text that does not fit is refused rather than cut.
      if (length + 1 > static_cast<size_t>(outSize)) length = 0;
      std::memcpy(out, decoded, length);
      out[length] = '\0';
      std::free(decoded);
      return static_cast<int>(length);
    }
    default:
      return 0;
  }
}

extern "C" VEXOR_API com::BSTR VEXOR_STDCALL Base64(com::BSTR* text, int32_t* mode) {
  const char* in = text != nullptr && *text != nullptr ? reinterpret_cast<const char*>(*text) : "";
  size_t length = std::strlen(in);
  size_t size = 5 * length + 32;
  char* work = static_cast<char*>(std::malloc(size));
  if (work == nullptr) return AnsiToByteBstr("");
  work[0] = '\0';
  int m = mode != nullptr ? *mode : -1;
  if (m >= 0 && m <= 3) {
    VBase64(m, in, static_cast<int>(length), work, static_cast<int>(size));
    // Decoded bytes end at their first NUL: a BSTR of text holds none.
  }
  com::BSTR result = AnsiToByteBstr(work);
  std::free(work);
  return result;
}
