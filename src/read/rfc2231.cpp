/*
 * Rebuilds a parameter value that was percent-encoded or split into numbered pieces.
 * ForEachParameter walks the field and passes each attribute and value to a visitor, which keeps
 * the pieces of the wanted name in a map ordered by their number. The pieces are then joined as
 * raw bytes, and the charset conversion runs once over the whole, because a multi-byte character
 * may begin in one piece and end in the next.
 */
#include "read/rfc2231.h"

#include <cstdlib>
#include <cstring>
#include <map>

#include "foundation/ascii_case.h"
#include "mime/charsets.h"
#include "mime/japanese.h"

namespace {

// Caps on what a field can make this build.
constexpr int kMaxSegments = 100;
constexpr size_t kMaxValueBytes = 2048;

struct Segment {
  std::string value;
  bool extended = false;
};

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string PercentDecoded(const std::string& text) {
  std::string bytes;
  for (size_t i = 0; i < text.size(); ++i) {
    int high, low;
    // Both digits must lie inside the text and be hexadecimal, else the '%' is kept as an ordinary
    // character: "%41" gives "A", while "%4" and "%4x" stay as they are.
    if (text[i] == '%' && i + 2 < text.size() && (high = HexValue(text[i + 1])) >= 0 &&
        (low = HexValue(text[i + 2])) >= 0) {
      bytes += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      bytes += text[i];
    }
  }
  return bytes;
}

// The parameters after the field's first ';' as (attribute, value) pairs,
// values without their quotes.
template <typename Visit>
void ForEachParameter(const char* field, Visit visit) {
  const char* p = std::strchr(field, ';');
  while (p != nullptr && *p == ';') {
    ++p;
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
    const char* attribute = p;
    while (*p != '\0' && *p != '=' && *p != ';') ++p;
    const char* attributeEnd = p;
    while (attributeEnd > attribute && (attributeEnd[-1] == ' ' || attributeEnd[-1] == '\t')) --attributeEnd;
    std::string value;
    if (*p == '=') {
      ++p;
      while (*p == ' ' || *p == '\t') ++p;
      if (*p == '"') {
        for (++p; *p != '\0' && *p != '"'; ++p) {
          // The character after a backslash is taken whatever it is, so an escaped quote does not
          // end the value.
          if (*p == '\\' && p[1] != '\0') ++p;
          value += *p;
        }
        // Anything between the closing quote and the next ';' is skipped, so the outer loop again
        // stands on a ';' or on the end.
        if (*p == '"') ++p;
        while (*p != '\0' && *p != ';') ++p;
      } else {
        const char* start = p;
        while (*p != '\0' && *p != ';') ++p;
        const char* end = p;
        while (end > start && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\r' || end[-1] == '\n')) --end;
        value.assign(start, static_cast<size_t>(end - start));
      }
    }
    visit(std::string(attribute, static_cast<size_t>(attributeEnd - attribute)), value);
  }
}

// Bytes in a charset to host text by the charset's own rule.
std::string ToHostText(const std::string& charset, const std::string& bytes) {
  std::string text;
  if (CharsetToHost(charset.data(), charset.size(), bytes.data(), bytes.size(), &text)) return text;
  if (EqualsNoCase(charset.c_str(), "euc-jp") && EucToHostText(bytes.data(), static_cast<int>(bytes.size()), &text)) {
    return text;
  }
  // No charset, or one not converted here: the undeclared rule.
  UndeclaredToHost(bytes.data(), bytes.size(), &text);
  ConvertJisText(&text);
  return text;
}

}  // namespace

bool ExtendedParameter(const char* field, const char* name, std::string* out) {
  if (field == nullptr || name == nullptr) return false;
  const size_t nameLength = std::strlen(name);
  std::map<int, Segment> segments;
  ForEachParameter(field, [&](const std::string& attribute, const std::string& value) {
    // The length is tested first, which keeps the index inside the attribute. A plain name without
    // '*' is not collected, so a field with only that form makes the function return false.
    if (attribute.size() <= nameLength || attribute[nameLength] != '*') return;
    if (!StartsWithNoCase(attribute.c_str(), name)) return;
    const std::string rest = attribute.substr(nameLength + 1);  // "", "N" or "N*"
    int index = 0;
    bool extended = true;
    if (!rest.empty()) {
      size_t digits = 0;
      while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
      // Three digits at most keep atoi far from overflow. For example "1*" gives index 1,
      // extended, and "12" gives index 12, plain, while "1x" is ignored.
      if (digits == 0 || digits > 3 || (digits != rest.size() && rest.substr(digits) != "*")) return;
      index = std::atoi(rest.substr(0, digits).c_str());
      extended = digits != rest.size();
    }
    // The first piece with a given number wins; later duplicates are dropped.
    if (index >= kMaxSegments || segments.count(index) != 0) return;
    segments[index] = Segment{value, extended};
  });
  if (segments.empty()) return false;

  std::string charset, bytes;
  for (auto& entry : segments) {
    const Segment& segment = entry.second;
    std::string value = segment.value;
    // Only the lowest number present can name the charset; in later pieces a quote is ordinary
    // text.
    if (segment.extended && entry.first == segments.begin()->first) {
      // charset'language'text; a value without both quotes is text alone.
      const size_t first = value.find('\'');
      const size_t second = first == std::string::npos ? first : value.find('\'', first + 1);
      if (second != std::string::npos) {
        charset = value.substr(0, first);
        value = value.substr(second + 1);
      }
    }
    bytes += segment.extended ? PercentDecoded(value) : value;
    if (bytes.size() > kMaxValueBytes) {
      bytes.resize(kMaxValueBytes);
      break;
    }
  }
  *out = ToHostText(charset, bytes);
  return true;
}
