// HTTP requests through libcurl. The system's roots stay in place; the
// further trust files are added to the store curl's OpenSSL context checks
// with.
#include "platform/https.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <mutex>

namespace platform {
namespace {

// Runs one blocking HTTP request per call and gathers the reply in memory. HttpExchange keeps an
// Exchange on its stack and gives curl its address for two callbacks, one taking body data and one
// preparing the TLS context. Each notes there why it stopped the transfer, and those notes are
// read before curl's own error text.
struct Exchange {
  const HttpRequest* request;
  HttpResponse* response;
  bool tooLarge = false;
  std::string trustProblem;
};

size_t TakeBody(char* data, size_t size, size_t count, void* context) {
  auto* exchange = static_cast<Exchange*>(context);
  const size_t n = size * count;
  // Checked before appending, so the body never exceeds maxBytes: with a limit of 100 and 90 held,
  // 10 more bytes fit, while 11 end the transfer and leave 90. This also covers replies that
  // announce no length.
  if (exchange->response->body.size() + n > exchange->request->maxBytes) {
    exchange->tooLarge = true;
    return 0;  // curl ends the transfer
  }
  exchange->response->body.append(data, n);
  return n;
}

bool AddTrustFile(X509_STORE* store, const char* path, std::string* problem) {
  // An unset variable or empty path means no further file, which counts as success.
  if (path == nullptr || *path == '\0') return true;
  if (X509_STORE_load_file(store, path) == 1) return true;
  *problem = std::string("cannot read the trust file ") + path;
  return false;
}

CURLcode PrepareContext(CURL*, void* context, void* exchangeData) {
  auto* exchange = static_cast<Exchange*>(exchangeData);
  // The context keeps ownership of the store, so it is not freed here. Curl calls this only for
  // TLS, so plain http never reads the trust files.
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(context));
  if (!AddTrustFile(store, std::getenv("VEXOR_CA_FILE"), &exchange->trustProblem) ||
      !AddTrustFile(store, exchange->request->caFile.c_str(), &exchange->trustProblem)) {
    return CURLE_SSL_CACERT_BADFILE;
  }
  return CURLE_OK;
}

}  // namespace

bool HttpExchange(const HttpRequest& request, HttpResponse* response, std::string* error) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  CURL* curl = curl_easy_init();
  if (curl == nullptr) {
    *error = "cannot start an HTTP request";
    return false;
  }
  Exchange exchange{&request, response, false, std::string()};
  *response = HttpResponse();
  curl_slist* headers = nullptr;
  for (const std::string& header : request.headers) headers = curl_slist_append(headers, header.c_str());
  char failure[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect is not followed: its status and target go back to the caller.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeoutMs));
  curl_easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, PrepareContext);
  curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, &exchange);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, TakeBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &exchange);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, failure);
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maxBytes));
  if (request.post) {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // Curl does not copy the body, so request must stay unchanged until the transfer ends. The
    // explicit size lets it contain zero bytes.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.body.size()));
  }
  const CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  char* location = nullptr;
  curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
  // The URL belongs to the curl handle and must be copied before cleanup.
  if (location != nullptr) response->location = location;
  curl_easy_cleanup(curl);
  curl_slist_free_all(headers);
  response->status = static_cast<int>(status);
  if (exchange.tooLarge || rc == CURLE_FILESIZE_EXCEEDED) {
    *error = "response too large";
    return false;
  }
  if (rc != CURLE_OK) {
    if (!exchange.trustProblem.empty()) {
      *error = exchange.trustProblem;
    } else {
      *error = failure[0] != '\0' ? failure : curl_easy_strerror(rc);
    }
    return false;
  }
  // True means the transfer completed, whatever the status: a 404 also arrives here.
  return true;
}

}  // namespace platform
