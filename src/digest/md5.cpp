/*
 * Computes MD5 digests and builds HMAC-MD5 and the CRAM-MD5 login answer on top of them. A digest
 * takes Md5Start, one Md5Add per piece of input, then Md5Finish; between calls Md5Context carries
 * the chaining state, the bit count and the bytes of an unfinished block. Compress does the
 * arithmetic on whole 64-byte blocks, while Md5Add and Md5Finish decide what reaches it. Md5Finish
 * wipes the context, so it needs Md5Start again before the next message, as between the two passes
 * of HmacMd5Hex.
 */
#include "digest/md5.h"

#include <cstring>

#include "mime/base64.h"

namespace {

// n must stay within 1 to 31, since shifting a 32-bit value by 32 is undefined; the steps below
// use 4 to 23.
inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Assembles the word byte by byte, lowest first, so the result depends on neither the host's byte
// order nor the alignment of p.
inline uint32_t Load32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// The four rounds of RFC 1321. F and G are written so that the compiler can
// schedule them without a dependency on the newest word: G adds its two
// halves, which never share a set bit; I uses the OR-with-NOT form.
#define MD5_F(x, y, z) ((((y) ^ (z)) & (x)) ^ (z))
#define MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))
// The step macros read the array w from the enclosing scope and assign only their first argument;
// s is the rotation and t the additive constant.
#define MD5_STEP_F(a, b, c, d, k, s, t) a = b + Rotl(a + MD5_F(b, c, d) + w[k] + (t), s)
#define MD5_STEP_G(a, b, c, d, k, s, t) \
  a = b + Rotl(a + ((d) & (b)) + (~(d) & (c)) + w[k] + (t), s)
#define MD5_STEP_H(a, b, c, d, k, s, t) a = b + Rotl(a + MD5_H(b, c, d) + w[k] + (t), s)
#define MD5_STEP_I(a, b, c, d, k, s, t) a = b + Rotl(a + MD5_I(b, c, d) + w[k] + (t), s)

// Folds count consecutive 64-byte blocks into state, which is written back only after the last
// one; a count of 0 leaves it unchanged.
void Compress(uint32_t state[4], const unsigned char* blocks, size_t count) {
  uint32_t a0 = state[0], b0 = state[1], c0 = state[2], d0 = state[3];
  for (; count > 0; --count, blocks += 64) {
    uint32_t w[16];
    for (int k = 0; k < 16; ++k) w[k] = Load32(blocks + 4 * k);
    uint32_t a = a0, b = b0, c = c0, d = d0;

    // The register arguments shift by one place per step instead of the values being moved; after
    // four steps each register has been replaced once.
    MD5_STEP_F(a, b, c, d, 0, 7, 0xd76aa478);
    MD5_STEP_F(d, a, b, c, 1, 12, 0xe8c7b756);
    MD5_STEP_F(c, d, a, b, 2, 17, 0x242070db);
    MD5_STEP_F(b, c, d, a, 3, 22, 0xc1bdceee);
    MD5_STEP_F(a, b, c, d, 4, 7, 0xf57c0faf);
    MD5_STEP_F(d, a, b, c, 5, 12, 0x4787c62a);
    MD5_STEP_F(c, d, a, b, 6, 17, 0xa8304613);
    MD5_STEP_F(b, c, d, a, 7, 22, 0xfd469501);
    MD5_STEP_F(a, b, c, d, 8, 7, 0x698098d8);
    MD5_STEP_F(d, a, b, c, 9, 12, 0x8b44f7af);
    MD5_STEP_F(c, d, a, b, 10, 17, 0xffff5bb1);
    MD5_STEP_F(b, c, d, a, 11, 22, 0x895cd7be);
    MD5_STEP_F(a, b, c, d, 12, 7, 0x6b901122);
    MD5_STEP_F(d, a, b, c, 13, 12, 0xfd987193);
    MD5_STEP_F(c, d, a, b, 14, 17, 0xa679438e);
    MD5_STEP_F(b, c, d, a, 15, 22, 0x49b40821);

    // The word index now advances by 5 modulo 16: 1, 6, 11, 0, and so on, so each word is still
    // used once.
    MD5_STEP_G(a, b, c, d, 1, 5, 0xf61e2562);
    MD5_STEP_G(d, a, b, c, 6, 9, 0xc040b340);
    MD5_STEP_G(c, d, a, b, 11, 14, 0x265e5a51);
    MD5_STEP_G(b, c, d, a, 0, 20, 0xe9b6c7aa);
    MD5_STEP_G(a, b, c, d, 5, 5, 0xd62f105d);
    MD5_STEP_G(d, a, b, c, 10, 9, 0x02441453);
    MD5_STEP_G(c, d, a, b, 15, 14, 0xd8a1e681);
    MD5_STEP_G(b, c, d, a, 4, 20, 0xe7d3fbc8);
    MD5_STEP_G(a, b, c, d, 9, 5, 0x21e1cde6);
    MD5_STEP_G(d, a, b, c, 14, 9, 0xc33707d6);
    MD5_STEP_G(c, d, a, b, 3, 14, 0xf4d50d87);
    MD5_STEP_G(b, c, d, a, 8, 20, 0x455a14ed);
    MD5_STEP_G(a, b, c, d, 13, 5, 0xa9e3e905);
    MD5_STEP_G(d, a, b, c, 2, 9, 0xfcefa3f8);
    MD5_STEP_G(c, d, a, b, 7, 14, 0x676f02d9);
    MD5_STEP_G(b, c, d, a, 12, 20, 0x8d2a4c8a);

    // Here the index starts at 5 and advances by 3 modulo 16: 5, 8, 11, 14, 1.
    MD5_STEP_H(a, b, c, d, 5, 4, 0xfffa3942);
    MD5_STEP_H(d, a, b, c, 8, 11, 0x8771f681);
    MD5_STEP_H(c, d, a, b, 11, 16, 0x6d9d6122);
    MD5_STEP_H(b, c, d, a, 14, 23, 0xfde5380c);
    MD5_STEP_H(a, b, c, d, 1, 4, 0xa4beea44);
    MD5_STEP_H(d, a, b, c, 4, 11, 0x4bdecfa9);
    MD5_STEP_H(c, d, a, b, 7, 16, 0xf6bb4b60);
    MD5_STEP_H(b, c, d, a, 10, 23, 0xbebfbc70);
    MD5_STEP_H(a, b, c, d, 13, 4, 0x289b7ec6);
    MD5_STEP_H(d, a, b, c, 0, 11, 0xeaa127fa);
    MD5_STEP_H(c, d, a, b, 3, 16, 0xd4ef3085);
    MD5_STEP_H(b, c, d, a, 6, 23, 0x04881d05);
    MD5_STEP_H(a, b, c, d, 9, 4, 0xd9d4d039);
    MD5_STEP_H(d, a, b, c, 12, 11, 0xe6db99e5);
    MD5_STEP_H(c, d, a, b, 15, 16, 0x1fa27cf8);
    MD5_STEP_H(b, c, d, a, 2, 23, 0xc4ac5665);

    // Here the index starts at 0 and advances by 7 modulo 16: 0, 7, 14, 5.
    MD5_STEP_I(a, b, c, d, 0, 6, 0xf4292244);
    MD5_STEP_I(d, a, b, c, 7, 10, 0x432aff97);
    MD5_STEP_I(c, d, a, b, 14, 15, 0xab9423a7);
    MD5_STEP_I(b, c, d, a, 5, 21, 0xfc93a039);
    MD5_STEP_I(a, b, c, d, 12, 6, 0x655b59c3);
    MD5_STEP_I(d, a, b, c, 3, 10, 0x8f0ccc92);
    MD5_STEP_I(c, d, a, b, 10, 15, 0xffeff47d);
    MD5_STEP_I(b, c, d, a, 1, 21, 0x85845dd1);
    MD5_STEP_I(a, b, c, d, 8, 6, 0x6fa87e4f);
    MD5_STEP_I(d, a, b, c, 15, 10, 0xfe2ce6e0);
    MD5_STEP_I(c, d, a, b, 6, 15, 0xa3014314);
    MD5_STEP_I(b, c, d, a, 13, 21, 0x4e0811a1);
    MD5_STEP_I(a, b, c, d, 4, 6, 0xf7537e82);
    MD5_STEP_I(d, a, b, c, 11, 10, 0xbd3af235);
    MD5_STEP_I(c, d, a, b, 2, 15, 0x2ad7d2bb);
    MD5_STEP_I(b, c, d, a, 9, 21, 0xeb86d391);

    // The block's result is added to the values it started from, and the sums are the input of the
    // next block.
    a0 += a;
    b0 += b;
    c0 += c;
    d0 += d;
  }
  state[0] = a0;
  state[1] = b0;
  state[2] = c0;
  state[3] = d0;
}

void ToHex(const unsigned char digest[16], char* out) {
  static const char kDigits[] = "0123456789abcdef";
  for (int k = 0; k < 16; ++k) {
    out[2 * k] = kDigits[digest[k] >> 4];
    out[2 * k + 1] = kDigits[digest[k] & 15];
  }
  out[32] = '\0';
}

// Must remain a power of two, because kBlock - 1 serves as the mask for remainders.
constexpr int kBlock = 64;

}  // namespace

void Md5Start(Md5Context* context) {
  context->state[0] = 0x67452301;
  context->state[1] = 0xefcdab89;
  context->state[2] = 0x98badcfe;
  context->state[3] = 0x10325476;
  context->bitCount = 0;
}

void Md5Add(Md5Context* context, const void* bytes, size_t size) {
  const unsigned char* in = static_cast<const unsigned char*>(bytes);
  // Bytes waiting in block, derived from the count before this call's size is added: after 70
  // bytes bitCount is 560, and 70 & 63 gives 6.
  size_t used = static_cast<size_t>((context->bitCount >> 3) & (kBlock - 1));
  context->bitCount += static_cast<uint64_t>(size) << 3;
  if (used > 0) {
    size_t take = kBlock - used;
    // Too little to complete the block: keep it for later. Otherwise, with 60 bytes waiting and 10
    // arriving, 4 complete the block and 6 go on below.
    if (size < take) {
      std::memcpy(context->block + used, in, size);
      return;
    }
    std::memcpy(context->block + used, in, take);
    Compress(context->state, context->block, 1);
    in += take;
    size -= take;
  }
  // Whole blocks are compressed straight from the caller's memory, without a copy through block.
  if (size >= kBlock) {
    Compress(context->state, in, size / kBlock);
    in += size & ~static_cast<size_t>(kBlock - 1);
    size &= kBlock - 1;
  }
  // Nothing is waiting at this point, so the tail of at most 63 bytes goes to the start of block.
  if (size > 0) std::memcpy(context->block, in, size);
}

void Md5Finish(Md5Context* context, unsigned char digest[16]) {
  uint64_t bits = context->bitCount;
  size_t used = static_cast<size_t>((bits >> 3) & (kBlock - 1));
  // There is room for this marker because Md5Add compresses a block as soon as it is full, leaving
  // at most 63 bytes waiting.
  context->block[used++] = 0x80;
  // The last 8 bytes are reserved for the length. A 55-byte message makes used 56 and fits in one
  // block; a 56-byte message makes it 57, so this block is zero-filled and compressed and the
  // length goes into a second one.
  if (used > kBlock - 8) {
    std::memset(context->block + used, 0, kBlock - used);
    Compress(context->state, context->block, 1);
    used = 0;
  }
  std::memset(context->block + used, 0, kBlock - 8 - used);
  // The message length in bits, lowest byte first; the padding is written directly to block and so
  // is not counted.
  for (int k = 0; k < 8; ++k) context->block[kBlock - 8 + k] = static_cast<unsigned char>(bits >> (8 * k));
  Compress(context->state, context->block, 1);
  for (int k = 0; k < 4; ++k) {
    // Lowest byte first, the reverse of Load32: a state word 0x67452301 comes out as 01 23 45 67.
    for (int b = 0; b < 4; ++b) digest[4 * k + b] = static_cast<unsigned char>(context->state[k] >> (8 * b));
  }
  std::memset(context, 0, sizeof(*context));
}

char* Md5Hex(const char* text, char* out) {
  Md5Context context;
  Md5Start(&context);
  // A null text gives the digest of the empty message.
  if (text != nullptr) Md5Add(&context, text, std::strlen(text));
  unsigned char digest[16];
  Md5Finish(&context, digest);
  ToHex(digest, out);
  return out;
}

void HmacMd5Hex(const void* data, int dataLength, const char* key, int keyLength, char* out) {
  unsigned char keyBlock[kBlock] = {};
  if (keyLength < 0 || key == nullptr) keyLength = 0;
  // A key of exactly 64 bytes is used as it is; a longer one is replaced by its 16-byte digest,
  // and the other 48 bytes of keyBlock stay zero.
  if (keyLength > kBlock) {
    Md5Context keyContext;
    Md5Start(&keyContext);
    Md5Add(&keyContext, key, static_cast<size_t>(keyLength));
    Md5Finish(&keyContext, keyBlock);
  } else if (keyLength > 0) {
    std::memcpy(keyBlock, key, static_cast<size_t>(keyLength));
  }
  unsigned char pad[kBlock];
  // The inner pass hashes the key XORed with 0x36 and then the data; the outer pass hashes the key
  // XORed with 0x5C and then the inner digest.
  for (int k = 0; k < kBlock; ++k) pad[k] = keyBlock[k] ^ 0x36;
  Md5Context context;
  Md5Start(&context);
  Md5Add(&context, pad, kBlock);
  if (data != nullptr && dataLength > 0) Md5Add(&context, data, static_cast<size_t>(dataLength));
  unsigned char inner[16];
  Md5Finish(&context, inner);
  for (int k = 0; k < kBlock; ++k) pad[k] = keyBlock[k] ^ 0x5C;
  Md5Start(&context);
  Md5Add(&context, pad, kBlock);
  Md5Add(&context, inner, sizeof(inner));
  unsigned char digest[16];
  Md5Finish(&context, digest);
  ToHex(digest, out);
  // The key material does not outlive the call.
  std::memset(keyBlock, 0, sizeof(keyBlock));
  std::memset(pad, 0, sizeof(pad));
}

void CramMd5Response(const char* challenge, const char* user, const char* password, char* out) {
  out[0] = '\0';
  if (challenge == nullptr || user == nullptr) return;
  size_t challengeLength = std::strlen(challenge);
  size_t userLength = std::strlen(user);
  // These limits keep the fixed buffers sufficient: a 511-byte user name, a blank, 32 digits and
  // the NUL take 545 bytes of answer, and the 544 text bytes become 728 Base64 characters.
  if (challengeLength >= 512 || userLength > 511) return;

  char decoded[512];
  Base64Decoder decoder;
  int decodedLength = decoder.Decode(challenge, static_cast<int>(challengeLength), decoded, sizeof(decoded));
  // A challenge that fails to decode is treated as an empty message, and an answer is still
  // produced.
  if (decodedLength < 0) decodedLength = 0;

  char answer[1024];
  std::memcpy(answer, user, userLength);
  answer[userLength] = ' ';
  const char* key = password != nullptr ? password : "";
  // HmacMd5Hex writes its digits and NUL right behind the blank, which makes answer one terminated
  // string for strlen below.
  HmacMd5Hex(decoded, decodedLength, key, static_cast<int>(std::strlen(key)), answer + userLength + 1);

  char encoded[1024];
  if (Base64Encoder::Encode(static_cast<int>(std::strlen(answer)), answer, encoded, sizeof(encoded)) != 0) return;
  std::strcpy(out, encoded);
}
