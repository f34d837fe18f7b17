/*
 * Tests Base64 coding against known vectors, exact buffer limits and a second, slower
 * implementation. EncodeByRules and RuleDecoder spell out the rules step by step, and random input
 * must give the same result through them as through Base64Encoder and Base64Decoder. The decoder
 * keeps an unfinished group between calls, so several tests feed one object a text in pieces. The
 * random generators have fixed seeds, so a failing round can be repeated.
 */
#include "mime/base64.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

// The buffer has room for the padding and the NUL at any size: 1 byte gets 1 + 8 = 9 for the 5
// needed. Results up to 2 pass because Encode gives 2 for no bytes, which leaves an empty string.
std::string Encoded(const std::string& bytes) {
  std::vector<char> out(bytes.size() * 4 / 3 + 8);
  EXPECT_LE(Base64Encoder::Encode(static_cast<int>(bytes.size()), bytes.data(), out.data(),
                                  static_cast<int>(out.size())),
            2);
  return out.data();
}

struct Decoded {
  int result;
  std::string bytes;
};

// Puts a guard byte just behind outSize, so a write past the limit shows even when the result
// looks right. The decoder comes by reference because it may hold part of a group from an earlier
// call. On a negative result the bytes are dropped.
Decoded DecodeWith(Base64Decoder& decoder, const std::string& text, int outSize = 4096) {
  std::vector<char> out(static_cast<size_t>(outSize) + 1, '\x7f');
  int n = decoder.Decode(text.data(), static_cast<int>(text.size()), out.data(), outSize);
  EXPECT_EQ(out[static_cast<size_t>(outSize)], '\x7f') << "wrote past outSize";
  if (n >= 0) {
    EXPECT_EQ(out[static_cast<size_t>(n)], '\0');
  }
  return {n, n >= 0 ? std::string(out.data(), static_cast<size_t>(n)) : std::string()};
}

Decoded DecodeOnce(const std::string& text, int outSize = 4096) {
  Base64Decoder decoder;
  return DecodeWith(decoder, text, outSize);
}

TEST(Base64Value, Alphabet) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int c = 0; c < 256; ++c) {
    size_t at = alphabet.find(static_cast<char>(c));
    // '=' has its own value because padding takes a place in a group, while bytes with -2 are
    // skipped.
    int want = c == '=' ? -1 : (at == std::string::npos || c == 0 ? -2 : static_cast<int>(at));
    EXPECT_EQ(Base64Value(c), want) << c;
  }
}

TEST(Base64Encoder, EncodeCases) {
  struct Case {
    std::string in;
    const char* out;
  };
  // The bytes 00 FF FE split into 0, 15, 63 and 62, which reaches the last two signs of the
  // alphabet and shows that a leading NUL is data.
  const Case cases[] = {
      {"f", "Zg=="},       {"fo", "Zm8="},          {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},  {"foobar", "Zm9vYmFy"},
      {std::string("\0\xff\xfe", 3), "AP/+"},
      {"Hello, world! 0123456789", "SGVsbG8sIHdvcmxkISAwMTIzNDU2Nzg5"},
  };
  for (const Case& c : cases) EXPECT_EQ(Encoded(c.in), c.out);
}

TEST(Base64Encoder, ResultsAndBufferRules) {
  char out[16];
  std::memset(out, 'x', sizeof(out));
  // Result 2 stands for no input, beside 0 for success and 3 for too little room.
  EXPECT_EQ(Base64Encoder::Encode(0, "", out, sizeof(out)), 2);
  for (char c : out) EXPECT_EQ(c, '\0');  // the whole buffer is zeroed

  // "foo" needs 5 bytes; 4 is too small and leaves out alone.
  std::memset(out, 'x', sizeof(out));
  EXPECT_EQ(Base64Encoder::Encode(3, "foo", out, 4), 3);
  EXPECT_EQ(out[0], 'x');
  EXPECT_EQ(Base64Encoder::Encode(3, "foo", out, 5), 0);
  EXPECT_STREQ(out, "Zm9v");
  EXPECT_EQ(out[5], 'x');  // nothing beyond outSize
  std::memset(out, 'x', sizeof(out));
  EXPECT_EQ(Base64Encoder::Encode(1, "f", out, 12), 0);
  EXPECT_STREQ(out, "Zg==");
  for (int k = 4; k < 12; ++k) EXPECT_EQ(out[k], '\0');
}

TEST(Base64, RandomRoundTripsAndSplits) {
  std::mt19937 random(7);
  for (int round = 0; round < 200; ++round) {
    std::string bytes(random() % 300, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    std::string text = Encoded(bytes);
    // Adding 2 before the division rounds up to whole groups: 4 bytes give 2 groups, 8 characters.
    ASSERT_EQ(text.size(), (bytes.size() + 2) / 3 * 4);
    Decoded whole = DecodeOnce(text);
    ASSERT_EQ(whole.result, static_cast<int>(bytes.size()));
    ASSERT_EQ(whole.bytes, bytes);
    // The same text in pieces of any size, with line breaks and other
    // non-alphabet bytes inside, through one decoder.
    std::string noisy;
    for (size_t k = 0; k < text.size(); ++k) {
      noisy += text[k];
      if (random() % 5 == 0) noisy += "\r\n \t*\x80"[random() % 6];
    }
    Base64Decoder decoder;
    std::string joined;
    for (size_t at = 0; at < noisy.size();) {
      size_t piece = 1 + random() % 20;
      Decoded part = DecodeWith(decoder, noisy.substr(at, piece));
      // A short piece may finish no group and give 0, which is no error.
      ASSERT_GE(part.result, 0);
      joined += part.bytes;
      at += piece;
    }
    ASSERT_EQ(joined, bytes);
  }
}

TEST(Base64Decoder, GroupCarriedOverCalls) {
  Base64Decoder decoder;
  // Three characters make no group, so the call gives 0 and keeps them; the single "v" of the next
  // call brings out all three bytes.
  Decoded first = DecodeWith(decoder, "Zm9");
  EXPECT_EQ(first.result, 0);
  EXPECT_EQ(DecodeWith(decoder, "v").bytes, "foo");
  // Blanks and line breaks inside a group.
  EXPECT_EQ(DecodeOnce("Zm \r\n9v").bytes, "foo");
  EXPECT_EQ(DecodeOnce("").result, 0);
}

// Text behind a padded group is lost, not kept for later: the next call starts with an empty
// group.
TEST(Base64Decoder, PaddingEndsTheCall) {
  Base64Decoder decoder;
  Decoded d = DecodeWith(decoder, "Zg==Zm9v");
  EXPECT_EQ(d.result, 1);
  EXPECT_EQ(d.bytes, "f");
  // The decoder is ready for a new group.
  EXPECT_EQ(DecodeWith(decoder, "Zm9v").bytes, "foo");
  EXPECT_EQ(DecodeOnce("Zm8=Zm9v").bytes, "fo");
  EXPECT_EQ(DecodeOnce("Zm9vYg==").bytes, "foob");
  // A group split before its padding.
  EXPECT_EQ(DecodeWith(decoder, "Zm").result, 0);
  EXPECT_EQ(DecodeWith(decoder, "8=Zm9v").bytes, "fo");
}

TEST(Base64Decoder, OutputLimitCountsTheNul) {
  struct Case {
    const char* text;
    int outSize;
    int result;
  };
  // "Zm9v" gives 3 bytes, so it fails at 3 and fits at 4. An outSize of 0 fails even when there is
  // nothing to write, as for the empty text and the unfinished "Zm9".
  const Case cases[] = {
      {"Zm9v", 3, -1}, {"Zm9v", 4, 3},     {"Zm9vYmFy", 6, -1}, {"Zm9vYmFy", 7, 6},
      {"Zg==", 1, -1}, {"Zg==", 2, 1},     {"Zm8=", 2, -1},     {"Zm8=", 3, 2},
      {"", 1, 0},      {"", 0, -1},        {"Zm9", 0, -1},      {"Zm9vYmFyYmF6", 9, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeOnce(c.text, c.outSize).result, c.result) << c.text << " " << c.outSize;
}

TEST(Base64Decoder, MalformedPaddingStaysInBounds) {
  // '=' first or second: no bytes, the call ends.
  EXPECT_EQ(DecodeOnce("====Zm9v").result, 0);
  EXPECT_EQ(DecodeOnce("Z===Zm9v").result, 0);
  // With '=' in the third place the group gives one byte, whatever stands fourth: Z and m are 25
  // and 38, and 25 * 4 + 38 / 16 = 102, which is 'f'.
  EXPECT_EQ(DecodeOnce("Zm=vZm9v").bytes, "f");
}

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Packs up to three bytes into 24 bits, the first on top, and reads off four 6-bit values. "f"
// alone is 102 << 16, which gives 25 and 32 and then two '=' for the absent bytes: "Zg==".
std::string EncodeByRules(const std::string& bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    // The cast to unsigned char keeps bytes from 0x80 up from being sign-extended where char is
    // signed; the extra high bits would index outside the alphabet.
    uint32_t v = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kAlphabet[v & 63] : '=';
  }
  return out;
}

// The decoding rules one character at a time, with the decoder's state.
struct RuleDecoder {
  // The unfinished group, padding included. It outlives a call, as in the decoder under test.
  char pending[4] = {};
  int count = 0;
  // Gathers four characters, then writes up to three bytes, testing for room before the first and
  // after each. The test after each keeps a place for the NUL: with outSize 3 the third byte of
  // "Zm9v" makes j equal 3 and gives -1. Since count is reset before any byte is written, a call
  // that ends inside a group drops that group and the rest of its input.
  int Decode(const std::string& in, std::string* out, int outSize) {
    out->clear();
    int j = 0;
    for (char c : in) {
      int v = Base64Value(static_cast<unsigned char>(c));
      if (v == -2) continue;
      pending[count++] = c;
      if (count < 4) continue;
      count = 0;
      int v0 = Base64Value(static_cast<unsigned char>(pending[0]));
      int v1 = Base64Value(static_cast<unsigned char>(pending[1]));
      int v2 = Base64Value(static_cast<unsigned char>(pending[2]));
      int v3 = Base64Value(static_cast<unsigned char>(pending[3]));
      // One usable character holds only 6 bits, less than a byte, so nothing is written.
      if (v0 < 0 || v1 < 0) break;
      if (j == outSize) return -1;
      *out += static_cast<char>(v0 * 4 + v1 / 16);
      if (++j == outSize) return -1;
      if (v2 < 0) break;
      *out += static_cast<char>((v1 % 16) * 16 + v2 / 4);
      if (++j == outSize) return -1;
      if (v3 < 0) break;
      *out += static_cast<char>((v2 % 4) * 64 + v3);
      if (++j == outSize) return -1;
    }
    // Only an outSize of 0 can fail here; a buffer that filled up has already returned inside the
    // loop.
    return j < outSize ? j : -1;
  }
};

TEST(Base64Encoder, EveryLengthMatchesTheRules) {
  std::mt19937 random(21);
  for (size_t n = 0; n < 400; ++n) {
    std::string bytes(n, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    ASSERT_EQ(Encoded(bytes), EncodeByRules(bytes)) << n;
  }
}

TEST(Base64Decoder, MatchesTheRulesOnAnyText) {
  std::mt19937 random(23);
  for (int round = 0; round < 3000; ++round) {
    // Mostly alphabet, long clean runs, with some line breaks, junk and
    // padding, cut into pieces, into buffers of any size.
    std::string text;
    size_t n = random() % 300;
    // Sets how dirty the text is: 0 is pure alphabet, 1 adds line breaks, 2 also random bytes and
    // 3 also '='. A pick that the level doesn't allow falls through to an alphabet character.
    int junk = static_cast<int>(random() % 4);
    for (size_t k = 0; k < n; ++k) {
      unsigned pick = random() % 200;
      if (junk > 0 && pick < 4) text += "\r\n"[pick % 2];
      else if (junk > 1 && pick < 6) text += static_cast<char>(random());
      else if (junk > 2 && pick < 7) text += '=';
      else text += kAlphabet[random() % 64];
    }
    Base64Decoder decoder;
    RuleDecoder rules;
    for (size_t at = 0; at < text.size();) {
      size_t piece = 1 + random() % 120;
      std::string part = text.substr(at, piece);
      at += piece;
      // A piece of 120 characters can need 91 bytes, so sizes of 0 to 99 make some calls fail.
      // Both decoders go on with the next piece after -1, so they must also agree on what a failed
      // call leaves pending.
      int outSize = static_cast<int>(random() % 100);
      std::string want;
      int wantResult = rules.Decode(part, &want, outSize);
      Decoded got = DecodeWith(decoder, part, outSize);
      ASSERT_EQ(got.result, wantResult) << round << " " << part << " " << outSize;
      if (wantResult >= 0) {
        ASSERT_EQ(got.bytes, want) << round;
      }
    }
  }
}

TEST(Base64Decoder, EveryByteAtEveryPlaceOfABlock) {
  for (int c = 1; c < 256; ++c) {
    for (int at = 0; at < 40; ++at) {
      std::string text(48, 'Q');
      // 7 and 64 share no factor, so the 48 characters are all different and one taken from the
      // wrong place changes the output.
      for (size_t k = 0; k < text.size(); ++k) text[k] = kAlphabet[(k * 7) % 64];
      text[static_cast<size_t>(at)] = static_cast<char>(c);
      RuleDecoder rules;
      std::string want;
      int wantResult = rules.Decode(text, &want, 100);
      Decoded got = DecodeOnce(text, 100);
      ASSERT_EQ(got.result, wantResult) << c << " " << at;
      ASSERT_EQ(got.bytes, want) << c << " " << at;
    }
  }
}

// DecodeGroups takes the longest run of whole alphabet groups that fits,
// and decodes it as an idle decoder does.
TEST(Base64Decoder, WholeGroupsFromTheStart) {
  std::mt19937 random(31);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const size_t n = random() % 120;
    for (size_t k = 0; k < n; ++k) {
      const unsigned pick = random() % 60;
      text += pick == 0 ? '=' : pick == 1 ? '\r' : pick == 2 ? static_cast<char>(random()) : kAlphabet[random() % 64];
    }
    const int room = static_cast<int>(random() % 100);
    size_t run = 0;
    while (run < text.size() && Base64Value(static_cast<unsigned char>(text[run])) >= 0) ++run;
    // Cuts the valid run to whole groups and to the groups whose 3 bytes fit: 30 valid characters
    // and room 20 give min(7, 6) * 4 = 24. No place is kept for a NUL here, unlike in Decode.
    run = std::min(run / 4, static_cast<size_t>(room) / 3) * 4;
    std::vector<char> out(static_cast<size_t>(room) + 1, '\x7f');
    const int used = Base64Decoder::DecodeGroups(text.data(), static_cast<int>(text.size()), out.data(), room);
    ASSERT_EQ(used, static_cast<int>(run)) << round << " " << text << " " << room;
    ASSERT_EQ(out[static_cast<size_t>(room)], '\x7f') << "wrote past room";
    ASSERT_EQ(std::string(out.data(), run / 4 * 3), DecodeOnce(text.substr(0, run)).bytes) << round;
  }
}

TEST(Base64Encoder, ReadEncodedSlicesAFile) {
  testing_support::TempDir dir;
  std::string bytes;
  for (int k = 0; k < 200; ++k) bytes += static_cast<char>(k * 7);
  ASSERT_TRUE(testing_support::WriteWholeFile(dir.File("a.bin"), bytes));

  Base64Encoder encoder;
  char line[400] = "x";
  EXPECT_EQ(encoder.OpenFile(dir.File("missing.bin").c_str()), 1);
  EXPECT_EQ(encoder.ReadEncoded(line, 51), 2);  // no file held
  EXPECT_STREQ(line, "");
  ASSERT_EQ(encoder.OpenFile(dir.File("a.bin").c_str()), 0);
  std::string joined;
  int lines = 0;
  // 51 is a multiple of 3, so full slices encode to 68 characters without padding and the joined
  // lines decode as one text. Only the last slice, 47 bytes, ends in '='; padding any earlier
  // would end the decoding there.
  while (encoder.ReadEncoded(line, 51) == 0) {
    EXPECT_LE(std::strlen(line), 68u);
    joined += line;
    ++lines;
  }
  EXPECT_STREQ(line, "");
  EXPECT_EQ(lines, 4);  // 51 + 51 + 51 + 47
  EXPECT_EQ(DecodeOnce(joined).bytes, bytes);
  EXPECT_EQ(encoder.ReadEncoded(line, 51), 2);  // closed and forgotten
}

}  // namespace
