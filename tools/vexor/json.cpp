// JSON lines for the listing commands: one object an item.
#include "cli.h"
#include "platform/terminal.h"

namespace cli {

namespace {

// The length of the valid UTF-8 sequence at s (n bytes left), or 0.
size_t Utf8Length(const unsigned char* s, size_t n) {
  const unsigned char c = s[0];
  // C0 and C1 could only begin an overlong form and F5 and above lie past U+10FFFF, so they get
  // length 0, as does a continuation byte (80 to BF) standing where a lead byte belongs.
  size_t length = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
  // Checked before the loop so that no byte past the end is read: E2 as the last byte asks for 3
  // with n = 1 and gives 0.
  if (length == 0 || length > n) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((s[i] & 0xC0) != 0x80) return 0;
  }
  // Overlong forms, surrogates and code points beyond U+10FFFF.
  if ((c == 0xE0 && s[1] < 0xA0) || (c == 0xED && s[1] >= 0xA0) || (c == 0xF0 && s[1] < 0x90) ||
      (c == 0xF4 && s[1] >= 0x90)) {
    return 0;
  }
  return length;
}

}  // namespace

std::string ValidUtf8(const std::string& text) {
  std::string out;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text.data());
  for (size_t i = 0; i < text.size();) {
    const size_t length = Utf8Length(s + i, text.size() - i);
    if (length == 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD
      // Only one byte is skipped, so the next good character survives: E2 41 becomes U+FFFD and
      // then "A".
      ++i;
    } else {
      out.append(text, i, length);
      i += length;
    }
  }
  return out;
}

std::string JsonString(const std::string& text) {
  // JSON is UTF-8 whatever reached this writer.
  const std::string utf8 = ValidUtf8(text);
  std::string out = "\"";
  for (unsigned char c : utf8) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", c);
          out += escape;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

void JsonObject::Key(const std::string& key) {
  // An empty text_ means no key has been added yet, so the first key opens the brace and later
  // ones put a comma before themselves.
  text_ += text_.empty() ? "{" : ",";
  text_ += JsonString(key) + ":";
}

JsonObject& JsonObject::Add(const std::string& key, const std::string& hostText) {
  Key(key);
  text_ += JsonString(platform::HostToUtf8(hostText));
  return *this;
}

JsonObject& JsonObject::Add(const std::string& key, long long number) {
  Key(key);
  text_ += std::to_string(number);
  return *this;
}

JsonObject& JsonObject::Add(const std::string& key, bool flag) {
  Key(key);
  text_ += flag ? "true" : "false";
  return *this;
}

void JsonObject::Write(FILE* out) const {
  // The closing brace goes on a copy, so text_ stays open and Add still works after a Write.
  std::string line = text_.empty() ? "{}" : text_ + "}";
  line += "\n";
  std::fwrite(line.data(), 1, line.size(), out);
}

}  // namespace cli
