// How the client proves who it is at the token endpoint (RFC 6749 2.3.1,
// RFC 7523): HTTP Basic, the secret in the form, a signed JWT assertion, or
// the client id alone for public clients.
#pragma once

#include <string>
#include <vector>

#include "oauth/account.h"

namespace oauth {

// Adds the client's credentials to the form or the headers of a request to
// endpoint (the assertion's audience); false with the reason.
bool AddClientAuth(const Account& account, const std::string& endpoint, std::string* form,
                   std::vector<std::string>* headers, std::string* error);

// Base64url without padding (RFC 7515).
std::string Base64Url(const std::string& bytes);

// The RS256 JWT of the claims, with kid when given; false with the reason.
bool SignedJwt(const std::string& claims, const Account& account, std::string* jwt, std::string* error);

}  // namespace oauth
