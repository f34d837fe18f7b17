// HTTP requests through WinHTTP. The server's certificate is checked by the
// library itself (its chain as the TLS connections check it, its names by
// the shared rules) before a secret goes out: the request's headers and body
// are written only once the handshake's certificate passed. A secret in a
// header (HTTP Basic) would leave with the request line, so such a request
// is preceded by one without secrets over the same connection, whose
// certificate is checked first.
#include "platform/https.h"

#include <windows.h>
#include <winhttp.h>

#include <string>
#include <vector>

#include "platform/win32/tls_trust.h"

namespace platform {
namespace {

// Sends one HTTP or HTTPS request synchronously and fills in the answer's status, redirect target
// and body, with a message when it fails. HttpExchange splits the URL, then builds a session, a
// connection and a request, each closed by its owning wrapper. OpenRequest leaves the judging of
// the certificate to CertificateTrusted, so on a secure target that check has to come between
// sending the headers and writing the body. Nothing is kept between calls: each exchange has its
// own session, and so its own pool of connections.
std::wstring Wide(const std::string& text) {
  std::wstring wide;
  for (unsigned char c : text) wide.push_back(static_cast<wchar_t>(c));  // URLs and headers are ASCII
  return wide;
}

// Narrows text for messages, the name check and the redirect target. Anything from 0x80 up becomes
// '?', so a non-ASCII character is replaced, not cut down to an unrelated ASCII byte.
std::string Narrow(const wchar_t* text, size_t length) {
  std::string narrow;
  for (size_t i = 0; i < length; ++i) narrow.push_back(text[i] < 0x80 ? static_cast<char>(text[i]) : '?');
  return narrow;
}

// Reads the thread's last error, so it has to be called right after the failing call, before
// another system call replaces the code. wsprintfA knows nothing of the buffer's size: with a
// ten-digit error the fixed text and the terminator take 27 bytes, which leaves 69 for what.
std::string SystemError(const char* what) {
  char text[96];
  wsprintfA(text, "%s failed (error %lu)", what, static_cast<unsigned long>(::GetLastError()));
  return text;
}

// Sole owner of a WinHTTP handle, closed on every return path. Copying is deleted because two
// owners would close the same handle twice.
class Handle {
 public:
  explicit Handle(HINTERNET handle = nullptr) : handle_(handle) {}
  ~Handle() {
    if (handle_ != nullptr) ::WinHttpCloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  void Reset(HINTERNET handle) {
    if (handle_ != nullptr) ::WinHttpCloseHandle(handle_);
    handle_ = handle;
  }
  HINTERNET get() const { return handle_; }

 private:
  HINTERNET handle_;
};

// The pieces of one URL. host goes to WinHTTP as it was written, while hostText is the narrow form
// without brackets that is compared with the certificate's names. path carries the query too,
// since WinHTTP takes both as one string.
struct Target {
  bool secure = false;
  std::wstring host;
  std::string hostText;
  INTERNET_PORT port = 0;
  std::wstring path;
};

bool CrackUrl(const std::string& url, Target* target, std::string* error) {
  const std::wstring wide = Wide(url);
  URL_COMPONENTS parts;
  ZeroMemory(&parts, sizeof parts);
  parts.dwStructSize = sizeof parts;
  // A null pointer with a non-zero length asks WinHttpCrackUrl to point into the given string
  // instead of copying. The pieces are not terminated, hence the assignments by length below, and
  // they are valid only while wide lives.
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!::WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts)) {
    *error = "the URL does not parse";
    return false;
  }
  target->secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  target->host.assign(parts.lpszHostName, parts.dwHostNameLength);
  // An IPv6 literal comes with its brackets; the names check wants it bare.
  std::wstring bare = target->host;
  if (bare.size() > 2 && bare.front() == L'[' && bare.back() == L']') bare = bare.substr(1, bare.size() - 2);
  target->hostText = Narrow(bare.c_str(), bare.size());
  target->port = parts.nPort;
  target->path.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
  if (parts.lpszExtraInfo != nullptr) target->path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (target->path.empty()) target->path = L"/";
  return true;
}

// The certificate of the request's connection is the host's and leads to
// a trusted root.
bool CertificateTrusted(HINTERNET request, const Target& target, const HttpRequest& asked, std::string* error) {
  // Works only on a request already sent, because the certificate is known once the handshake is
  // done. The context obtained here is owned by this function, so both verdicts are reached before
  // it is freed and the early returns come after.
  PCCERT_CONTEXT cert = nullptr;
  DWORD size = sizeof cert;
  if (!::WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &cert, &size) || cert == nullptr) {
    *error = "no server certificate";
    return false;
  }
  std::string reason;
  const TlsFailure failure =
      win32_tls::CheckChain(cert, &reason, asked.caFile.empty() ? nullptr : asked.caFile.c_str());
  const std::string der(reinterpret_cast<const char*>(cert->pbCertEncoded), cert->cbCertEncoded);
  // Without a namesMatch function no certificate counts as named, so the request is refused.
  const bool named = asked.namesMatch != nullptr && asked.namesMatch(der, target.hostText.c_str());
  ::CertFreeCertificateContext(cert);
  // The chain's failure is reported ahead of a wrong name when both apply.
  if (failure != TlsFailure::kNone) {
    *error = "certificate refused: " + reason;
    return false;
  }
  if (!named) {
    *error = "certificate refused: it does not name " + target.hostText;
    return false;
  }
  return true;
}

// Returns null on failure with the last error still set for the caller's SystemError.
HINTERNET OpenRequest(HINTERNET connection, const Target& target, const wchar_t* verb) {
  HINTERNET request = ::WinHttpOpenRequest(connection, verb, target.path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                           WINHTTP_DEFAULT_ACCEPT_TYPES, target.secure ? WINHTTP_FLAG_SECURE : 0);
  if (request == nullptr) return nullptr;
  // WinHTTP would otherwise follow a redirect by itself while receiving the answer, to a server
  // whose certificate CertificateTrusted has not seen. The caller gets the status and the location
  // instead.
  DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  ::WinHttpSetOption(request, WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never);
  // With these flags WinHTTP no longer stops at the four kinds of certificate error, so whoever
  // sends a secure request opened here has to call CertificateTrusted before going on.
  if (target.secure) {
    // The library judges the certificate itself, below.
    DWORD flags = SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_DATE_INVALID |
                  SECURITY_FLAG_IGNORE_CERT_CN_INVALID | SECURITY_FLAG_IGNORE_CERT_WRONG_USAGE;
    ::WinHttpSetOption(request, WINHTTP_OPTION_SECURITY_FLAGS, &flags, sizeof flags);
  }
  return request;
}

// Needs the whole request sent, body included. On failure the response may already hold the
// status, the location and the part of the body read so far.
bool ReadAnswer(HINTERNET request, const HttpRequest& asked, HttpResponse* response, std::string* error) {
  if (!::WinHttpReceiveResponse(request, nullptr)) {
    *error = SystemError("receiving the HTTP answer");
    return false;
  }
  DWORD status = 0, size = sizeof status;
  ::WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                        &status, &size, WINHTTP_NO_HEADER_INDEX);
  response->status = static_cast<int>(status);
  wchar_t location[2048];
  // The size is in bytes, both ways, and on success it leaves out the terminator: "/next" comes
  // back as 10, which is 5 characters. A header that is missing or too long for the buffer leaves
  // location empty.
  size = sizeof location;
  if (::WinHttpQueryHeaders(request, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX, location, &size,
                            WINHTTP_NO_HEADER_INDEX)) {
    response->location = Narrow(location, size / sizeof(wchar_t));
  }
  char buffer[16384];
  for (;;) {
    DWORD got = 0;
    if (!::WinHttpReadData(request, buffer, sizeof buffer, &got)) {
      *error = SystemError("reading the HTTP answer");
      return false;
    }
    // A successful read of zero bytes is the end of the body.
    if (got == 0) return true;
    // Tested before appending, so the body never grows past maxBytes, though it may reach it
    // exactly. With a limit of 20000, a first piece of 16384 is kept and a second of 4000 is
    // refused.
    if (response->body.size() + got > asked.maxBytes) {
      *error = "response too large";
      return false;
    }
    response->body.append(buffer, got);
  }
}

// A request without secrets whose answer is thrown away: the connection it
// leaves in the pool has a checked certificate.
bool Probe(HINTERNET connection, const Target& target, const HttpRequest& asked, std::string* error) {
  Handle request(OpenRequest(connection, target, L"GET"));
  if (request.get() == nullptr) {
    *error = SystemError("opening an HTTP request");
    return false;
  }
  if (!::WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0)) {
    *error = SystemError("sending an HTTP request");
    return false;
  }
  if (!CertificateTrusted(request.get(), target, asked, error)) return false;
  // The answer is read to its end because WinHTTP can reuse a connection only when nothing of the
  // previous answer is left on it. Its status does not matter, but a body over maxBytes fails the
  // probe and with it the exchange.
  HttpResponse ignored;
  return ReadAnswer(request.get(), asked, &ignored, error);
}

// Runs during the WinHTTP calls on the request. The context is the address handed to
// WinHttpSendRequest, a bool that becomes true when a connection is opened instead of one being
// taken from the pool.
void CALLBACK NoteConnection(HINTERNET, DWORD_PTR context, DWORD status, LPVOID, DWORD) {
  if (status == WINHTTP_CALLBACK_STATUS_CONNECTED_TO_SERVER && context != 0) *reinterpret_cast<bool*>(context) = true;
}

}  // namespace

bool HttpExchange(const HttpRequest& asked, HttpResponse* response, std::string* error) {
  *response = HttpResponse();
  Target target;
  if (!CrackUrl(asked.url, &target, error)) return false;
  // The declaration order of session, connection and request matters: destructors run in reverse,
  // so each handle is closed before the one it was made from.
  Handle session(::WinHttpOpen(L"Vexor", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                               WINHTTP_NO_PROXY_BYPASS, 0));
  if (session.get() == nullptr) {
    *error = SystemError("starting WinHTTP");
    return false;
  }
  DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
  // A system that does not know TLS 1.3 refuses the whole set of flags, so TLS 1.2 is then asked
  // for alone.
  if (!::WinHttpSetOption(session.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) {
    protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
    ::WinHttpSetOption(session.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols);
  }
  // The same limit applies separately to resolving, connecting, sending and receiving, so an
  // exchange may take longer than timeoutMs in total.
  const int t = asked.timeoutMs;
  ::WinHttpSetTimeouts(session.get(), t, t, t, t);
  // Only names the server and port. The network is first used when a request is sent, so an
  // unreachable host shows up there.
  Handle connection(::WinHttpConnect(session.get(), target.host.c_str(), target.port, 0));
  if (connection.get() == nullptr) {
    *error = SystemError("connecting");
    return false;
  }
  std::wstring headers, plainHeaders;
  bool headerSecret = false;
  for (const std::string& header : asked.headers) {
    headers += Wide(header) + L"\r\n";
    // Compares the first 14 characters, the colon included, with exact case.
    if (header.compare(0, 14, "Authorization:") == 0) headerSecret = true;
  }
  if (target.secure && headerSecret && !Probe(connection.get(), target, asked, error)) return false;
  Handle request(OpenRequest(connection.get(), target, asked.post ? L"POST" : L"GET"));
  if (request.get() == nullptr) {
    *error = SystemError("opening an HTTP request");
    return false;
  }
  bool newConnection = false;
  ::WinHttpSetStatusCallback(request.get(), NoteConnection, WINHTTP_CALLBACK_FLAG_CONNECT_TO_SERVER, 0);
  // The body follows by WinHttpWriteData, once the certificate passed.
  if (!::WinHttpSendRequest(request.get(), headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                            headers.empty() ? 0 : static_cast<DWORD>(-1), WINHTTP_NO_REQUEST_DATA, 0,
                            static_cast<DWORD>(asked.body.size()), reinterpret_cast<DWORD_PTR>(&newConnection))) {
    *error = SystemError("sending the HTTP request");
    return false;
  }
  if (target.secure && !CertificateTrusted(request.get(), target, asked, error)) return false;
  // A fresh connection means that this request did not travel over the one Probe checked. The
  // exchange then ends before the body is written, even though the new certificate has just
  // passed.
  if (target.secure && headerSecret && newConnection) {
    *error = "the server changed connections before the request";
    return false;
  }
  DWORD written = 0;
  // The body's length was already announced by WinHttpSendRequest, so the server waits for exactly
  // that many bytes. An empty body skips the call.
  if (!asked.body.empty() && !::WinHttpWriteData(request.get(), asked.body.data(),
                                                 static_cast<DWORD>(asked.body.size()), &written)) {
    *error = SystemError("sending the HTTP request");
    return false;
  }
  return ReadAnswer(request.get(), asked, response, error);
}

}  // namespace platform
