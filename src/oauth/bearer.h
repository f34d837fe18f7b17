// The bearer token of a login: "@NAME" in a password's place stands for a
// current token of account NAME, anything else is the token itself. When
// the server says the token is invalid or expired, the login renews it once
// and tries once more.
#pragma once

#include <functional>
#include <string>

namespace oauth {

struct Bearer {
  std::string user;     // the mailbox name the answer carries
  std::string token;
  std::string account;  // empty for a token given as it is
};

// bearer for the login's user and secret. With "@NAME" an empty user is
// the account's user setting. False with the reason (never a secret).
bool ResolveBearer(const std::string& user, const std::string& secret, Bearer* bearer, std::string* error);

// A new token for an account's bearer after the server refused the one it
// had; false when it has no account or the renewal failed (the reason).
bool RenewBearer(Bearer* bearer, std::string* error);

// Whether a server's error challenge (its JSON, decoded) says the token is
// invalid or expired: status "invalid_token" (RFC 7628) or "401".
bool ChallengeSaysTokenInvalid(const std::string& challenge);

// One login attempt with the bearer: 1 logged in, 0 refused with the
// server's reasons in *details (its challenge decoded, when it sent one),
// -1 given up (the protocol has reported why).
using BearerAttempt = std::function<int(const Bearer& bearer, std::string* details)>;

// A login with the user's secret (a token or "@NAME"): the attempt, and
// after a refusal whose challenge says the token is invalid one renewal and
// one attempt more. 1 logged in; 0 refused with the reasons in *details,
// or with *reason set when the token could not be had; -1 given up.
int BearerLogIn(const std::string& user, const std::string& secret, const BearerAttempt& attempt,
                std::string* details, std::string* reason);

}  // namespace oauth
