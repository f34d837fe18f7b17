#include "digest/md5.h"

#include <gtest/gtest.h>

#include <string>

#include "mime/base64.h"

namespace {

std::string Md5Of(const std::string& text) {
  char out[33];
  Md5Hex(text.c_str(), out);
  return out;
}

std::string Hmac(const std::string& data, const std::string& key) {
  char out[33];
  HmacMd5Hex(data.data(), static_cast<int>(data.size()), key.data(), static_cast<int>(key.size()), out);
  return out;
}

TEST(Md5, Rfc1321Vectors) {
  struct Case {
    const char* text;
    const char* hex;
  };
  const Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const Case& c : cases) EXPECT_EQ(Md5Of(c.text), c.hex) << c.text;
}

TEST(Md5, IncrementalAddsMatchOneAdd) {
  std::string text;
  for (int k = 0; k < 300; ++k) text += static_cast<char>('a' + k % 26);
  char whole[33];
  Md5Hex(text.c_str(), whole);
  for (size_t step : {1u, 7u, 63u, 64u, 65u, 129u}) {
    Md5Context context;
    Md5Start(&context);
    for (size_t at = 0; at < text.size(); at += step) {
      Md5Add(&context, text.data() + at, std::min(step, text.size() - at));
    }
    unsigned char digest[16];
    Md5Finish(&context, digest);
    char hex[33];
    for (int k = 0; k < 16; ++k) snprintf(hex + 2 * k, 3, "%02x", digest[k]);
    EXPECT_STREQ(hex, whole) << step;
    // Finishing clears the context.
    const unsigned char* raw = reinterpret_cast<const unsigned char*>(&context);
    for (size_t k = 0; k < sizeof(context); ++k) ASSERT_EQ(raw[k], 0u);
  }
}

TEST(HmacMd5, Rfc2104Vectors) {
  EXPECT_EQ(Hmac("Hi There", std::string(16, '\x0b')), "9294727a3638bb1c13f48ef8158bfc9d");
  EXPECT_EQ(Hmac("what do ya want for nothing?", "Jefe"), "750c783e6ab0b503eaa86e310a5db738");
  EXPECT_EQ(Hmac(std::string(50, '\xdd'), std::string(16, '\xaa')), "56be34521d144c88dbb8c733f0e8b3f6");
}

TEST(HmacMd5, LongKeysAreHashedFirst) {
  // RFC 2202 cases 6 and 7: an 80-byte key.
  const std::string key(80, '\xaa');
  EXPECT_EQ(Hmac("Test Using Larger Than Block-Size Key - Hash Key First", key), "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd");
  EXPECT_EQ(Hmac("Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data", key),
            "6f630fad67cda0ee1fb1f562db3aa53e");
  // The 80-byte key gives what its digest used as the key gives ...
  Md5Context context;
  Md5Start(&context);
  Md5Add(&context, key.data(), key.size());
  unsigned char digest[16];
  Md5Finish(&context, digest);
  const std::string hashed(reinterpret_cast<char*>(digest), 16);
  EXPECT_EQ(Hmac("data", key), Hmac("data", hashed));
  // ... while a 64-byte key is used as it is.
  const std::string block(64, 'k');
  Md5Start(&context);
  Md5Add(&context, block.data(), block.size());
  Md5Finish(&context, digest);
  EXPECT_NE(Hmac("data", block), Hmac("data", std::string(reinterpret_cast<char*>(digest), 16)));
}

std::string Cram(const std::string& challenge, const std::string& user, const std::string& password) {
  char out[1100];
  CramMd5Response(challenge.c_str(), user.c_str(), password.c_str(), out);
  return out;
}

std::string Unbase64(const std::string& text) {
  char out[2048];
  Base64Decoder decoder;
  int n = decoder.Decode(text.data(), static_cast<int>(text.size()), out, sizeof(out));
  return n < 0 ? std::string("?") : std::string(out, static_cast<size_t>(n));
}

TEST(CramMd5, Rfc2195Example) {
  // The challenge "<1896.697170952@postoffice.reston.mci.net>", user tim,
  // password tanstaaftanstaaf.
  const std::string answer =
      Cram("PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+", "tim", "tanstaaftanstaaf");
  EXPECT_EQ(answer, "dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw");
  EXPECT_EQ(Unbase64(answer), "tim b913a602c7eda7a495b4e6e7334d3890");
}

TEST(CramMd5, Limits) {
  const std::string challenge511(511, 'A');
  const std::string challenge512(512, 'A');
  EXPECT_NE(Cram(challenge511, "u", "p"), "");
  EXPECT_EQ(Cram(challenge512, "u", "p"), "");
  const std::string user511(511, 'u');
  const std::string answer = Cram("PDE+", user511, "p");
  EXPECT_EQ(answer.size(), 728u);  // Base64 of 511 + 1 + 32 bytes
  EXPECT_EQ(Unbase64(answer).substr(0, 512), user511 + " ");
  EXPECT_EQ(Cram("PDE+", user511 + "u", "p"), "");
}

}  // namespace
