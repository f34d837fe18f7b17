// The SASL answers beside CRAM-MD5, as the bytes to encode in Base64: PLAIN
// (RFC 4616), and XOAUTH2 and OAUTHBEARER (RFC 7628), which carry an OAuth
// 2.0 bearer token. Shared by the SMTP, POP3 and IMAP logins.
#pragma once

#include <string>

// NUL, user, NUL, password (no authorization identity).
std::string PlainAnswer(const std::string& user, const std::string& password);
// "user=" user ^A "auth=Bearer " token ^A ^A.
std::string XOAuth2Answer(const std::string& user, const std::string& token);
// False when a user or token byte would end a field of XOAUTH2's or
// OAUTHBEARER's answer (^A) or, like a line break, end the command it
// travels in.
bool XOAuth2FieldsValid(const std::string& user, const std::string& token);
// "n,a=" user (',' and '=' escaped) "," ^A "host=" host ^A "port=" port ^A
// "auth=Bearer " token ^A ^A.
std::string OAuthBearerAnswer(const std::string& user, const std::string& host, int port, const std::string& token);
// What a client answers to OAUTHBEARER's error challenge: ^A, after which
// the server ends the exchange with its failure.
constexpr const char* kOAuthBearerDummy = "\x01";

// The answer's bytes in Base64, on one line without its end.
std::string SaslBase64(const std::string& bytes);

// The text of a Base64 challenge (an XOAUTH2 server's error details), with
// every control byte shown as a blank; at most maxLength bytes.
std::string DecodedChallenge(const char* base64, size_t maxLength);
