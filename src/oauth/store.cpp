// The token files: JSON, sealed for the user where the system seals.
#include "oauth/store.h"

#include <nlohmann/json.hpp>

#include <chrono>

#include "oauth/http_call.h"
#include "platform/platform.h"
#include "platform/secret_store.h"

namespace oauth {
namespace {

constexpr size_t kMaxStoreBytes = 256 * 1024;

}  // namespace

// Wall-clock time, because expiry times are stored in files and compared later by other processes.
int64_t UnixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The folder falls back to the platform's default. Trailing separators are dropped, but the last
// character stays, so "/" remains the root.
bool OpenStore(const Account& account, std::string* folder, std::string* error) {
  *folder = account.store.empty() ? platform::DefaultOAuthFolder() : account.store;
  while (folder->size() > 1 && (folder->back() == '/' || folder->back() == '\\')) folder->pop_back();
  if (folder->empty()) return *error = "OAuth store has no folder (set store)", false;
  std::string why;
  if (platform::PrepareSecretFolder(*folder, &why)) return true;
  *error = "OAuth " + why;
  return false;
}

// The name goes into the path unchanged, so it must already be a valid account name: folder /data
// and name mail give /data/mail.json.
std::string TokenPath(const std::string& folder, const std::string& name) {
  return folder + platform::kPathSeparator + name + ".json";
}

// A separate file, because saving replaces the token file whole and a lock on the old one would no
// longer guard the new.
std::string LockPath(const std::string& folder, const std::string& name) {
  return folder + platform::kPathSeparator + name + ".lock";
}

// Tokens are reset first, so after 0 or -1 the caller holds empty ones. A result of 0 leaves the
// error text alone.
int LoadTokens(const std::string& folder, const std::string& name, Tokens* tokens, std::string* error) {
  *tokens = Tokens();
  std::string sealed, why;
  const int got = platform::ReadSecretFile(TokenPath(folder, name), kMaxStoreBytes, &sealed, &why);
  if (got <= 0) {
    if (got < 0) *error = "OAuth " + why;
    return got;
  }
  std::string text;
  nlohmann::json json;
  // When unsealing fails, json stays null and is refused by the same test as a malformed file.
  if (platform::UnsealBytes(sealed, &text)) json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) {
    *error = "OAuth store file unreadable: " + name;
    return -1;
  }
  // Missing members load as empty strings and expiry 0, which CurrentToken treats as not fresh.
  tokens->access = JsonText(json, "access_token");
  tokens->refresh = JsonText(json, "refresh_token");
  tokens->expiresAt = JsonNumber(json, "expires_at", 0);
  return 1;
}

bool SaveTokens(const std::string& folder, const std::string& name, const Tokens& tokens, std::string* error) {
  nlohmann::json json = nlohmann::json::object();
  if (!tokens.access.empty()) json["access_token"] = tokens.access;
  if (!tokens.refresh.empty()) json["refresh_token"] = tokens.refresh;
  json["expires_at"] = tokens.expiresAt;
  std::string sealed, why;
  // Sealing comes before the file is touched, so a failure here leaves the previous tokens in
  // place.
  if (!platform::SealBytes(json.dump(), &sealed)) return *error = "OAuth cannot seal the store", false;
  if (platform::ReplaceSecretFile(TokenPath(folder, name), sealed, &why)) return true;
  *error = "OAuth " + why;
  return false;
}

bool ForgetTokens(const std::string& folder, const std::string& name) {
  return platform::RemoveSecretFile(TokenPath(folder, name));
}

}  // namespace oauth
