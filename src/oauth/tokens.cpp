// Getting and renewing access tokens under the account's lock.
#include "oauth/tokens.h"

#include "oauth/client_auth.h"
#include "oauth/http_call.h"
#include "platform/secret_store.h"

namespace oauth {
namespace {

// One request to the token endpoint with the grant's fields.
bool AskToken(const Account& account, std::string form, Answer* answer, std::string* error) {
  std::vector<std::string> headers;
  if (!account.scope.empty()) AddField(&form, "scope", account.scope);
  if (!account.resource.empty()) AddField(&form, "resource", account.resource);
  // Client authentication comes after the other fields and receives both the form and the headers,
  // so it has to run before the request is sent.
  if (!AddClientAuth(account, account.tokenUrl, &form, &headers, error)) return false;
  return CallEndpoint(account, account.tokenUrl, &form, headers, answer, error);
}

// Tries the refresh token first, then client credentials unless the account uses the device grant.
// The caller must hold the account's lock, since the tokens are both used and replaced here.
bool Renew(const Account& account, const std::string& folder, Tokens* tokens, std::string* error) {
  Answer answer;
  if (!tokens->refresh.empty()) {
    std::string form = FormField("grant_type", "refresh_token");
    AddField(&form, "refresh_token", tokens->refresh);
    // Without a JSON answer the stored tokens stay as they are, so a network failure does not cost
    // the refresh token.
    if (!AskToken(account, form, &answer, error) && !answer.json.is_object()) return false;
    // Saved before the caller gets the token: the answer may carry a new refresh token that
    // replaces the old one, so a failed save fails the renewal.
    if (answer.status == 200) return TakeTokenAnswer(answer, tokens, error) && SaveTokens(folder, account.name, *tokens, error);
    const std::string code = JsonText(answer.json, "error");
    // Only invalid_grant discards the refresh token; after other errors it is kept for a later
    // attempt.
    if (code != "invalid_grant") {
      *error = ProviderError(answer);
      return false;
    }
    // The grant is gone: the refresh token is of no more use to anyone.
    tokens->refresh.clear();
    tokens->access.clear();
    // Saves the emptied tokens so that later calls do not present the dead refresh token again.
    // Accounts of other grants go on to client credentials below.
    SaveTokens(folder, account.name, *tokens, error);
    if (account.grant == Grant::kDevice) {
      *error = ConsentNeeded(account.name);
      return false;
    }
  }
  // Reached when no refresh token is stored; a device account cannot get tokens without a person.
  if (account.grant == Grant::kDevice) {
    *error = ConsentNeeded(account.name);
    return false;
  }
  if (!AskToken(account, FormField("grant_type", "client_credentials"), &answer, error) && !answer.json.is_object()) {
    return false;
  }
  if (answer.status != 200) {
    *error = ProviderError(answer);
    return false;
  }
  return TakeTokenAnswer(answer, tokens, error) && SaveTokens(folder, account.name, *tokens, error);
}

}  // namespace

std::string ConsentNeeded(const std::string& name) { return "consent needed: run vexor oauth login " + name; }

// Leaves *tokens unchanged unless the answer is accepted. A missing token_type is accepted,
// another type than bearer is not.
bool TakeTokenAnswer(const Answer& answer, Tokens* tokens, std::string* error) {
  const std::string access = JsonText(answer.json, "access_token");
  const std::string type = JsonText(answer.json, "token_type");
  if (access.empty() || (!type.empty() && type != "Bearer" && type != "bearer")) {
    *error = "OAuth answer without a bearer token";
    return false;
  }
  tokens->access = access;
  const std::string refresh = JsonText(answer.json, "refresh_token");
  if (!refresh.empty()) tokens->refresh = refresh;
  // A missing, non-numeric or negative lifetime ends as expiry 0. With the clock at 1000 and a
  // lifetime of 3600, expiry is 4600.
  const long long lifetime = JsonNumber(answer.json, "expires_in", 0);
  // Without a lifetime the token is used once and asked for again.
  tokens->expiresAt = lifetime > 0 ? UnixNow() + lifetime : 0;
  return true;
}

bool CurrentToken(const std::string& name, const std::string* refused, std::string* token, std::string* error) {
  Account account;
  std::string folder;
  if (!FindAccount(name, &account, error) || !OpenStore(account, &folder, error)) return false;
  // Taken before the tokens are read, so a caller that follows another's renewal loads the renewed
  // tokens instead of using the old refresh token again.
  platform::FileLock lock(LockPath(folder, name));
  if (!lock.locked()) return *error = "OAuth cannot lock the store for " + name, false;
  Tokens tokens;
  if (LoadTokens(folder, name, &tokens, error) < 0) return false;
  // With expiry 4600 the token is used while the clock is below 4300. Expiry 0 gives a negative
  // difference and so is never fresh.
  const bool fresh = !tokens.access.empty() && tokens.expiresAt - UnixNow() > kRenewMarginSeconds;
  const bool turnedDown = refused != nullptr && *refused == tokens.access;
  if (!fresh || turnedDown) {
    if (!Renew(account, folder, &tokens, error)) return false;
  }
  *token = tokens.access;
  return true;
}

bool ForgetAccountTokens(const std::string& name, std::string* error) {
  Account account;
  std::string folder;
  if (!FindAccount(name, &account, error) || !OpenStore(account, &folder, error)) return false;
  platform::FileLock lock(LockPath(folder, name));
  Tokens tokens;
  // With nothing stored, both tokens are empty, the loop below sends no request and only the
  // removal is left.
  if (LoadTokens(folder, name, &tokens, error) < 0) return false;
  if (!account.revocationUrl.empty()) {
    // The refresh token first: revoking it ends the grant at most providers.
    for (const std::string* token : {&tokens.refresh, &tokens.access}) {
      if (token->empty()) continue;
      std::string form = FormField("token", *token);
      // Comparing addresses tells which of the two tokens this turn handles.
      AddField(&form, "token_type_hint", token == &tokens.refresh ? "refresh_token" : "access_token");
      std::vector<std::string> headers;
      if (!AddClientAuth(account, account.revocationUrl, &form, &headers, error)) return false;
      Answer answer;
      // The result is not tested, because an empty body makes it false even on success; the status
      // decides instead.
      CallEndpoint(account, account.revocationUrl, &form, headers, &answer, error);
      // RFC 7009: 200 (often with an empty body) is success.
      if (answer.status != 200) {
        // Status 0 means no response arrived, so the reason CallEndpoint gave is kept. Returning
        // here leaves the file in place, so logout can be tried again.
        if (answer.status != 0) *error = ProviderError(answer);
        return false;
      }
    }
  }
  // The file goes last, once revocation has succeeded or no endpoint is set, because the tokens
  // are needed for the requests above.
  if (!ForgetTokens(folder, name)) return *error = "OAuth cannot remove the stored tokens", false;
  return true;
}

}  // namespace oauth
