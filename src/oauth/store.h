// The token store: one file of an account's tokens in an owner-only folder,
// replaced whole (a new file renamed into place) and sealed for the user on
// Windows; a lock file beside it serialises renewals.
#pragma once

#include <cstdint>
#include <string>

#include "oauth/account.h"

namespace oauth {

struct Tokens {
  std::string access;
  std::string refresh;
  int64_t expiresAt = 0;  // seconds since 1970, 0 when unknown
};

// The account's store folder, made and checked; false with the reason.
bool OpenStore(const Account& account, std::string* folder, std::string* error);
std::string TokenPath(const std::string& folder, const std::string& name);
std::string LockPath(const std::string& folder, const std::string& name);

// 1 loaded, 0 none stored, -1 refused or unreadable (with the reason).
int LoadTokens(const std::string& folder, const std::string& name, Tokens* tokens, std::string* error);
bool SaveTokens(const std::string& folder, const std::string& name, const Tokens& tokens, std::string* error);
bool ForgetTokens(const std::string& folder, const std::string& name);

// Seconds since 1970 now.
int64_t UnixNow();

}  // namespace oauth
