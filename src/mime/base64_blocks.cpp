#include "mime/base64_blocks.h"

#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#define VEXOR_BASE64_BLOCKS 1
#else
#define VEXOR_BASE64_BLOCKS 0
#endif

namespace base64_blocks {

#if VEXOR_BASE64_BLOCKS

namespace {

// Three bytes in each 32-bit lane become four 6-bit values, one per byte.
__attribute__((target("ssse3"))) inline __m128i Split(__m128i in) {
  in = _mm_shuffle_epi8(in, _mm_set_epi8(10, 11, 9, 10, 7, 8, 6, 7, 4, 5, 3, 4, 1, 2, 0, 1));
  const __m128i t0 = _mm_and_si128(in, _mm_set1_epi32(0x0fc0fc00));
  const __m128i t1 = _mm_mulhi_epu16(t0, _mm_set1_epi32(0x04000040));
  const __m128i t2 = _mm_and_si128(in, _mm_set1_epi32(0x003f03f0));
  const __m128i t3 = _mm_mullo_epi16(t2, _mm_set1_epi32(0x01000010));
  return _mm_or_si128(t1, t3);
}

// 6-bit values to alphabet characters: each range gets its offset.
__attribute__((target("ssse3"))) inline __m128i ToAlphabet(__m128i values) {
  const __m128i offsets = _mm_setr_epi8(65, 71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 0, 0);
  __m128i index = _mm_subs_epu8(values, _mm_set1_epi8(51));
  index = _mm_sub_epi8(index, _mm_cmpgt_epi8(values, _mm_set1_epi8(25)));
  return _mm_add_epi8(values, _mm_shuffle_epi8(offsets, index));
}

}  // namespace

bool Available() {
  static const bool available = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") != 0;
  }();
  return available;
}

__attribute__((target("ssse3"))) size_t Encode(const unsigned char* in, size_t len, char* out) {
  size_t i = 0;
  for (; len - i >= 16; i += 12, out += 16) {
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), ToAlphabet(Split(block)));
  }
  return i;
}

__attribute__((target("ssse3"))) size_t Decode(const unsigned char* in, size_t count, unsigned char* out,
                                                size_t room) {
  // A character is outside the alphabet when the class bits of its low
  // nibble and of its high nibble meet.
  const __m128i lowClasses = _mm_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A,
                                           0x1B, 0x1B, 0x1B, 0x1A);
  const __m128i highClasses = _mm_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10,
                                            0x10, 0x10, 0x10, 0x10);
  // Offset from character to value by high nibble; '/' uses slot 1.
  const __m128i offsets = _mm_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m128i nibble = _mm_set1_epi8(0x0F);
  const __m128i slash = _mm_set1_epi8('/');
  const __m128i zero = _mm_setzero_si128();
  size_t i = 0;
  size_t j = 0;
  while (count - i >= 16 && room - j >= 16) {
    __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    const __m128i high = _mm_and_si128(_mm_srli_epi32(chars, 4), nibble);
    const __m128i low = _mm_and_si128(chars, nibble);
    const __m128i bad = _mm_and_si128(_mm_shuffle_epi8(lowClasses, low), _mm_shuffle_epi8(highClasses, high));
    const int good = _mm_movemask_epi8(_mm_cmpeq_epi8(bad, zero));
    // Each 32-bit lane is a group of its own: the groups before the first
    // character outside the alphabet still decode from this block.
    const size_t groups = good == 0xFFFF ? 4 : static_cast<size_t>(__builtin_ctz(~good)) / 4;
    if (groups == 0) break;
    const __m128i roll = _mm_shuffle_epi8(offsets, _mm_add_epi8(_mm_cmpeq_epi8(chars, slash), high));
    const __m128i values = _mm_add_epi8(chars, roll);
    // Four 6-bit values per lane into three bytes, first byte first.
    const __m128i pairs = _mm_maddubs_epi16(values, _mm_set1_epi32(0x01400140));
    const __m128i lanes = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00011000));
    const __m128i bytes =
        _mm_shuffle_epi8(lanes, _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), bytes);
    i += groups * 4;
    j += groups * 3;
    if (groups < 4) break;
  }
  return i;
}

#else

bool Available() { return false; }
size_t Encode(const unsigned char*, size_t, char*) { return 0; }
size_t Decode(const unsigned char*, size_t, unsigned char*, size_t) { return 0; }

#endif

}  // namespace base64_blocks
