// One HTTP request and its answer through the system's own client: libcurl
// on POSIX (it honours https_proxy and no_proxy), WinHTTP on Windows (the
// system's proxy settings). TLS 1.2 or later; the server's chain is checked
// against the system's roots, VEXOR_CA_FILE and the request's caFile, and
// its names against the host (by curl, or on Windows by namesMatch). Redirects are never followed. Callers check
// which URLs may be asked (src/oauth does).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

struct HttpRequest {
  std::string url;
  std::string body;                  // sent with POST when post is set
  bool post = true;
  std::vector<std::string> headers;  // "Name: value", no line ends
  std::string caFile;                // a further PEM trust file, or empty
  int timeoutMs = 30000;             // the whole exchange
  size_t maxBytes = 1 << 20;         // a longer answer fails the request
  // Whether the server certificate's names (DER) are the host's, where the
  // library checks them itself (Windows); a request without it is refused
  // there.
  bool (*namesMatch)(const std::string& der, const char* host) = nullptr;
};

struct HttpResponse {
  int status = 0;
  std::string body;
  std::string location;  // the Location header of a 3xx answer
};

// False with the reason in *error (never holding the request's headers or
// body) when no HTTP answer came; any status counts as an answer.
bool HttpExchange(const HttpRequest& request, HttpResponse* response, std::string* error);

}  // namespace platform
