// The composer's state and its header-text encoders.
#include "mime/composer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/ascii_case.h"
#include "foundation/vcstr.h"
#include "mime/japanese.h"
#include "mime/utf8_text.h"
#include "platform/host_text.h"

const char kComposedPrologue[] =
    "MIME-Version: 1.0\r\nX-Mail-Agent: VEXOR DLL  Dec 17 2000  by Quarnby\r\n";

namespace {

// Encoded-word pieces: the first at most 36 bytes, the following at most 42
// (so a first word is at most 66 characters and a continuation line 76).
constexpr int kFirstPiece = 36;
constexpr int kNextPiece = 42;

// Hands the buffer's storage to the caller; null when it holds nothing.
char* TakeText(VCStr& text) {
  char* result = text.GetBuffer();
  if (result == nullptr) return nullptr;
  if (text.GetLength() == 0) return nullptr;  // the destructor frees it
  text.Detach();
  return result;
}

bool HasEightBitByte(const char* text) {
  for (; *text != '\0'; ++text) {
    if (static_cast<unsigned char>(*text) >= 0x80) return true;
  }
  return false;
}

void CopyCut(char* out, size_t size, const char* text, size_t length) {
  if (length >= size) length = size - 1;
  std::memcpy(out, text, length);
  out[length] = '\0';
}

}  // namespace

MimeComposer::MimeComposer() : otherCharset(0), utf8(0) {
  mediaType[0] = '\0';
  std::snprintf(charset, sizeof charset, "%s", "ISO-2022-JP");
  std::snprintf(wordPrefix, sizeof wordPrefix, "%s", "=?ISO-2022-JP?B?");
  std::snprintf(boundary, sizeof boundary, "DoRoVuVuVuD%lu",
                static_cast<unsigned long>(platform::TickCount()));
}

MimeComposer::~MimeComposer() = default;

void FreeComposed(char* text) { std::free(text); }

int MimeComposer::ConvertText(const char* text, VCStr& out) {
  if (utf8) return HostToUtf8(text, out) ? 1 : 0;
  if (otherCharset) return ::ConvertText(text, out, otherCharset);
  // ISO-2022-JP is made from Shift_JIS, whatever the host's text.
  std::string sjis;
  host::ToShiftJis(text, std::strlen(text), &sjis);
  return ::ConvertText(sjis.c_str(), out, 0);
}

void MimeComposer::SetUtf8() {
  utf8 = 1;
  std::snprintf(wordPrefix, sizeof wordPrefix, "%s", "=?UTF-8?B?");
}

bool MimeComposer::SendsUtf8(const char* text) const { return utf8 || (!otherCharset && NeedsUtf8(text)); }

// One text in UTF-8 while the rest of the message stays ISO-2022-JP.
class MimeComposer::Utf8Scope {
 public:
  Utf8Scope(MimeComposer& composer, bool on) : composer_(composer), saved_(composer.utf8) {
    std::memcpy(prefix_, composer.wordPrefix, sizeof prefix_);
    if (on && !saved_) composer.SetUtf8();
  }
  ~Utf8Scope() {
    composer_.utf8 = saved_;
    std::memcpy(composer_.wordPrefix, prefix_, sizeof prefix_);
  }
  Utf8Scope(const Utf8Scope&) = delete;
  Utf8Scope& operator=(const Utf8Scope&) = delete;

 private:
  MimeComposer& composer_;
  int saved_;
  char prefix_[sizeof MimeComposer::wordPrefix];
};

int MimeComposer::TakeChunk(char* text, int max, char* out) { return ::TakeChunk(text, max, out); }

int MimeComposer::FindAsciiChar(const char* text, int c) { return ::FindAsciiChar(text, c); }

void MimeComposer::SetContentType(const char* text) {
  if (text == nullptr) return;
  char work[128];
  CopyCut(work, sizeof work, text, std::strlen(text));

  if (char* value = std::strstr(work, "charset=")) {
    value += 8;
    size_t length = std::strlen(value);
    if (length > 0 && value[0] == '"') {
      ++value;
      length = length >= 2 ? length - 2 : 0;
    }
    // The prefix "=?" + name + "?B?" must fit wordPrefix, so the name is
    // cut to what both fields hold.
    constexpr size_t kMaxCharsetName = sizeof wordPrefix - 6;
    if (length > kMaxCharsetName) length = kMaxCharsetName;
    CopyCut(charset, sizeof charset, value, length);
    std::snprintf(wordPrefix, sizeof wordPrefix, "=?%.26s?B?", charset);
    if (!EqualsNoCase(charset, "iso-2022-jp")) otherCharset = 1;
  }

  CopyCut(work, sizeof work, text, std::strlen(text));
  if (char* semicolon = std::strchr(work, ';')) *semicolon = '\0';
  char* mark = std::strrchr(work, ' ');
  if (mark == nullptr) mark = std::strchr(work, ':');
  if (mark == nullptr) return;
  const char* type = mark + 1;
  if (std::strlen(type) < sizeof mediaType) {
    std::snprintf(mediaType, sizeof mediaType, "%s", type);
  }
}

void MimeComposer::AppendWords(char* text, const char* separator, VCStr& out) {
  char empty[1] = {'\0'};
  if (text == nullptr) text = empty;
  char piece[kNextPiece + 3];
  char encoded[4 * ((kNextPiece + 2 + 2) / 3) + 1];
  // Text in another charset, and UTF-8 mail, is cut between its
  // characters; ISO-2022-JP text between pairs, with its escapes balanced.
  const bool utf8Text = utf8 || EqualsNoCase(charset, "utf-8") || EqualsNoCase(charset, "utf8");
  auto take = [&](int max) {
    return otherCharset || utf8 ? TakeWholeCharacters(text, max, utf8Text, piece) : TakeChunk(text, max, piece);
  };
  int length = take(kFirstPiece);
  Base64Encoder::Encode(length, piece, encoded, sizeof encoded);
  if (length == 0) encoded[0] = '\0';
  out.AddStr(wordPrefix);
  out.AddStr(encoded);
  out.AddStr("?=");
  while ((length = take(kNextPiece)) > 0) {
    Base64Encoder::Encode(length, piece, encoded, sizeof encoded);
    out.AddStr(separator);
    out.AddStr(wordPrefix);
    out.AddStr(encoded);
    out.AddStr("?=");
  }
}

char* MimeComposer::EncodeHeaderText(const char* text) {
  if (text == nullptr || *text == '\0') return nullptr;
  Utf8Scope scope(*this, SendsUtf8(text));
  // A header text stays one line: line breaks in it become blanks.
  VCStr source;
  source.AddStr(text);
  for (char* p = source.GetBuffer(); *p != '\0'; ++p) {
    if (*p == '\r' || *p == '\n') *p = ' ';
  }
  VCStr converted;
  int japanese = ConvertText(source.GetBuffer(), converted);
  if (japanese == 0) return TakeText(converted);
  VCStr words;
  AppendWords(converted.GetBuffer(), "\r\n ", words);
  return TakeText(words);
}

char* MimeComposer::EncodeAddress(const char* item) {
  if (item == nullptr || *item == '\0') return nullptr;
  const bool whole = item[0] == '@';
  if (whole) ++item;
  Utf8Scope scope(*this, SendsUtf8(item));
  VCStr converted;
  if (ConvertText(item, converted) == 0) return TakeText(converted);
  char* text = converted.GetBuffer();
  const char* separator = "\r\n  ";
  VCStr result;
  if (whole) {
    AppendWords(text, separator, result);
    return TakeText(result);
  }
  int open = FindAsciiChar(text, '<');
  if (open >= 0) {
    VCStr tail;
    tail.AddStr(text + open);
    text[open] = '\0';
    // A UTF-8 address keeps its own bytes; only a display part that needs
    // it is encoded, without the blanks before the '<' (they stay outside
    // the words, so the name comes back without them).
    if (utf8) {
      size_t end = std::strlen(text);
      while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
      if (HasEightBitByte(text)) {
        const bool blank = end < std::strlen(text);
        text[end] = '\0';
        AppendWords(text, separator, result);
        if (blank) result.AddStr(" ");
      } else {
        result.AddStr(text);
      }
      result.AddStr(tail.GetBuffer());
      return TakeText(result);
    }
    AppendWords(text, separator, result);
    result.AddStr(tail.GetBuffer());
    return TakeText(result);
  }
  open = FindAsciiChar(text, '(');
  int close = FindAsciiChar(text, ')');
  if (open < 0 || close < 0) return TakeText(converted);
  VCStr middle;
  // A ')' before the '(' leaves everything after the '(' to be encoded.
  if (close > open) {
    middle.Add(text + open + 1, close - open - 1);
  } else {
    middle.AddStr(text + open + 1);
  }
  result.Add(text, open);
  result.AddStr("(");
  AppendWords(middle.GetBuffer(), separator, result);
  result.AddStr(")");
  return TakeText(result);
}
