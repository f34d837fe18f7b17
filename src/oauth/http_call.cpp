// Form requests and JSON answers of the OAuth endpoints.
#include "oauth/http_call.h"

#include <cstdio>

#include "net/cert_names.h"
#include "platform/ip_literal.h"
#include "platform/https.h"

namespace oauth {
namespace {

// True for "localhost", a dotted address starting with 127., and the IPv6 address ::1. No name is
// looked up, so another host name is refused even if it resolves to this machine. The match is on
// exact lower-case text.
bool Loopback(const std::string& host) {
  if (host == "localhost") return true;
  if (host.compare(0, 4, "127.") == 0) {
    int parts = 0;
    for (size_t at = 0; at <= host.size(); ++parts) {
      size_t dot = host.find('.', at);
      if (dot == std::string::npos) dot = host.size();
      if (dot == at || dot - at > 3 || host.find_first_not_of("0123456789", at) < dot) return false;
      at = dot + 1;
    }
    return parts == 4;
  }
  unsigned char bytes[16];
  if (!ParseIpv6Literal(host.c_str(), bytes)) return false;
  for (int i = 0; i < 15; ++i) {
    if (bytes[i] != 0) return false;
  }
  return bytes[15] == 1;
}

// The host part of scheme://[user@]host[:port]/...
std::string UrlHost(const std::string& url, size_t start) {
  size_t end = url.find_first_of("/?#", start);
  std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  const size_t at = authority.rfind('@');
  if (at != std::string::npos) authority.erase(0, at + 1);
  // An IPv6 host holds colons itself, so it is cut at the bracket and not at the port's colon:
  // [::1]:8080 gives ::1. An unclosed bracket gives an empty host.
  if (!authority.empty() && authority[0] == '[') {
    const size_t close = authority.find(']');
    return close == std::string::npos ? std::string() : authority.substr(1, close - 1);
  }
  return authority.substr(0, authority.find(':'));
}

// Handed to the HTTPS client as its host name check; a certificate whose names cannot be parsed
// matches no host.
bool NamesMatch(const std::string& der, const char* host) {
  net::CertNames names;
  return net::ParseCertNames(reinterpret_cast<const unsigned char*>(der.data()), der.size(), &names) &&
         net::CertNamesHost(names, host);
}

}  // namespace

std::string FormField(const std::string& key, const std::string& value) {
  auto encode = [](const std::string& text) {
    std::string out;
    // The bytes must be unsigned: a negative char would print as more than two hex digits. Space
    // becomes %20 rather than +, and the UTF-8 bytes C3 A9 become %C3%A9.
    for (unsigned char c : text) {
      if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
          c == '_' || c == '~') {
        out.push_back(static_cast<char>(c));
      } else {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", c);
        out += hex;
      }
    }
    return out;
  };
  return encode(key) + "=" + encode(value);
}

void AddField(std::string* form, const std::string& key, const std::string& value) {
  if (!form->empty()) form->push_back('&');
  *form += FormField(key, value);
}

bool UrlAllowed(const std::string& url, std::string* error) {
  if (url.compare(0, 8, "https://") == 0 && !UrlHost(url, 8).empty()) return true;
  if (url.compare(0, 7, "http://") == 0) {
    if (Loopback(UrlHost(url, 7))) return true;
    *error = "OAuth http:// allowed on loopback only";
    return false;
  }
  *error = "OAuth URL must be https://";
  return false;
}

// True means only that a JSON object came back, whatever its status outside 3xx: a 400 with an
// error object is true as well, so callers check the status themselves. Pass a fresh Answer, since
// a failure before any response leaves it untouched.
bool CallEndpoint(const Account& account, const std::string& url, const std::string* form,
                  const std::vector<std::string>& headers, Answer* answer, std::string* error) {
  if (!UrlAllowed(url, error)) return false;
  platform::HttpRequest request;
  request.url = url;
  request.post = form != nullptr;
  if (form != nullptr) request.body = *form;
  request.headers = headers;
  request.headers.push_back("Accept: application/json");
  if (form != nullptr) request.headers.push_back("Content-Type: application/x-www-form-urlencoded");
  request.caFile = account.caFile;
  request.timeoutMs = account.timeoutMs;
  request.maxBytes = kMaxAnswerBytes;
  request.namesMatch = NamesMatch;
  platform::HttpResponse response;
  std::string why;
  if (!platform::HttpExchange(request, &response, &why)) {
    *error = why == "response too large" ? "OAuth response too large" : "OAuth HTTP error: " + why;
    return false;
  }
  // Set before the checks below, so a caller can still read the status of an answer without JSON,
  // as the revocation in ForgetAccountTokens does.
  answer->status = response.status;
  if (response.status >= 300 && response.status < 400) {
    *error = "OAuth redirect refused";
    return false;
  }
  // With exceptions turned off, a malformed body yields a discarded value, which is then replaced
  // by null.
  answer->json = nlohmann::json::parse(response.body, nullptr, false);
  if (answer->json.is_discarded() || !answer->json.is_object()) {
    answer->json = nullptr;
    *error = "OAuth HTTP " + std::to_string(response.status) + " without a JSON answer";
    return false;
  }
  return true;
}

// A JSON answer naming invalid_grant with the description "expired" gives "OAuth invalid_grant:
// expired"; without an error member, status 503 gives "OAuth HTTP 503".
std::string ProviderError(const Answer& answer) {
  std::string code = JsonText(answer.json, "error");
  if (code.empty()) code = "HTTP " + std::to_string(answer.status);
  std::string text = "OAuth " + code;
  const std::string description = JsonText(answer.json, "error_description");
  if (!description.empty()) text += ": " + description;
  for (char& c : text) {
    // Without the cast, bytes of UTF-8 text could be negative and would be blanked as control
    // bytes.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  }
  return text;
}

std::string JsonText(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return std::string();
  auto found = object.find(key);
  // The type is tested first because get would throw on a member that is not a string.
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

long long JsonNumber(const nlohmann::json& object, const char* key, long long fallback) {
  if (!object.is_object()) return fallback;
  auto found = object.find(key);
  if (found == object.end()) return fallback;
  if (found->is_number_integer()) return found->get<long long>();
  // A lifetime sent as 3600.0 is taken as 3600; one sent as the string "3600" gives the fallback.
  if (found->is_number()) return static_cast<long long>(found->get<double>());
  return fallback;
}

}  // namespace oauth
