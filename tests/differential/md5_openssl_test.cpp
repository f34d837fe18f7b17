/*
 * Checks the project's MD5 and HMAC-MD5 against OpenSSL on pseudo-random bytes. The generators
 * have fixed seeds, so a failing round fails again on the next run. Both digests are turned into
 * lowercase hex before they are compared, which keeps a mismatch readable.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <random>
#include <string>

#include "digest/md5.h"

namespace {

std::string Hex(const unsigned char* digest, size_t n) {
  std::string out;
  char two[3];
  for (size_t k = 0; k < n; ++k) {
    snprintf(two, sizeof(two), "%02x", digest[k]);
    out += two;
  }
  return out;
}

std::string RandomBytes(std::mt19937& random, size_t n) {
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(random());
  return s;
}

TEST(Md5AgainstOpenSsl, RandomInputs) {
  std::mt19937 random(1);
  for (int round = 0; round < 400; ++round) {
    // Rounds 0 to 199 use the round number as length, which covers empty input and both sides of
    // MD5's 64-byte block edges; later rounds draw up to 4999 bytes.
    size_t n = round < 200 ? static_cast<size_t>(round) : random() % 5000;
    std::string bytes = RandomBytes(random, n);
    unsigned char want[EVP_MAX_MD_SIZE];
    unsigned int wantLength = 0;
    ASSERT_EQ(EVP_Digest(bytes.data(), bytes.size(), want, &wantLength, EVP_md5(), nullptr), 1);

    Md5Context context;
    Md5Start(&context);
    size_t at = 0;
    while (at < n) {
      // A piece has 0 to 149 bytes, so empty adds occur and block edges fall anywhere inside a
      // piece.
      size_t piece = std::min<size_t>(n - at, random() % 150);
      Md5Add(&context, bytes.data() + at, piece);
      at += piece;
    }
    unsigned char got[16];
    Md5Finish(&context, got);
    ASSERT_EQ(Hex(got, 16), Hex(want, wantLength)) << n;

    // Md5Hex reads up to the NUL.
    std::string text = bytes.c_str();
    char hex[33];
    Md5Hex(text.c_str(), hex);
    // The digest is computed anew because text may be shorter than bytes, cut at the first NUL.
    ASSERT_EQ(EVP_Digest(text.data(), text.size(), want, &wantLength, EVP_md5(), nullptr), 1);
    ASSERT_EQ(std::string(hex), Hex(want, wantLength));
  }
}

TEST(HmacMd5AgainstOpenSsl, KeysAroundTheBlockSize) {
  std::mt19937 random(2);
  // HMAC uses a key of up to 64 bytes as it is and hashes a longer one first, so 65 is the first
  // hashed length.
  for (size_t keyLength : {0u, 1u, 16u, 63u, 64u, 65u, 80u, 200u}) {
    for (int round = 0; round < 50; ++round) {
      std::string key = RandomBytes(random, keyLength);
      std::string data = RandomBytes(random, random() % 300);
      unsigned char want[EVP_MAX_MD_SIZE];
      unsigned int wantLength = 0;
      ASSERT_NE(HMAC(EVP_md5(), key.data(), static_cast<int>(key.size()),
                     reinterpret_cast<const unsigned char*>(data.data()), data.size(), want, &wantLength),
                nullptr);
      char got[33];
      HmacMd5Hex(data.data(), static_cast<int>(data.size()), key.data(), static_cast<int>(key.size()), got);
      ASSERT_EQ(std::string(got), Hex(want, wantLength)) << keyLength;
    }
  }
}

}  // namespace
