// The requests of OAuth 2.0 (RFC 6749): a form to an endpoint, a JSON
// answer back, over the platform's HTTPS client with the account's trust
// file and time-out. Only https:// URLs leave the machine; http:// is for
// loopback addresses alone.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "oauth/account.h"

namespace oauth {

// Answers beyond this are refused.
constexpr size_t kMaxAnswerBytes = 1 << 20;

struct Answer {
  int status = 0;
  nlohmann::json json;  // an object, or null when the body was none
};

// key=value with both parts form-encoded (application/x-www-form-urlencoded).
std::string FormField(const std::string& key, const std::string& value);
void AddField(std::string* form, const std::string& key, const std::string& value);

// False with the reason when the URL may not be asked.
bool UrlAllowed(const std::string& url, std::string* error);

// POSTs the form (or GETs the URL when form is null); false with the
// reason when no JSON answer came (a status without a JSON body included).
bool CallEndpoint(const Account& account, const std::string& url, const std::string* form,
                  const std::vector<std::string>& headers, Answer* answer, std::string* error);

// "OAuth <error>: <description>" of an error answer, with control bytes
// shown as blanks.
std::string ProviderError(const Answer& answer);

// The string member, or "" when it is missing or not a string.
std::string JsonText(const nlohmann::json& object, const char* key);
// The number member, or fallback.
long long JsonNumber(const nlohmann::json& object, const char* key, long long fallback);

}  // namespace oauth
