// Polling the token endpoint while a person approves the device code.
#include "oauth/device.h"

#include <algorithm>

#include "oauth/client_auth.h"
#include "oauth/http_call.h"
#include "oauth/store.h"
#include "oauth/tokens.h"
#include "platform/platform.h"
#include "platform/secret_store.h"

namespace oauth {
namespace {

// Used when the device answer names no interval.
constexpr int kDefaultIntervalSeconds = 5;
constexpr int kSlowDownSeconds = 5;
// The show callback is asked again this often while waiting, to cancel.
constexpr int kWaitSliceMs = 250;

}  // namespace

// Blocks the caller until tokens are saved, the provider refuses, the code expires or show
// cancels. The store is opened before the code is requested, so a store that cannot be opened
// fails before a person is asked to approve anything.
bool RunDeviceGrant(const std::string& name, DeviceShow show, void* context, std::string* error) {
  Account account;
  std::string folder;
  if (!FindAccount(name, &account, error) || !OpenStore(account, &folder, error)) return false;
  if (account.deviceUrl.empty()) return *error = "OAuth account has no device endpoint", false;
  std::string form;
  std::vector<std::string> headers;
  if (!account.scope.empty()) AddField(&form, "scope", account.scope);
  if (!account.resource.empty()) AddField(&form, "resource", account.resource);
  if (!AddClientAuth(account, account.deviceUrl, &form, &headers, error)) return false;
  Answer answer;
  // A failed call that still brought a JSON object goes on, so that the provider's own error can
  // be reported.
  if (!CallEndpoint(account, account.deviceUrl, &form, headers, &answer, error) && !answer.json.is_object()) return false;
  if (answer.status != 200) return *error = ProviderError(answer), false;
  const std::string deviceCode = JsonText(answer.json, "device_code");
  const std::string userCode = JsonText(answer.json, "user_code");
  const std::string uri = JsonText(answer.json, "verification_uri");
  const std::string complete = JsonText(answer.json, "verification_uri_complete");
  const long long expiresIn = JsonNumber(answer.json, "expires_in", 0);
  long long interval = JsonNumber(answer.json, "interval", kDefaultIntervalSeconds);
  if (deviceCode.empty() || userCode.empty() || uri.empty() || expiresIn <= 0) {
    return *error = "OAuth device answer incomplete", false;
  }
  // An interval of 3600 becomes 600; later slow_down answers may still raise it beyond that.
  interval = std::max(0LL, std::min(interval, 600LL));
  const int64_t deadline = UnixNow() + expiresIn;
  // Reports the seconds left, not below 0, and takes a nonzero return as a cancel. Without a
  // callback the wait cannot be cancelled.
  auto cancelled = [&] {
    const long long left = std::max<long long>(0, deadline - UnixNow());
    return show != nullptr &&
           show(context, uri.c_str(), complete.c_str(), userCode.c_str(), static_cast<int>(left)) != 0;
  };
  // This first call is what puts the code before the person, ahead of any waiting.
  if (cancelled()) return *error = "OAuth device login cancelled", false;
  for (;;) {
    // An interval of 5 seconds makes 20 slices; show is asked after the first 19, and the check
    // before the poll covers the last.
    for (long long waited = 0; waited < interval * 1000; waited += kWaitSliceMs) {
      platform::SleepMs(static_cast<unsigned>(std::min<long long>(kWaitSliceMs, interval * 1000 - waited)));
      if (waited + kWaitSliceMs < interval * 1000 && cancelled()) return *error = "OAuth device login cancelled", false;
    }
    if (UnixNow() >= deadline) return *error = "OAuth expired_token", false;
    if (cancelled()) return *error = "OAuth device login cancelled", false;
    std::string poll = FormField("grant_type", "urn:ietf:params:oauth:grant-type:device_code");
    AddField(&poll, "device_code", deviceCode);
    // Basic authentication appends a header, so without this each poll would carry one more
    // Authorization line.
    headers.clear();
    if (!AddClientAuth(account, account.tokenUrl, &poll, &headers, error)) return false;
    Answer polled;
    // A pending approval arrives as an error status with a JSON body, so a failed call ends the
    // login just when no object came with it.
    if (!CallEndpoint(account, account.tokenUrl, &poll, headers, &polled, error) && !polled.json.is_object()) return false;
    if (polled.status == 200) {
      Tokens tokens;
      if (!TakeTokenAnswer(polled, &tokens, error)) return false;
      // Held until SaveTokens has returned, and not during the polling, which can last minutes.
      platform::FileLock lock(LockPath(folder, name));
      return SaveTokens(folder, name, tokens, error);
    }
    const std::string code = JsonText(polled.json, "error");
    if (code == "authorization_pending") continue;
    if (code == "slow_down") {
      // The increase stays for all later polls: 5 seconds become 10, then 15.
      interval += kSlowDownSeconds;
      continue;
    }
    *error = ProviderError(polled);
    return false;
  }
}

}  // namespace oauth
