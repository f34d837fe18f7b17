#include "receive/imap_tokens.h"

#include <cstdlib>
#include <cstring>

#include "foundation/ascii_case.h"

namespace {

// A literal's size of more digits than this is no message.
constexpr size_t kMaxSizeDigits = 18;

bool AtomChar(char c) {
  return c != ' ' && c != '(' && c != ')' && c != '"' && c != '{' && c != '\0' &&
         static_cast<unsigned char>(c) > 0x1F;
}

}  // namespace

ImapToken ImapTokens::Next() {
  ImapToken token;
  while (at_ < text_.size() && text_[at_] == ' ') ++at_;
  // The default kind is kEnd, so calls past the end keep returning it.
  if (at_ >= text_.size()) return token;
  const char c = text_[at_];
  if (c == '(') {
    ++at_;
    token.kind = ImapToken::kOpen;
  } else if (c == ')') {
    ++at_;
    token.kind = ImapToken::kClose;
  } else if (c == '"') {
    token.kind = ImapToken::kString;
    for (++at_; at_ < text_.size() && text_[at_] != '"'; ++at_) {
      // The backslash is dropped and the byte after it taken as it is, so an escaped quote does
      // not end the string.
      if (text_[at_] == '\\' && at_ + 1 < text_.size()) ++at_;
      token.text += text_[at_];
    }
    if (at_ < text_.size()) ++at_;
  } else if (c == '{') {
    size_t close = text_.find('}', at_);
    // Without a closing brace the rest of the text is used up, which still moves the position
    // forward.
    if (close == std::string::npos) close = text_.size() - 1;
    at_ = close + 1;
    token.kind = ImapToken::kLiteral;
    token.literal = literals_++;
  } else {
    token.kind = ImapToken::kAtom;
    int depth = 0;  // brackets of a section, which may hold blanks and lists
    while (at_ < text_.size()) {
      const char d = text_[at_];
      if (d == '[') ++depth;
      if (d == ']' && depth > 0) --depth;
      if (depth == 0 && !AtomChar(d)) break;
      token.text += d;
      ++at_;
    }
    if (token.text.empty()) {
      // A byte no token begins with: taken alone, so reading goes on.
      token.text = text_.substr(at_++, 1);
    }
  }
  return token;
}

void ImapTokens::SkipValue(const ImapToken& first) {
  if (first.kind != ImapToken::kOpen) return;
  for (int depth = 1; depth > 0;) {
    ImapToken t = Next();
    // A list cut short ends here; depth alone would never reach 0.
    if (t.kind == ImapToken::kEnd) return;
    if (t.kind == ImapToken::kOpen) ++depth;
    if (t.kind == ImapToken::kClose) --depth;
  }
}

bool LiteralAtEnd(const std::string& line, uint64_t* size, bool* tooLarge) {
  *tooLarge = false;
  if (line.empty() || line.back() != '}') return false;
  const size_t open = line.rfind('{');
  if (open == std::string::npos || open + 2 > line.size() - 1) return false;
  uint64_t value = 0;
  for (size_t i = open + 1; i + 1 < line.size(); ++i) {
    if (line[i] < '0' || line[i] > '9') return false;
    // i - open counts the digits including this one. Eighteen digits fit in 64 bits, so value
    // cannot overflow; *size is left unset on this path.
    if (i - open > kMaxSizeDigits) {
      *tooLarge = true;
      return true;
    }
    value = value * 10 + static_cast<uint64_t>(line[i] - '0');
  }
  *size = value;
  return true;
}

bool QuotedArgument(const std::string& text, std::string* quoted) {
  quoted->assign(1, '"');
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u == 0 || u == '\r' || u == '\n' || u >= 0x80) return false;
    if (c == '"' || c == '\\') *quoted += '\\';
    *quoted += c;
  }
  *quoted += '"';
  return true;
}

bool FetchItem(const std::string& response, const char* name, ImapToken* item, bool prefix) {
  size_t at = 0;
  // Past "* n FETCH".
  for (int i = 0; i < 3; ++i) {
    at = response.find(' ', at);
    if (at == std::string::npos) return false;
    ++at;
  }
  ImapTokens tokens(response, at);
  if (tokens.Next().kind != ImapToken::kOpen) return false;
  const size_t n = std::strlen(name);
  for (;;) {
    ImapToken key = tokens.Next();
    if (key.kind != ImapToken::kAtom) return false;
    *item = tokens.Next();
    if (prefix ? StartsWithNoCaseN(key.text.c_str(), name, n) : EqualsNoCase(key.text.c_str(), name)) {
      return item->kind != ImapToken::kEnd && item->kind != ImapToken::kClose;
    }
    if (item->kind == ImapToken::kEnd || item->kind == ImapToken::kClose) return false;
    tokens.SkipValue(*item);
  }
}

bool FetchNumber(const std::string& response, const char* name, uint64_t* value) {
  ImapToken item;
  if (!FetchItem(response, name, &item) || item.kind != ImapToken::kAtom) return false;
  // strtoull would take a sign or blanks too.
  if (item.text[0] < '0' || item.text[0] > '9') return false;
  char* end = nullptr;
  *value = std::strtoull(item.text.c_str(), &end, 10);
  return end != item.text.c_str() && *end == '\0';
}
