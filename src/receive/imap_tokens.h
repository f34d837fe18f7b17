// Reading and writing the pieces of IMAP's response language (RFC 3501,
// section 9): atoms (a section such as BODY[HEADER.FIELDS (FROM)] stays one
// atom), quoted strings, literals and parenthesised lists. A response's
// text holds each literal as "{n}" with its bytes kept apart.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ImapToken {
  enum Kind { kEnd, kAtom, kString, kLiteral, kOpen, kClose } kind = kEnd;
  std::string text;    // atom text, or the string's bytes (quotes undone)
  size_t literal = 0;  // for kLiteral: which literal of the response
};

class ImapTokens {
 public:
  ImapTokens(const std::string& text, size_t from = 0) : text_(text), at_(from) {}
  ImapToken Next();
  // Skips one value: an atom, string, literal or a whole parenthesised list.
  void SkipValue(const ImapToken& first);
  size_t position() const { return at_; }

 private:
  const std::string& text_;
  size_t at_;
  size_t literals_ = 0;
};

// The size of the literal a line ends with ("{n}"), for a line received
// without its CR LF. False when it ends otherwise; *tooLarge is set for a
// size of more digits than anything real.
bool LiteralAtEnd(const std::string& line, uint64_t* size, bool* tooLarge);

// A command argument: a quoted string when every byte may stand in one,
// else false (the text must go as a literal).
bool QuotedArgument(const std::string& text, std::string* quoted);

// The value after name inside a FETCH response's list ("UID 42"), or false
// without one. With prefix, a name that begins with name counts
// ("BODY[HEADER.FIELDS" for "BODY[HEADER.FIELDS (FROM)]").
bool FetchItem(const std::string& response, const char* name, ImapToken* item, bool prefix = false);
// The number after name inside a FETCH response's list, or false without
// one.
bool FetchNumber(const std::string& response, const char* name, uint64_t* value);
