#include "mime/base64.h"

#include "mime/base64_blocks.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr int AlphabetValue(int c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  if (c == '=') return -1;
  return -2;
}

// The encoder turns 12 bits at a time into two characters; the decoder
// looks each character up in the table of its place in the group, the
// tables holding the value already shifted to its output bits, so a group
// is four loads and three ORs. Anything but an alphabet character sets bit
// 24, which sends the group to the careful path.
constexpr uint32_t kBad = 0x01000000u;

struct Tables {
  signed char value[256];
  uint16_t pair[4096];  // two characters, first in the low byte
  uint32_t place[4][256];
  constexpr Tables() : value(), pair(), place() {
    for (int c = 0; c < 256; ++c) {
      int v = AlphabetValue(c);
      value[c] = static_cast<signed char>(v);
      if (v < 0) {
        for (int k = 0; k < 4; ++k) place[k][c] = kBad;
        continue;
      }
      uint32_t u = static_cast<uint32_t>(v);
      place[0][c] = u << 2;
      place[1][c] = (u >> 4) | ((u & 15) << 12);
      place[2][c] = ((u >> 2) << 8) | ((u & 3) << 22);
      place[3][c] = u << 16;
    }
    for (int i = 0; i < 4096; ++i) {
      pair[i] = static_cast<uint16_t>(static_cast<unsigned char>(kAlphabet[i >> 6]) |
                                      (static_cast<unsigned char>(kAlphabet[i & 63]) << 8));
    }
  }
};
constexpr Tables kTables;

inline void PutPair(char* out, uint32_t twelveBits) {
  uint16_t p = kTables.pair[twelveBits];
  out[0] = static_cast<char>(p & 0xFF);
  out[1] = static_cast<char>(p >> 8);
}

// Encodes len bytes; writes exactly 4 * ceil(len / 3) characters.
char* EncodeBody(const unsigned char* in, size_t len, char* out) {
  size_t i = 0;
  if (base64_blocks::Available()) {
    i = base64_blocks::Encode(in, len, out);
    out += i / 3 * 4;
  }
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  // Six bytes per step from one 8-byte load, eight characters per store.
  const uint16_t* pair = kTables.pair;
  for (; i + 14 <= len; i += 12, out += 16) {
    uint64_t a, b;
    std::memcpy(&a, in + i, 8);
    std::memcpy(&b, in + i + 6, 8);
    a = __builtin_bswap64(a);
    b = __builtin_bswap64(b);
    uint64_t ca = static_cast<uint64_t>(pair[(a >> 52) & 0xFFF]) | static_cast<uint64_t>(pair[(a >> 40) & 0xFFF]) << 16 |
                  static_cast<uint64_t>(pair[(a >> 28) & 0xFFF]) << 32 |
                  static_cast<uint64_t>(pair[(a >> 16) & 0xFFF]) << 48;
    uint64_t cb = static_cast<uint64_t>(pair[(b >> 52) & 0xFFF]) | static_cast<uint64_t>(pair[(b >> 40) & 0xFFF]) << 16 |
                  static_cast<uint64_t>(pair[(b >> 28) & 0xFFF]) << 32 |
                  static_cast<uint64_t>(pair[(b >> 16) & 0xFFF]) << 48;
    std::memcpy(out, &ca, 8);
    std::memcpy(out + 8, &cb, 8);
  }
#endif
  for (; i + 3 <= len; i += 3, out += 4) {
    uint32_t v = (static_cast<uint32_t>(in[i]) << 16) | (static_cast<uint32_t>(in[i + 1]) << 8) | in[i + 2];
    PutPair(out, v >> 12);
    PutPair(out + 2, v & 0xFFF);
  }
  size_t rest = len - i;
  if (rest == 1) {
    uint32_t v = static_cast<uint32_t>(in[i]) << 16;
    PutPair(out, v >> 12);
    out[2] = '=';
    out[3] = '=';
    out += 4;
  } else if (rest == 2) {
    uint32_t v = (static_cast<uint32_t>(in[i]) << 16) | (static_cast<uint32_t>(in[i + 1]) << 8);
    PutPair(out, v >> 12);
    out[2] = kAlphabet[(v >> 6) & 63];
    out[3] = '=';
    out += 4;
  }
  return out;
}

}  // namespace

int Base64Value(int c) { return kTables.value[c & 0xFF]; }

Base64Encoder::Base64Encoder() : file_(platform::kInvalidFile) {}

Base64Encoder::~Base64Encoder() {
  if (file_ != platform::kInvalidFile) platform::CloseFile(file_);
}

int Base64Encoder::Encode(int len, const void* bytes, char* out, int outSize) {
  if (len < 0) len = 0;
  int64_t need = 4 * ((static_cast<int64_t>(len) + 2) / 3) + 1;
  if (out == nullptr || outSize < need) return 3;
  char* end = EncodeBody(static_cast<const unsigned char*>(bytes), static_cast<size_t>(len), out);
  // The whole buffer ends up zeroed behind the text; only the part not
  // written is cleared.
  std::memset(end, 0, static_cast<size_t>(outSize - (end - out)));
  return len == 0 ? 2 : 0;
}

int Base64Encoder::OpenFile(const char* path) {
  if (file_ != platform::kInvalidFile) {
    platform::CloseFile(file_);
    file_ = platform::kInvalidFile;
  }
  if (path == nullptr || platform::PathKind(path) != 1) return 1;
  file_ = platform::OpenForReading(path);
  return file_ == platform::kInvalidFile ? 1 : 0;
}

int Base64Encoder::ReadEncoded(char* out, int n) {
  if (n > 256) n = 256;
  unsigned char slice[256];
  long got = 0;
  if (file_ != platform::kInvalidFile && n > 0) got = platform::ReadFile(file_, slice, static_cast<unsigned long>(n));
  if (got <= 0) {
    out[0] = '\0';
    if (file_ != platform::kInvalidFile) platform::CloseFile(file_);
    file_ = platform::kInvalidFile;
    return 2;
  }
  char* end = EncodeBody(slice, static_cast<size_t>(got), out);
  *end = '\0';
  return 0;
}

Base64Decoder::Base64Decoder() : file_(platform::kInvalidFile), pending_(), pendingCount_(0) {}

Base64Decoder::~Base64Decoder() {
  if (file_ != platform::kInvalidFile) platform::CloseFile(file_);
}

int Base64Decoder::DecodeGroups(const char* in, int count, char* outChars, int room) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(in);
  unsigned char* out = reinterpret_cast<unsigned char*>(outChars);
  int i = 0;
  int j = 0;
  // The vector step stores 16 bytes for every 12 it decodes.
  if (count >= 16 && room >= 16 && base64_blocks::Available()) {
    i = static_cast<int>(base64_blocks::Decode(s, static_cast<size_t>(count), out, static_cast<size_t>(room)));
    j = i / 4 * 3;
    // Stopped with a block still in reach: the group at i holds a byte
    // outside the alphabet.
    if (count - i >= 16 && room - j >= 16) return i;
  }
  while (count - i >= 4 && room - j >= 3) {
    uint32_t w = kTables.place[0][s[i]] | kTables.place[1][s[i + 1]] | kTables.place[2][s[i + 2]] |
                 kTables.place[3][s[i + 3]];
    if (w & kBad) break;
    out[j] = static_cast<unsigned char>(w);
    out[j + 1] = static_cast<unsigned char>(w >> 8);
    out[j + 2] = static_cast<unsigned char>(w >> 16);
    i += 4;
    j += 3;
  }
  return i;
}

int Base64Decoder::Decode(const char* in, int count, char* outChars, int outSize) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(in);
  unsigned char* out = reinterpret_cast<unsigned char*>(outChars);
  int i = 0;
  int j = 0;
  if (s == nullptr) count = 0;
  while (i < count) {
    if (pendingCount_ == 0) {
      // Whole groups of alphabet characters, leaving room for the NUL.
      // Gives the same bytes as the group rule below.
      const int used = DecodeGroups(in + i, count - i, outChars + j, outSize - j - 1);
      i += used;
      j += used / 4 * 3;
      if (i >= count) break;
    }
    unsigned char c = s[i++];
    int v = kTables.value[c];
    if (v == -2) continue;
    pending_[pendingCount_++] = static_cast<char>(c);
    if (pendingCount_ < 4) continue;
    pendingCount_ = 0;
    int v0 = kTables.value[static_cast<unsigned char>(pending_[0])];
    int v1 = kTables.value[static_cast<unsigned char>(pending_[1])];
    int v2 = kTables.value[static_cast<unsigned char>(pending_[2])];
    int v3 = kTables.value[static_cast<unsigned char>(pending_[3])];
    if (v0 < 0 || v1 < 0) break;  // malformed: ends the call like padding
    if (j >= outSize) return -1;
    out[j++] = static_cast<unsigned char>(v0 * 4 + v1 / 16);
    if (j == outSize) return -1;
    if (v2 < 0) break;
    out[j++] = static_cast<unsigned char>((v1 % 16) * 16 + v2 / 4);
    if (j == outSize) return -1;
    if (v3 < 0) break;
    out[j++] = static_cast<unsigned char>((v2 % 4) * 64 + v3);
    if (j == outSize) return -1;
  }
  // No room for the NUL can only mean an empty buffer.
  if (j >= outSize) return -1;
  out[j] = '\0';
  return j;
}
