// MD5 (RFC 1321), HMAC-MD5 (RFC 2104) and the CRAM-MD5 answer (RFC 2195).
// Digests reach callers as 32 lowercase hexadecimal digits and a NUL.
#pragma once

#include <cstddef>
#include <cstdint>

struct Md5Context {
  uint32_t state[4];
  uint64_t bitCount;
  unsigned char block[64];
};

void Md5Start(Md5Context* context);
void Md5Add(Md5Context* context, const void* bytes, size_t size);
// Delivers the 16-byte digest and clears the whole context to zero bytes.
void Md5Finish(Md5Context* context, unsigned char digest[16]);

// The MD5 of the text's bytes up to its NUL into out (at least 33 bytes);
// returns out. APOP passes the greeting's stamp followed by the password.
char* Md5Hex(const char* text, char* out);

// HMAC-MD5 of dataLength bytes under keyLength bytes of key into out (at
// least 33 bytes).
void HmacMd5Hex(const void* data, int dataLength, const char* key, int keyLength, char* out);

// The Base64 answer to a CRAM-MD5 challenge (given in Base64): the user
// name, a blank and the HMAC-MD5 of the decoded challenge keyed by the
// password, without line end. out is empty when the challenge text has 512
// characters or more or the user name more than 511; out needs 729 bytes.
void CramMd5Response(const char* challenge, const char* user, const char* password, char* out);
