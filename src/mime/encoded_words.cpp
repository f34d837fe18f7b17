// RFC 2047 encoded words in header text, decoded to host text.
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/ascii_case.h"
#include "foundation/vcstr.h"
#include "mime/base64.h"
#include "mime/charsets.h"
#include "mime/japanese.h"
#include "platform/host_text.h"

namespace {

constexpr char kEsc = 0x1B;
// A decoded word is cut at this buffer, its NUL included.
constexpr int kWordBuffer = 512;

enum class WordKind { None, Jis, Euc, Other };

bool StartsWithIgnoringCase(const char* text, const char* prefix) {
  for (; *prefix != '\0'; ++text, ++prefix) {
    unsigned char a = static_cast<unsigned char>(*text);
    unsigned char b = static_cast<unsigned char>(*prefix);
    if (a >= 'A' && a <= 'Z') a = static_cast<unsigned char>(a + 32);
    if (b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b + 32);
    if (a != b) return false;
  }
  return true;
}

// Recognises a word start at '='; sets where the encoded text begins,
// whether it is Q-encoded and, for other charsets, the charset's name.
WordKind WordStart(const char* p, const char* textEnd, const char** encoded, bool* quoted,
                   std::string* charset) {
  *quoted = false;
  if (StartsWithIgnoringCase(p, "=?ISO-2022-JP?B?")) {
    *encoded = p + 16;
    return WordKind::Jis;
  }
  if (StartsWithIgnoringCase(p, "=?euc-jp?B?")) {
    *encoded = p + 11;
    return WordKind::Euc;
  }
  if (p[1] != '?') return WordKind::None;
  const char* mark = host::FindChar(p + 2, textEnd, '?');
  if (mark == nullptr) return WordKind::None;
  char how = mark[1];
  if ((how != 'B' && how != 'b' && how != 'Q' && how != 'q') || mark[2] != '?') return WordKind::None;
  *quoted = how == 'Q' || how == 'q';
  *encoded = mark + 3;
  charset->assign(p + 2, static_cast<size_t>(mark - (p + 2)));
  return WordKind::Other;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Q text to bytes: "=XY" of two hexadecimal digits is one byte, '_' a
// blank; any other '=' stays as it is. Stops before the buffer's
// last byte, which is kept for the NUL.
int DecodeQ(const char* in, int length, char* out) {
  int j = 0;
  for (int i = 0; i < length && j < kWordBuffer - 1;) {
    char c = in[i];
    if (c == '=' && length - i >= 3 && HexDigit(in[i + 1]) >= 0 && HexDigit(in[i + 2]) >= 0) {
      out[j++] = static_cast<char>(HexDigit(in[i + 1]) * 16 + HexDigit(in[i + 2]));
      i += 3;
    } else {
      out[j++] = c == '_' ? ' ' : c;
      ++i;
    }
  }
  out[j] = '\0';
  return j;
}

// Bytes of other-charset words in a row, converted together: a mailer that
// cuts a multi-byte character between two words still gives it whole.
class CharsetRun {
 public:
  // True when bytes of charset continue the run (or start one).
  bool Continues(const std::string& charset) const {
    return bytes_.empty() || EqualsNoCase(charset.c_str(), charset_.c_str());
  }
  void Add(const std::string& charset, const char* bytes, size_t n) {
    charset_ = charset;
    bytes_.append(bytes, n);
  }
  // Appends the run's text to out and empties the run. A charset the
  // platform does not convert gives its bytes as they are (through the
  // ISO-2022-JP rule when they hold an escape).
  void Flush(VCStr& out) {
    if (bytes_.empty()) return;
    std::string text;
    if (!CharsetToHost(charset_.data(), charset_.size(), bytes_.data(), bytes_.size(), &text)) {
      UndeclaredToHost(bytes_.data(), bytes_.size(), &text);
      ConvertJisText(&text);
    }
    out.Add(&text[0], static_cast<int>(text.size()));
    bytes_.clear();
  }

 private:
  std::string charset_;
  std::string bytes_;
};

bool IsEucName(const std::string& charset) {
  return charset.size() == 6 && StartsWithIgnoringCase(charset.c_str(), "euc-jp");
}

// Appends n bytes to out as host text by the undeclared rule.
void AddUndeclared(VCStr& out, const char* bytes, size_t n) {
  std::string text;
  UndeclaredToHost(bytes, n, &text);
  out.Add(&text[0], static_cast<int>(text.size()));
}

// rawPlain: the text between the words is raw header bytes, not host text.
char* DecodeWords(const char* text, bool rawPlain) {
  if (text == nullptr || *text == '\0') return nullptr;
  VCStr result;
  const char* textEnd = text + std::strlen(text);
  // Decoding seldom makes the text longer (only converted words can), so
  // this one block mostly holds it all.
  result.Expand(static_cast<int>(textEnd - text) + 1);
  Base64Decoder decoder;  // one for all words: a group may span two words
  const char* plain = text;   // start of the plain text not yet appended
  const char* search = text;
  const char* afterBlanks = nullptr;  // past the blanks after the last word
  bool lastWasOther = false;
  char word[kWordBuffer];

  CharsetRun run;
  std::string charset;

  for (;;) {
    const char* p = host::FindChar(search, textEnd, '=');
    if (p == nullptr) break;
    const char* encoded = nullptr;
    bool quoted = false;
    WordKind kind = WordStart(p, textEnd, &encoded, &quoted, &charset);
    lastWasOther = kind == WordKind::Other;
    if (kind == WordKind::None) {
      search = p + 1;
      continue;
    }
    const char* end = host::FindChar(encoded, textEnd, '?');
    if (end == nullptr || end[1] != '=') {
      search = p + 1;
      continue;
    }

    int length = static_cast<int>(end - encoded);
    int count;
    if (quoted) {
      count = DecodeQ(encoded, length, word);
    } else {
      count = decoder.Decode(encoded, length, word, kWordBuffer);
      if (count < 0) {
        // Filled up: keep what fits with its NUL.
        count = kWordBuffer - 1;
        word[count] = '\0';
      }
    }
    // A NUL ends the word's text, as it ends any header text.
    if (const void* nul = std::memchr(word, '\0', static_cast<size_t>(count))) {
      count = static_cast<int>(static_cast<const char*>(nul) - word);
    }

    const bool converted = kind == WordKind::Other && !IsEucName(charset) &&
                           ConvertsCharset(charset.data(), charset.size());
    // Only white space between two adjacent words goes (RFC 2047); it
    // stays between a word and plain text.
    if (p == afterBlanks) plain = p;
    if (!converted || p != plain || !run.Continues(charset)) run.Flush(result);
    if (rawPlain) AddUndeclared(result, plain, static_cast<size_t>(p - plain));
    else result.Add(const_cast<char*>(plain), static_cast<int>(p - plain));
    if (converted) {
      run.Add(charset, word, static_cast<size_t>(count));
    } else if (kind == WordKind::Euc || (kind == WordKind::Other && IsEucName(charset))) {
      std::string text;
      if (EucToHostText(word, count, &text)) result.Add(&text[0], static_cast<int>(text.size()));
    } else if (kind == WordKind::Jis || std::memchr(word, kEsc, static_cast<size_t>(count)) != nullptr) {
      std::string text;
      JisToHostText(word, &text);
      result.Add(&text[0], static_cast<int>(text.size()));
    } else {
      // A charset not converted here (US-ASCII, one unknown): its bytes
      // by the undeclared rule.
      AddUndeclared(result, word, static_cast<size_t>(count));
    }

    plain = end + 2;
    afterBlanks = plain;
    while (*afterBlanks == ' ' || *afterBlanks == '\t') ++afterBlanks;
    search = plain;
  }

  run.Flush(result);
  if (rawPlain) AddUndeclared(result, plain, std::strlen(plain));
  else result.AddStr(plain);
  if (!lastWasOther && result.length > 0 &&
      host::FindChar(result.data, result.data + std::strlen(result.data), kEsc) != nullptr) {
    // Raw ISO-2022-JP in the plain parts.
    std::string text;
    JisToHostText(result.data, &text);
    result.Clear();
    result.data[0] = '\0';
    result.Add(&text[0], static_cast<int>(text.size()));
  }
  if (result.data == nullptr || result.data[0] == '\0') return nullptr;
  // Raw bytes a conversion passed on (single bytes of ISO-2022-JP) never
  // reach a UTF-8 host as they are.
  std::string repaired;
  host::RepairText(result.data, static_cast<size_t>(result.length), &repaired);
  if (repaired.size() != static_cast<size_t>(result.length) ||
      std::memcmp(repaired.data(), result.data, repaired.size()) != 0) {
    result.Clear();
    result.Add(&repaired[0], static_cast<int>(repaired.size()));
  }
  char* decoded = result.data;
  result.Detach();
  return decoded;
}

}  // namespace

char* DecodeEncodedWords(const char* text) { return DecodeWords(text, false); }

char* DecodeHeaderText(const char* text) { return DecodeWords(text, true); }
