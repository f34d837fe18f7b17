// Current access tokens: from the store while one has more than a few
// minutes left, else by the refresh token or a new client-credentials
// request, one renewal at a time per account (threads and processes); and
// their revocation when the account logs out.
#pragma once

#include <string>

#include "oauth/account.h"
#include "oauth/store.h"

namespace oauth {

// A stored token is used while it has more than this left.
constexpr int64_t kRenewMarginSeconds = 300;

// The account's current access token. With refused (a token a server
// turned down), a stored token equal to it is not used again: a new one is
// asked for, unless another caller has renewed it meanwhile.
bool CurrentToken(const std::string& name, const std::string* refused, std::string* token, std::string* error);

// The tokens of a token endpoint's answer into *tokens (a refresh token not
// given keeps the one there); false with the provider's reason.
bool TakeTokenAnswer(const struct Answer& answer, Tokens* tokens, std::string* error);

// Revokes the stored tokens where the provider has a revocation endpoint
// (RFC 7009) and forgets them; false with the reason.
bool ForgetAccountTokens(const std::string& name, std::string* error);

// The reason a device account gives when it needs a person.
std::string ConsentNeeded(const std::string& name);

}  // namespace oauth
