// JSON lines for the listing commands: one object an item.
#include "cli.h"
#include "platform/terminal.h"

namespace cli {

// Quotes the text and escapes control bytes and DEL, so a line feed inside a value cannot split
// the one-line object. Bytes from 0x80 up pass through unchanged, which is why the input must
// already be UTF-8.
std::string JsonString(const std::string& utf8) {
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

// An empty text_ marks the first member: it gets the opening brace, later ones a comma. The
// closing brace is added by Write to its own copy.
void JsonObject::Key(const std::string& key) {
  text_ += text_.empty() ? "{" : ",";
  text_ += JsonString(key) + ":";
}

JsonObject& JsonObject::Add(const std::string& key, const std::string& hostText) {
  Key(key);
  text_ += JsonString(platform::HostToTerminal(hostText));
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
  std::string line = text_.empty() ? "{}" : text_ + "}";
  line += "\n";
  std::fwrite(line.data(), 1, line.size(), out);
}

}  // namespace cli
