// OAuth 2.0 accounts of the process: what VexorOAuthAccount defines, looked
// up by name by the token, device and login code.
#pragma once

#include <string>

namespace oauth {

enum class ClientAuth { kBasic, kPost, kPrivateKeyJwt, kNone };
enum class Grant { kClientCredentials, kDevice };

struct Account {
  std::string name;
  std::string issuer;
  std::string tokenUrl;
  std::string deviceUrl;
  std::string revocationUrl;
  std::string clientId;
  std::string clientSecret;
  std::string keyPem;  // the private key for private_key_jwt
  std::string keyId;
  std::string scope;
  std::string resource;
  std::string user;
  std::string caFile;
  std::string store;  // the store folder; empty for the default
  ClientAuth auth = ClientAuth::kBasic;
  Grant grant = Grant::kClientCredentials;
  int timeoutMs = 30000;
  bool discovered = false;
};

// Letters, digits, '.', '_' and '-', not starting with '.', 1 to 64 bytes:
// the name is part of the store's file names.
bool ValidAccountName(const char* name);

// Defines or replaces the account from "key value" lines; false with the
// reason (which never holds a secret).
bool DefineAccount(const char* name, const char* settings, std::string* error);
// A copy of the account, its endpoints found through the issuer's
// discovery document the first time they are needed.
bool FindAccount(const std::string& name, Account* account, std::string* error);
// Forgets every account (tests).
void ForgetAccounts();

}  // namespace oauth
