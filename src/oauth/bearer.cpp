/*
 * Turns a login's secret into a bearer token and drives the attempts made with it. BearerLogIn
 * resolves the bearer, runs the attempt, and repeats it when the challenge blames the token and a
 * renewal succeeds. The account name kept in the Bearer makes renewal possible, so a token given
 * literally gets one attempt.
 */
#include "oauth/bearer.h"

#include <nlohmann/json.hpp>

#include "oauth/account.h"
#include "oauth/http_call.h"
#include "oauth/tokens.h"

namespace oauth {

bool ResolveBearer(const std::string& user, const std::string& secret, Bearer* bearer, std::string* error) {
  *bearer = Bearer();
  bearer->user = user;
  if (secret.empty() || secret[0] != '@') {
    bearer->token = secret;
    return true;
  }
  bearer->account = secret.substr(1);
  if (!ValidAccountName(bearer->account.c_str())) return *error = "OAuth account name invalid", false;
  if (bearer->user.empty()) {
    Account account;
    if (!FindAccount(bearer->account, &account, error)) return false;
    bearer->user = account.user;
  }
  return CurrentToken(bearer->account, nullptr, &bearer->token, error);
}

bool RenewBearer(Bearer* bearer, std::string* error) {
  if (bearer->account.empty()) return false;
  // A copy, since CurrentToken writes its result into the very string that holds the refused
  // token.
  const std::string refused = bearer->token;
  return CurrentToken(bearer->account, &refused, &bearer->token, error);
}

bool ChallengeSaysTokenInvalid(const std::string& challenge) {
  // With exceptions off, a challenge that is not JSON gives a discarded value instead of throwing.
  const nlohmann::json json = nlohmann::json::parse(challenge, nullptr, false);
  const std::string status = JsonText(json, "status");
  return status == "invalid_token" || status == "401";
}

int BearerLogIn(const std::string& user, const std::string& secret, const BearerAttempt& attempt,
                std::string* details, std::string* reason) {
  reason->clear();
  Bearer bearer;
  if (!ResolveBearer(user, secret, &bearer, reason)) return 0;
  int result = attempt(bearer, details);
  if (result != 0 || !ChallengeSaysTokenInvalid(*details) || !RenewBearer(&bearer, reason)) return result;
  return attempt(bearer, details);
}

}  // namespace oauth
