#include "digest/sasl.h"

#include <cstring>
#include <vector>

#include "mime/base64.h"

std::string PlainAnswer(const std::string& user, const std::string& password) {
  // Built by count because a "\0" literal would convert to an empty string.
  std::string answer(1, '\0');
  answer += user;
  answer += '\0';
  answer += password;
  return answer;
}

std::string XOAuth2Answer(const std::string& user, const std::string& token) {
  return "user=" + user + "\x01" + "auth=Bearer " + token + "\x01\x01";
}

std::string OAuthBearerAnswer(const std::string& user, const std::string& host, int port, const std::string& token) {
  // The authorization identity is a saslname (RFC 5801).
  std::string name;
  for (char c : user) {
    if (c == ',') {
      name += "=2C";
    } else if (c == '=') {
      name += "=3D";
    } else {
      name.push_back(c);
    }
  }
  return "n,a=" + name + ",\x01" + "host=" + host + "\x01" + "port=" + std::to_string(port) + "\x01" +
         "auth=Bearer " + token + "\x01\x01";
}

bool XOAuth2FieldsValid(const std::string& user, const std::string& token) {
  for (const std::string* field : {&user, &token}) {
    if (field->find_first_of("\x01\r\n") != std::string::npos) return false;
  }
  return true;
}

std::string SaslBase64(const std::string& bytes) {
  // Four characters for each started group of three bytes, plus the NUL: 4 bytes need 9.
  std::vector<char> out(4 * ((bytes.size() + 2) / 3) + 1);
  Base64Encoder::Encode(static_cast<int>(bytes.size()), bytes.data(), out.data(), static_cast<int>(out.size()));
  return std::string(out.data());
}

std::string DecodedChallenge(const char* base64, size_t maxLength) {
  size_t length = std::strlen(base64);
  std::vector<char> out(length + 1);
  Base64Decoder decoder;
  int n = decoder.Decode(base64, static_cast<int>(length), out.data(), static_cast<int>(out.size()));
  std::string text(out.data(), n > 0 ? static_cast<size_t>(n) : 0);
  for (char& c : text) {
    // Without the unsigned cast, bytes from 0x80 up could compare as negative and be blanked too.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  if (text.size() > maxLength) text.resize(maxLength);
  return text;
}
