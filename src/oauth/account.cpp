// The accounts' settings and the process's table of them.
#include "oauth/account.h"

#include <cstdlib>
#include <map>
#include <mutex>

#include "oauth/http_call.h"
#include "platform/platform.h"

namespace oauth {
namespace {

// Secret and key files are small; anything larger is not one.
constexpr size_t kMaxSecretFileBytes = 64 * 1024;

// Guards gAccounts. It is held just for table lookups and writes, not while settings are parsed or
// an issuer is called.
std::mutex gLock;
std::map<std::string, Account> gAccounts;

// Reads a whole small file into text. The size reported at opening is checked before the first
// read, and a failed open, an oversized file and a read error (negative n) all end in the same
// message, which carries at most 30 bytes of the path. After a failure text may hold part of the
// file.
bool ReadFileText(const std::string& path, const char* what, std::string* text, std::string* error) {
  text->clear();
  int64_t size = -1;
  platform::FileHandle file = platform::OpenForReading(path.c_str(), platform::Share::ReadWrite, &size);
  bool ok = file != platform::kInvalidFile && size >= 0 && size <= static_cast<int64_t>(kMaxSecretFileBytes);
  char buffer[4096];
  long n = 0;
  while (ok && (n = platform::ReadFile(file, buffer, sizeof buffer)) > 0) text->append(buffer, n);
  if (file != platform::kInvalidFile) platform::CloseFile(file);
  if (ok && n >= 0) return true;
  *error = std::string("OAuth cannot read the ") + what + ": " + path.substr(0, 30);
  return false;
}

// Stores one setting in the account. Plain text settings go through the pointer and return early,
// so neither the client secret nor a key reaches the messages at the end; those quote the start of
// an unknown key or of a refused value. A repeated key overwrites the earlier value.
bool Apply(Account* a, const std::string& key, const std::string& value, bool* authGiven, std::string* error) {
  std::string* text = nullptr;
  if (key == "issuer") text = &a->issuer;
  if (key == "token-url") text = &a->tokenUrl;
  if (key == "device-url") text = &a->deviceUrl;
  if (key == "revocation-url") text = &a->revocationUrl;
  if (key == "client-id") text = &a->clientId;
  if (key == "client-secret") text = &a->clientSecret;
  if (key == "key-id") text = &a->keyId;
  if (key == "scope") text = &a->scope;
  if (key == "resource") text = &a->resource;
  if (key == "user") text = &a->user;
  if (key == "cacert") text = &a->caFile;
  if (key == "store") text = &a->store;
  if (text != nullptr) {
    *text = value;
    return true;
  }
  if (key == "client-secret-file") {
    if (!ReadFileText(value, "client secret file", &a->clientSecret, error)) return false;
    // Just the first line is the secret, so the newline an editor adds is not sent: "abc\r\n"
    // becomes "abc". A file that starts with a line break leaves the secret empty, which Check
    // treats as not given.
    const size_t end = a->clientSecret.find_first_of("\r\n");
    if (end != std::string::npos) a->clientSecret.resize(end);
    return true;
  }
  if (key == "key-file") return ReadFileText(value, "key file", &a->keyPem, error);
  if (key == "client-auth") {
    *authGiven = true;
    // The comma operator stores the value and then returns true; an unknown value falls through to
    // the message at the end.
    if (value == "basic") return a->auth = ClientAuth::kBasic, true;
    if (value == "post") return a->auth = ClientAuth::kPost, true;
    if (value == "private-key-jwt") return a->auth = ClientAuth::kPrivateKeyJwt, true;
    if (value == "none") return a->auth = ClientAuth::kNone, true;
  } else if (key == "grant") {
    if (value == "client-credentials") return a->grant = Grant::kClientCredentials, true;
    if (value == "device") return a->grant = Grant::kDevice, true;
  } else if (key == "timeout") {
    char* end = nullptr;
    const long seconds = std::strtol(value.c_str(), &end, 10);
    // The whole value must be a number: "30" gives 30000 ms, while "30s" stops at the "s" and is
    // refused. The limit of 3600 seconds keeps the product at 3600000, well inside an int.
    if (end != value.c_str() && *end == '\0' && seconds > 0 && seconds <= 3600) {
      a->timeoutMs = static_cast<int>(seconds * 1000);
      return true;
    }
  } else {
    *error = "OAuth setting unknown: " + key.substr(0, 40);
    return false;
  }
  *error = "OAuth setting " + key + " takes no " + value.substr(0, 30);
  return false;
}

// Runs after the last line is applied, so settings may come in any order. It also fills in the
// authentication method, which depends on what else was given.
bool Check(Account* a, bool authGiven, std::string* error) {
  if (a->clientId.empty()) return *error = "OAuth setting missing: client-id", false;
  if (a->issuer.empty() && a->tokenUrl.empty()) return *error = "OAuth setting missing: issuer or token-url", false;
  // Without a client-auth line the strongest credential present decides: a key wins over a secret,
  // and with neither the client is public.
  if (!authGiven) {
    a->auth = !a->keyPem.empty() ? ClientAuth::kPrivateKeyJwt
              : !a->clientSecret.empty() ? ClientAuth::kBasic : ClientAuth::kNone;
  }
  if ((a->auth == ClientAuth::kBasic || a->auth == ClientAuth::kPost) && a->clientSecret.empty()) {
    return *error = "OAuth setting missing: client-secret", false;
  }
  if (a->auth == ClientAuth::kPrivateKeyJwt && a->keyPem.empty()) {
    return *error = "OAuth setting missing: key-file", false;
  }
  // This grant has no person approving it, so the client's own credentials are the sole proof; a
  // public client has none.
  if (a->auth == ClientAuth::kNone && a->grant == Grant::kClientCredentials) {
    return *error = "OAuth client-credentials needs a client secret or key", false;
  }
  // Empty URLs pass here because discovery may fill them in later; Discover puts those through the
  // same test.
  for (const std::string* url : {&a->issuer, &a->tokenUrl, &a->deviceUrl, &a->revocationUrl}) {
    if (!url->empty() && !UrlAllowed(*url, error)) return false;
  }
  return true;
}

// Endpoints from the issuer's discovery document (OpenID Connect
// Discovery, RFC 8414's fields), where the settings gave none.
bool Discover(Account* a, std::string* error) {
  // Trailing slashes go first, or an issuer ending in "/" would give a path with "//.well-known".
  std::string url = a->issuer;
  while (!url.empty() && url.back() == '/') url.pop_back();
  url += "/.well-known/openid-configuration";
  Answer answer;
  if (!CallEndpoint(*a, url, nullptr, {}, &answer, error)) return false;
  if (answer.status != 200 || !answer.json.is_object()) {
    *error = "OAuth discovery failed: HTTP " + std::to_string(answer.status);
    return false;
  }
  // A URL from the settings wins over the document's, and an endpoint the document lacks leaves
  // its field empty.
  auto take = [&](std::string* field, const char* key) {
    const std::string value = JsonText(answer.json, key);
    if (field->empty() && !value.empty()) *field = value;
  };
  take(&a->tokenUrl, "token_endpoint");
  take(&a->deviceUrl, "device_authorization_endpoint");
  take(&a->revocationUrl, "revocation_endpoint");
  // Credentials and tokens go to these addresses, so the document's URLs must meet the same rule
  // as configured ones.
  for (const std::string* found : {&a->tokenUrl, &a->deviceUrl, &a->revocationUrl}) {
    if (!found->empty() && !UrlAllowed(*found, error)) return false;
  }
  if (a->tokenUrl.empty()) return *error = "OAuth discovery gave no token endpoint", false;
  // Set at the very end, so a failed discovery is tried again by the next FindAccount.
  a->discovered = true;
  return true;
}

}  // namespace

// The length is tested at each byte: 64 bytes use indexes 0 to 63 and pass, and a 65th fails at
// index 64. Path separators are outside the allowed set, and the ban on a leading dot also rules
// out "." and "..".
bool ValidAccountName(const char* name) {
  if (name == nullptr || name[0] == '\0' || name[0] == '.') return false;
  size_t n = 0;
  for (; name[n] != '\0'; ++n) {
    const char c = name[n];
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '_' || c == '-';
    if (!ok || n >= 64) return false;
  }
  return true;
}

// Builds the account in a local copy and puts it in the table after every line and the final check
// have passed, so a bad definition leaves an earlier one of that name in force. Replacing an
// account also resets discovered, so its endpoints are looked up anew. Null settings count as
// empty and fail for want of a client-id.
bool DefineAccount(const char* name, const char* settings, std::string* error) {
  if (!ValidAccountName(name)) return *error = "OAuth account name invalid", false;
  Account account;
  account.name = name;
  bool authGiven = false;
  const std::string text = settings != nullptr ? settings : "";
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    // After a last line without LF this lies past the end of text, which ends the loop.
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    line.erase(0, start);
    // The first blank ends the key, and the value may hold blanks itself: "scope  a b " gives key
    // "scope" and value "a b".
    const size_t gap = line.find_first_of(" \t");
    const std::string key = line.substr(0, gap);
    std::string value = gap == std::string::npos ? std::string() : line.substr(line.find_first_not_of(" \t", gap));
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
    if (!Apply(&account, key, value, &authGiven, error)) return false;
  }
  if (!Check(&account, authGiven, error)) return false;
  std::lock_guard<std::mutex> hold(gLock);
  gAccounts[account.name] = account;
  return true;
}

// Takes the lock twice, with discovery between the two, so a slow issuer does not hold up users of
// other accounts. Two threads may therefore discover the same account at once; the first to finish
// fills the table, and the other keeps its own result in its copy.
bool FindAccount(const std::string& name, Account* account, std::string* error) {
  {
    std::lock_guard<std::mutex> hold(gLock);
    auto found = gAccounts.find(name);
    if (found == gAccounts.end()) {
      *error = "OAuth account " + name.substr(0, 40) + " not defined";
      return false;
    }
    *account = found->second;
  }
  // Without an issuer there is nothing to discover, and Check has made sure of a token URL.
  if (account->issuer.empty() || account->discovered) return true;
  if (!Discover(account, error)) return false;
  std::lock_guard<std::mutex> hold(gLock);
  // Looked up again, because the entry may have been replaced or removed while the lock was free.
  auto found = gAccounts.find(name);
  // Unless the account was replaced meanwhile, keep what was found.
  if (found != gAccounts.end() && found->second.issuer == account->issuer && !found->second.discovered) {
    found->second.tokenUrl = account->tokenUrl;
    found->second.deviceUrl = account->deviceUrl;
    found->second.revocationUrl = account->revocationUrl;
    found->second.discovered = true;
  }
  // The caller's copy is complete even when the table entry was not updated.
  return true;
}

void ForgetAccounts() {
  std::lock_guard<std::mutex> hold(gLock);
  gAccounts.clear();
}

}  // namespace oauth
