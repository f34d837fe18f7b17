// Client authentication at the token endpoint.
#include "oauth/client_auth.h"

#include <nlohmann/json.hpp>

#include <random>

#include "digest/sasl.h"
#include "oauth/http_call.h"
#include "oauth/store.h"
#include "platform/secret_store.h"

namespace oauth {
namespace {

// An assertion is good for this long (RFC 7523 wants a short life).
constexpr int64_t kAssertionSeconds = 300;

// Each draw gives four bits, so 32 hex digits carry 128; every assertion gets its own id.
std::string RandomId() {
  std::random_device device;
  std::string id;
  const char* hex = "0123456789abcdef";
  for (int i = 0; i < 32; ++i) id.push_back(hex[device() & 15]);
  return id;
}

}  // namespace

// Rewrites ordinary Base64 for use in URLs: the bytes FB FF encode as "+/8=" and come out as
// "-_8".
std::string Base64Url(const std::string& bytes) {
  std::string text = SaslBase64(bytes);
  while (!text.empty() && text.back() == '=') text.pop_back();
  for (char& c : text) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return text;
}

bool SignedJwt(const std::string& claims, const Account& account, std::string* jwt, std::string* error) {
  nlohmann::json header = {{"alg", "RS256"}, {"typ", "JWT"}};
  if (!account.keyId.empty()) header["kid"] = account.keyId;
  // The signature covers this exact text, so the same string is signed and then sent; dumping the
  // JSON again could differ.
  const std::string input = Base64Url(header.dump()) + "." + Base64Url(claims);
  std::string signature;
  if (!platform::SignRs256(account.keyPem, input, &signature, error)) {
    *error = "OAuth " + *error;
    return false;
  }
  *jwt = input + "." + Base64Url(signature);
  return true;
}

bool AddClientAuth(const Account& account, const std::string& endpoint, std::string* form,
                   std::vector<std::string>* headers, std::string* error) {
  switch (account.auth) {
    case ClientAuth::kBasic: {
      // Both parts form-encoded first (RFC 6749 2.3.1).
      std::string id = FormField(account.clientId, account.clientSecret);
      // The first "=" is the one between id and secret, since form encoding turns one inside the
      // id into %3D: id "my=app" with secret "s" gives "my%3Dapp:s".
      id[id.find('=')] = ':';
      headers->push_back("Authorization: Basic " + SaslBase64(id));
      return true;
    }
    case ClientAuth::kPost:
      AddField(form, "client_id", account.clientId);
      AddField(form, "client_secret", account.clientSecret);
      return true;
    case ClientAuth::kNone:
      AddField(form, "client_id", account.clientId);
      return true;
    // The client vouches for itself, so issuer and subject are both its id. The audience ties the
    // assertion to the endpoint being called, and the id and times are made afresh on each call,
    // so a polling caller must come back here for every request.
    case ClientAuth::kPrivateKeyJwt: {
      const int64_t now = UnixNow();
      nlohmann::json claims = {{"iss", account.clientId}, {"sub", account.clientId}, {"aud", endpoint},
                               {"jti", RandomId()},      {"iat", now},              {"exp", now + kAssertionSeconds}};
      std::string jwt;
      if (!SignedJwt(claims.dump(), account, &jwt, error)) return false;
      AddField(form, "client_id", account.clientId);
      AddField(form, "client_assertion_type", "urn:ietf:params:oauth:client-assertion-type:jwt-bearer");
      AddField(form, "client_assertion", jwt);
      return true;
    }
  }
  return false;
}

}  // namespace oauth
