// Tokens of structured header fields (RFC 822 specials, or the tspecials of
// RFC 2045) and the parsers of MIME-Version, Content-Type,
// Content-Transfer-Encoding and the file name of Content-Disposition.
// Bytes 0x80-0xFF are ordinary characters; nothing reads past the NUL.
#pragma once

class MimeParamList;

enum class TokenKind {
  Error = -1,
  Atom = 1,
  Token = 2,
  QuotedString = 3,
  DomainLiteral = 4,
  Comment = 5,
  Special = 6,
  TSpecial = 7,
  Control = 8,
  End = 9,
};

// Cuts the next token off text into tokenBuf (cap bytes, at most cap - 1 of
// text and a NUL) and returns where the next call goes on.
const char* NextHeaderToken(bool mimeMode, const char* text, char* tokenBuf, int cap,
                            TokenKind& kind);

// The name before the first ':' (blanks before the colon dropped) equals
// name ignoring ASCII case.
bool FieldNameIs(const char* field, const char* name);

// field is one unfolded header field, "Name: value". The parsers read the
// text after its first ':'; a field without one is false.
bool ParseMimeVersion(const char* field);
// Stores into the part as it goes: *mediaType after the type, *subtype after
// the subtype (both heap strings, replacing what was there) and each
// parameter pair appended to params, so a false result leaves what was
// read before the fault. With blankSeparates, white space alone also sets
// one parameter apart from the one before it.
bool ParseContentType(const char* field, char** mediaType, char** subtype, MimeParamList& params,
                      bool blankSeparates = false);
// *encoding (a heap string) is stored once the token is read.
bool ParseTransferEncoding(const char* field, char** encoding);

constexpr int kDispositionNameSize = 512;
// The value after the first "filename=" of the field (quotes dropped, at
// most 511 bytes) into out (kDispositionNameSize bytes); empty when none.
void DispositionFilename(const char* field, char* out);
