// RFC 2047 encoded words in header text, decoded to Shift_JIS.
#include <cstdlib>
#include <cstring>

#include "foundation/sjis.h"
#include "foundation/vcstr.h"
#include "mime/base64.h"
#include "mime/japanese.h"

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

// Recognises a word start at '='; sets where the encoded text begins and
// whether it is Q-encoded.
WordKind WordStart(const char* p, const char** encoded, bool* quoted) {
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
  const char* mark = FindCharSjis(p + 2, '?');
  if (mark == nullptr) return WordKind::None;
  char how = mark[1];
  if ((how != 'B' && how != 'b' && how != 'Q' && how != 'q') || mark[2] != '?') return WordKind::None;
  *quoted = how == 'Q' || how == 'q';
  *encoded = mark + 3;
  return WordKind::Other;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

// Q text to bytes: "=XY" is one byte, '_' a blank. Stops before the buffer's
// last byte, which is kept for the NUL.
int DecodeQ(const char* in, int length, char* out) {
  int j = 0;
  for (int i = 0; i < length && j < kWordBuffer - 1;) {
    char c = in[i];
    if (c == '=' && length - i >= 3) {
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

}  // namespace

char* DecodeEncodedWords(const char* text) {
  if (text == nullptr || *text == '\0') return nullptr;
  VCStr result;
  // Decoding never makes the text longer, so this one block holds it all.
  result.Expand(static_cast<int>(std::strlen(text)) + 1);
  Base64Decoder decoder;  // one for all words: a group may span two words
  const char* plain = text;   // start of the plain text not yet appended
  const char* search = text;
  bool lastWasOther = false;
  char word[kWordBuffer];

  for (;;) {
    const char* p = FindCharSjis(search, '=');
    if (p == nullptr) break;
    const char* encoded = nullptr;
    bool quoted = false;
    WordKind kind = WordStart(p, &encoded, &quoted);
    lastWasOther = kind == WordKind::Other;
    if (kind == WordKind::None) {
      search = p + 1;
      continue;
    }
    const char* end = FindCharSjis(encoded, '?');
    if (end == nullptr || end[1] != '=') {
      search = p + 1;
      continue;
    }

    result.Add(const_cast<char*>(plain), static_cast<int>(p - plain));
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

    if (kind == WordKind::Euc) {
      int converted = 0;
      char* sjis = EucToSjis(word, count, &converted);
      if (sjis != nullptr) {
        result.Add(sjis, converted);
        std::free(sjis);
      }
    } else {
      if (kind == WordKind::Jis || std::memchr(word, kEsc, static_cast<size_t>(count)) != nullptr) {
        JisToSjis(word);
      }
      result.AddStr(word);
    }

    const char* next = end + 2;
    while (*next == ' ' || *next == '\t') ++next;
    plain = next;
    search = next;
  }

  result.AddStr(plain);
  if (!lastWasOther && result.length > 0 && FindCharSjis(result.data, kEsc) != nullptr) {
    // Raw ISO-2022-JP in the plain parts.
    JisToSjis(result.data);
    result.length = static_cast<int32_t>(std::strlen(result.data));
  }
  if (result.data == nullptr || result.data[0] == '\0') return nullptr;
  char* decoded = result.data;
  result.Detach();
  return decoded;
}
