/*
 * Cuts the text of a structured header field into tokens and reads MIME fields with them. The
 * parsers put a FieldScan on the text after the colon and pull tokens from it one by one, comments
 * skipped, until the grammar fails or the field ends. Each pull overwrites the one shared token
 * buffer, so a text that is needed later is copied first. The file name of a disposition is found
 * by a plain search for its '=' instead, without tokens.
 */
#include "read/header_tokens.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "foundation/ascii_case.h"
#include "platform/host_text.h"
#include "read/heap_text.h"
#include "read/param_list.h"

namespace {

bool IsBlank(unsigned char c) { return c == ' ' || c == '\t'; }
bool IsControl(unsigned char c) { return (c >= 0x01 && c <= 0x1F) || c == 0x7F; }
bool IsSpecial(bool mimeMode, unsigned char c) {
  // strchr also finds the NUL that ends the list, so c == 0 has to be ruled out apart.
  return std::strchr(mimeMode ? "()<>@,;:\\\"/[]?=" : "()<>@,;:\\\".[]", c) != nullptr && c != 0;
}

// Reads a quoted string, domain literal or comment whose opening character
// has been passed. Backslash escapes the next byte. Returns the position
// after the closing character, and whether it was found.
const char* ReadEnclosed(const char* p, char close, char* buf, int cap, bool* closed) {
  int n = 0;
  // Open inner parentheses of a comment, so that "(a (b) c)" ends at its last ')' and gives "a (b)
  // c". For the other kinds it stays 0.
  int depth = 0;
  *closed = false;
  for (;;) {
    char c = *p;
    if (c == '\0') break;
    // A domain literal does not nest: a second '[' ends it unclosed, which the caller turns into
    // Error.
    if (close == ']' && c == '[') break;
    if (c == close && depth == 0) {
      *closed = true;
      ++p;
      break;
    }
    // A full buffer also ends the read as unclosed, so a text that was cut short is never passed
    // off as a whole one.
    if (n >= cap - 1) break;
    if (c == '\\') {
      // A backslash right before the NUL escapes nothing: it is passed and left out, and the text
      // counts as unclosed.
      if (p[1] == '\0') {
        ++p;
        break;
      }
      buf[n++] = p[1];
      p += 2;
      continue;
    }
    if (close == ')') {
      if (c == '(') ++depth;
      if (c == ')') --depth;
    }
    buf[n++] = c;
    ++p;
  }
  buf[n] = '\0';
  return p;
}

// The next token that is not a comment.
const char* NextSignificant(bool mimeMode, const char* p, char* buf, int cap, TokenKind& kind) {
  do {
    // Comments are read into the same buffer and then overwritten. An unclosed one comes back as
    // Error, which ends the loop.
    p = NextHeaderToken(mimeMode, p, buf, cap, kind);
  } while (kind == TokenKind::Comment);
  return p;
}

// The value text of a field and a scratch buffer one token always fits in.
struct FieldScan {
  // Stays null when the field has no ':'. The parsers must test it before the first Next, as the
  // buffer is empty then too.
  const char* p = nullptr;
  std::vector<char> buf;
  explicit FieldScan(const char* field) {
    const char* colon = std::strchr(field, ':');
    if (colon == nullptr) return;
    p = colon + 1;
    // No token is longer than the field it is cut from, so with this size a token is never split
    // and Error never means a lack of room.
    buf.resize(std::strlen(field) + 1);
  }
  TokenKind Next(bool mimeMode) {
    TokenKind kind;
    p = NextSignificant(mimeMode, p, buf.data(), static_cast<int>(buf.size()), kind);
    return kind;
  }
  // Compares the text only; the callers have checked the kind before they ask.
  bool Is(TokenKind kind, const char* text) const { return std::strcmp(buf.data(), text) == 0; }
  const char* text() const { return buf.data(); }
};

// The raw value at p up to the next ';' (or blank, when blanks separate
// parameters) or the end, without the blanks around it; *next is where the
// scan goes on.
std::string UnquotedValue(const char* p, bool blankSeparates, const char** next) {
  while (IsBlank(static_cast<unsigned char>(*p))) ++p;
  // The stop is found first and handed back through next, and only then are the trailing blanks
  // cut, so the scan goes on at the separator itself.
  const char* stop = p;
  while (*stop != '\0' && *stop != ';' && !(blankSeparates && IsBlank(static_cast<unsigned char>(*stop)))) ++stop;
  *next = stop;
  while (stop > p && IsBlank(static_cast<unsigned char>(stop[-1]))) --stop;
  return std::string(p, static_cast<size_t>(stop - p));
}

}  // namespace

const char* NextHeaderToken(bool mimeMode, const char* text, char* tokenBuf, int cap,
                            TokenKind& kind) {
  const char* p = text;
  while (IsBlank(static_cast<unsigned char>(*p))) ++p;
  if (cap < 1) {
    kind = TokenKind::Error;
    return p;
  }
  tokenBuf[0] = '\0';
  unsigned char c = static_cast<unsigned char>(*p);
  if (c == '\0') {
    kind = TokenKind::End;
    return p;
  }
  bool closed = false;
  if (c == '"') {
    p = ReadEnclosed(p + 1, '"', tokenBuf, cap, &closed);
    kind = closed ? TokenKind::QuotedString : TokenKind::Error;
    return p;
  }
  if (c == '[') {
    p = ReadEnclosed(p + 1, ']', tokenBuf, cap, &closed);
    kind = closed ? TokenKind::DomainLiteral : TokenKind::Error;
    return p;
  }
  if (c == '(') {
    p = ReadEnclosed(p + 1, ')', tokenBuf, cap, &closed);
    kind = closed ? TokenKind::Comment : TokenKind::Error;
    return p;
  }
  // Blanks were passed above, so a tab never arrives here as a Control. A ')' or ']' without its
  // opening character comes out as a special.
  if (IsControl(c) || IsSpecial(mimeMode, c)) {
    if (cap >= 2) {
      tokenBuf[0] = static_cast<char>(c);
      tokenBuf[1] = '\0';
    }
    kind = IsControl(c) ? TokenKind::Control : mimeMode ? TokenKind::TSpecial : TokenKind::Special;
    return p + 1;
  }
  int n = 0;
  // A token longer than the buffer is cut here, and the next call returns its rest as a further
  // token. A tab ends a token through IsControl.
  while (n < cap - 1) {
    c = static_cast<unsigned char>(*p);
    if (c == '\0' || c == ' ' || IsControl(c) || IsSpecial(mimeMode, c)) break;
    tokenBuf[n++] = static_cast<char>(c);
    ++p;
  }
  tokenBuf[n] = '\0';
  kind = mimeMode ? TokenKind::Token : TokenKind::Atom;
  return p;
}

bool FieldNameIs(const char* field, const char* name) {
  const char* colon = std::strchr(field, ':');
  // A field that begins with ':' has no name and matches nothing, not even an empty name.
  if (colon == nullptr || colon == field) return false;
  const char* last = colon;
  while (last > field && IsBlank(static_cast<unsigned char>(last[-1]))) --last;
  size_t length = static_cast<size_t>(last - field);
  if (length != std::strlen(name)) return false;
  for (size_t i = 0; i < length; ++i) {
    if (AsciiLower(field[i]) != AsciiLower(name[i])) return false;
  }
  return true;
}

bool ParseMimeVersion(const char* field) {
  FieldScan scan(field);
  if (scan.p == nullptr) return false;
  // Outside MIME mode '.' is a special, so "1.0" comes as three tokens: "1", "." and "0". In MIME
  // mode it would be a single token.
  if (scan.Next(false) != TokenKind::Atom || !scan.Is(TokenKind::Atom, "1")) return false;
  if (scan.Next(false) != TokenKind::Special || !scan.Is(TokenKind::Special, ".")) return false;
  // The last atom only has to begin with '0', and what follows it is not read.
  return scan.Next(false) == TokenKind::Atom && scan.text()[0] == '0';
}

bool ParseContentType(const char* field, char** mediaType, char** subtype, MimeParamList& params,
                      bool blankSeparates) {
  FieldScan scan(field);
  if (scan.p == nullptr) return false;
  if (scan.Next(true) != TokenKind::Token) return false;
  ReplaceText(mediaType, scan.text());
  if (scan.Next(true) != TokenKind::TSpecial || !scan.Is(TokenKind::TSpecial, "/")) return false;
  if (scan.Next(true) != TokenKind::Token) return false;
  ReplaceText(subtype, scan.text());
  // After the subtype and after each value: the end, a ';', or (when
  // blanks separate) a blank and the next parameter's name.
  auto nextParameter = [&](TokenKind* kind) {
    // Has to be looked at before Next, which passes the blanks and so loses the sign that one
    // stood here.
    const bool blank = IsBlank(static_cast<unsigned char>(*scan.p));
    *kind = scan.Next(true);
    if (*kind == TokenKind::End) return false;
    if (*kind == TokenKind::TSpecial && scan.Is(*kind, ";")) {
      *kind = scan.Next(true);
      return true;
    }
    return blankSeparates && blank && *kind == TokenKind::Token;
  };
  TokenKind kind;
  for (;;) {
    // False with End is the regular finish; false with any other kind means something that cannot
    // follow a value.
    if (!nextParameter(&kind)) return kind == TokenKind::End;
    // A ';' with nothing after it is accepted.
    if (kind == TokenKind::End) return true;
    if (kind != TokenKind::Token) return false;
    std::string name = scan.text();
    if (scan.Next(true) != TokenKind::TSpecial || !scan.Is(TokenKind::TSpecial, "=")) return false;
    // The start of the raw value is kept, because the tokens read from here on may turn out to be
    // only parts of it.
    const char* value = scan.p;
    kind = scan.Next(true);
    if (kind == TokenKind::Error) return false;
    if (kind == TokenKind::Token || kind == TokenKind::QuotedString) {
      const std::string text = scan.text();
      const char* after = scan.p;
      TokenKind follow;
      // Looks one step ahead to learn whether the token was the whole value. This moves the scan
      // and overwrites the buffer, hence the copy in text and the return to after. For
      // "Invoice_(3).pdf" the first token is "Invoice_", "(3)" is skipped as a comment and ".pdf"
      // follows, so the value is not whole and is taken raw.
      const bool ends = nextParameter(&follow) || follow == TokenKind::End;
      scan.p = after;
      // A quoted value is complete at its closing quote whatever comes next; if that is no
      // separator, the next round returns false with this parameter already added.
      if (ends || kind == TokenKind::QuotedString) {
        params.Add(name.c_str(), text.c_str());
        continue;
      }
    }
    // An unquoted value holding tspecials ("Invoice_(3).pdf", a boundary
    // with '='), as mailers write them: the value runs to the ';' or the
    // end, as other readers take it.
    params.Add(name.c_str(), UnquotedValue(value, blankSeparates, &scan.p).c_str());
  }
}

bool ParseTransferEncoding(const char* field, char** encoding) {
  FieldScan scan(field);
  if (scan.p == nullptr) return false;
  if (scan.Next(true) != TokenKind::Token) return false;
  ReplaceText(encoding, scan.text());
  // More text after the token, as in "base64 x", gives false although the encoding is already
  // stored.
  return scan.Next(true) == TokenKind::End;
}

void DispositionFilename(const char* field, char* out) {
  out[0] = '\0';
  const char* eq = host::FindChar(field, '=');
  while (eq != nullptr) {
    // Keeps the look back over eight characters inside the field. In "filename*=" the eight before
    // '=' are "ilename*", so that form does not match.
    if (eq - field >= 8) {
      bool match = true;
      for (int i = 0; i < 8 && match; ++i) match = AsciiLower(eq[i - 8]) == "filename"[i];
      if (match) break;
    }
    eq = host::FindChar(eq + 1, '=');
  }
  if (eq == nullptr) return;
  const char* p = eq + 1;
  if (*p == '"') ++p;
  int n = 0;
  while (n < kDispositionNameSize - 1) {
    unsigned char c = static_cast<unsigned char>(*p);
    // ESC (0x1B) is the one byte below 0x20 that may stand in a name; the others end it.
    if (c == '\0' || c == '"' || (c < 0x20 && c != 0x1B)) break;
    out[n++] = static_cast<char>(c);
    ++p;
  }
  out[n] = '\0';
}
