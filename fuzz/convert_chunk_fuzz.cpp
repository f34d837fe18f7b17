// ConvertText, then the converted text cut by TakeChunk as the composer
// does for encoded words: every piece fits, and the pieces decode to what
// the whole text decodes to.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/vcstr.h"
#include "mime/japanese.h"

namespace {

std::string ToSjis(const std::string& jis) {
  std::vector<char> buffer(jis.begin(), jis.end());
  buffer.push_back('\0');
  JisToSjis(buffer.data());
  return buffer.data();
}

// Pieces decode to what the whole decodes to only when the converted text
// has no escape bytes of its own: none in the host text, and none made by
// the arithmetic from a trail byte below 0x40 (which can also make a NUL).
bool CleanText(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    if (b == 0x1B) return false;
    if (b >= 0x81 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0x40) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // Below 8 bytes a piece cannot hold a double-byte character.
  const int max = 8 + data[0] % 93;
  const int otherCharset = data[1] & 1;
  std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
  text = text.c_str();

  VCStr converted;
  int count = ConvertText(text.c_str(), converted, otherCharset);
  if (count < 0) std::abort();
  std::string whole = converted.length > 0 ? std::string(converted.data, static_cast<size_t>(converted.length)) : "";
  if (otherCharset && whole != text) std::abort();

  std::vector<char> work(whole.begin(), whole.end());
  work.push_back('\0');
  std::string joined;
  // Escapes that come from the host text itself (or text not made by
  // ConvertText) may give two bytes more.
  const bool ownEscapes = otherCharset || text.find('\x1b') != std::string::npos;
  const int limit = ownEscapes ? max + 2 : max;
  for (int guard = 0; work[0] != '\0'; ++guard) {
    std::vector<char> out(static_cast<size_t>(max) + 3);
    int n = TakeChunk(work.data(), max, out.data());
    if (n <= 0 || n > limit || guard > 1000000) std::abort();
    if (!otherCharset) joined += ToSjis(std::string(out.data(), static_cast<size_t>(n)));
  }
  if (!otherCharset && CleanText(text) && joined != ToSjis(whole)) std::abort();
  return 0;
}
