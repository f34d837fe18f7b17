// The SASL answers beside CRAM-MD5, as the bytes to encode in Base64: PLAIN
// (RFC 4616) and XOAUTH2, whose password field carries an OAuth 2.0 bearer
// token. Shared by the SMTP and POP3 logins.
#pragma once

#include <string>

// NUL, user, NUL, password (no authorization identity).
std::string PlainAnswer(const std::string& user, const std::string& password);
// "user=" user ^A "auth=Bearer " token ^A ^A.
std::string XOAuth2Answer(const std::string& user, const std::string& token);
// False when a user or token byte would end a field of XOAUTH2's answer
// (^A) or, like a line break, end the command it travels in.
bool XOAuth2FieldsValid(const std::string& user, const std::string& token);

// The answer's bytes in Base64, on one line without its end.
std::string SaslBase64(const std::string& bytes);

// The text of a Base64 challenge (an XOAUTH2 server's error details), with
// every control byte shown as a blank; at most maxLength bytes.
std::string DecodedChallenge(const char* base64, size_t maxLength);
