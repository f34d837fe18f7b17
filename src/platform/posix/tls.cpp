// TLS client sessions on POSIX: OpenSSL over a BIO of our own that moves
// bytes with SendBytes and ReceiveBytes, so the engine's read and write
// events are armed exactly as for plain bytes.
#include "platform/tls.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/ip_literal.h"
#include "platform/posix/net_posix.h"

namespace platform {

struct TlsSession {
  SSL* ssl = nullptr;
  SocketHandle sock = kInvalidSocket;
  bool established = false;
  bool failed = false;
  TlsFailure failure = TlsFailure::kNone;
  std::string reason;
};

namespace {

using posix_net::SetError;

thread_local std::string tSetupReason;

// ---- the socket BIO -------------------------------------------------------

SocketHandle BioSocket(BIO* bio) { return reinterpret_cast<SocketHandle>(BIO_get_data(bio)); }

int BioWrite(BIO* bio, const char* data, int length) {
  BIO_clear_retry_flags(bio);
  long n = SendBytes(BioSocket(bio), data, length);
  if (n < 0 && LastNetError() == kErrWouldBlock) BIO_set_retry_write(bio);
  return static_cast<int>(n);
}

int BioRead(BIO* bio, char* buffer, int size) {
  BIO_clear_retry_flags(bio);
  long n = ReceiveBytes(BioSocket(bio), buffer, size, false);
  if (n < 0 && LastNetError() == kErrWouldBlock) BIO_set_retry_read(bio);
  return static_cast<int>(n);
}

long BioControl(BIO*, int command, long, void*) { return command == BIO_CTRL_FLUSH ? 1 : 0; }

int BioCreate(BIO* bio) {
  BIO_set_init(bio, 1);
  return 1;
}

BIO_METHOD* SocketMethod() {
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "vexor socket");
    BIO_meth_set_write(m, BioWrite);
    BIO_meth_set_read(m, BioRead);
    BIO_meth_set_ctrl(m, BioControl);
    BIO_meth_set_create(m, BioCreate);
    return m;
  }();
  return method;
}

// ---- the shared context ----------------------------------------------------

std::mutex gContextLock;
SSL_CTX* gContext = nullptr;
std::string gContextCaFile;  // the VEXOR_CA_FILE the context was made with

std::string LastOpenSslError() {
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "no further detail";
  const char* reason = ERR_reason_error_string(code);
  return reason != nullptr ? reason : "error " + std::to_string(code);
}

// Why the CA file gave no certificate, in the words both targets use.
std::string CaFileProblem(const std::string& path) {
  ERR_clear_error();
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return std::strerror(errno);
  std::fclose(file);
  return "no certificate in it";
}

// The context for the trust settings now in force; made again when
// VEXOR_CA_FILE changes. Null with tSetupReason set on failure.
SSL_CTX* Context() {
  const char* env = std::getenv("VEXOR_CA_FILE");
  std::string caFile = env != nullptr ? env : "";
  std::lock_guard<std::mutex> hold(gContextLock);
  if (gContext != nullptr && caFile == gContextCaFile) {
    SSL_CTX_up_ref(gContext);
    return gContext;
  }
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (ctx == nullptr) {
    tSetupReason = "cannot make a TLS context: " + LastOpenSslError();
    return nullptr;
  }
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  // Mail servers often close without the closing alert after QUIT; the
  // protocols end their own data, so that is an ordinary end.
  SSL_CTX_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);
  // The engine retries a send that would block from its own copy of the rest.
  SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_CLIENT);
  // Whole runs of records come in one receive, not a header and a body each.
  SSL_CTX_set_read_ahead(ctx, 1);
  SSL_CTX_set_default_read_buffer_len(ctx, 64 * 1024);
  SSL_CTX_set_default_verify_paths(ctx);
  if (!caFile.empty() && SSL_CTX_load_verify_locations(ctx, caFile.c_str(), nullptr) != 1) {
    tSetupReason = "cannot read VEXOR_CA_FILE: " + CaFileProblem(caFile) + ": " + caFile;
    SSL_CTX_free(ctx);
    return nullptr;
  }
  if (gContext != nullptr) SSL_CTX_free(gContext);
  gContext = ctx;
  gContextCaFile = caFile;
  SSL_CTX_up_ref(gContext);
  return gContext;
}

// An address literal (an IPv6 one with or without its zone), which a
// server name indication may not carry.
bool IsAddressLiteral(const char* host) {
  unsigned char ignored[16];
  return ::inet_pton(AF_INET, host, ignored) == 1 || IsScopedIpv6Literal(host);
}

void Classify(TlsSession* s) {
  long verify = SSL_get_verify_result(s->ssl);
  if (verify != X509_V_OK) {
    switch (verify) {
      case X509_V_ERR_CERT_HAS_EXPIRED:
      case X509_V_ERR_CERT_NOT_YET_VALID:
        s->failure = TlsFailure::kExpired;
        break;
      default:
        s->failure = TlsFailure::kUntrusted;
        break;
    }
    s->reason = X509_verify_cert_error_string(verify);
    ERR_clear_error();
    return;
  }
  const unsigned long code = ERR_peek_error();
  const int why = ERR_GET_LIB(code) == ERR_LIB_SSL ? ERR_GET_REASON(code) : 0;
  s->failure = why == SSL_R_UNSUPPORTED_PROTOCOL || why == SSL_R_TLSV1_ALERT_PROTOCOL_VERSION ||
                       why == SSL_R_NO_PROTOCOLS_AVAILABLE
                   ? TlsFailure::kProtocol
                   : TlsFailure::kHandshake;
  s->reason = LastOpenSslError();
}

}  // namespace

TlsSession* TlsOpen(SocketHandle sock, const char* host, TlsSession* resumeFrom) {
  SSL_CTX* ctx = Context();
  if (ctx == nullptr) return nullptr;
  SSL* ssl = SSL_new(ctx);
  SSL_CTX_free(ctx);  // the session holds its own reference
  BIO* bio = ssl != nullptr ? BIO_new(SocketMethod()) : nullptr;
  if (bio == nullptr) {
    tSetupReason = "cannot make a TLS session: " + LastOpenSslError();
    SSL_free(ssl);
    return nullptr;
  }
  BIO_set_data(bio, reinterpret_cast<void*>(sock));
  SSL_set_bio(ssl, bio, bio);
  SSL_set_connect_state(ssl);
  // The names are checked by the library once the handshake is done.
  if (!IsAddressLiteral(host) && SSL_set_tlsext_host_name(ssl, host) != 1) {
    tSetupReason = "cannot use the host name for TLS";
    SSL_free(ssl);
    return nullptr;
  }
  if (resumeFrom != nullptr && resumeFrom->ssl != nullptr) {
    if (SSL_SESSION* earlier = SSL_get1_session(resumeFrom->ssl)) {
      SSL_set_session(ssl, earlier);
      SSL_SESSION_free(earlier);
    }
  }
  auto* session = new TlsSession;
  session->ssl = ssl;
  session->sock = sock;
  return session;
}

const char* TlsSetupReason() { return tSetupReason.c_str(); }

int TlsHandshake(TlsSession* s) {
  if (s->established) return 1;
  if (s->failed) return -1;
  int rc = SSL_do_handshake(s->ssl);
  if (rc == 1) {
    s->established = true;
    return 1;
  }
  int error = SSL_get_error(s->ssl, rc);
  if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) return 0;
  s->failed = true;
  if (error == SSL_ERROR_SYSCALL || error == SSL_ERROR_ZERO_RETURN) {
    s->failure = TlsFailure::kHandshake;
    s->reason = "the server closed the connection";
    if (SSL_get_verify_result(s->ssl) != X509_V_OK) Classify(s);
    ERR_clear_error();
  } else {
    Classify(s);
  }
  return -1;
}

bool TlsPeerCertificate(TlsSession* s, std::string* der) {
  der->clear();
  X509* cert = SSL_get0_peer_certificate(s->ssl);
  if (cert == nullptr) return false;
  const int size = i2d_X509(cert, nullptr);
  if (size <= 0) return false;
  der->resize(static_cast<size_t>(size));
  unsigned char* at = reinterpret_cast<unsigned char*>(&(*der)[0]);
  return i2d_X509(cert, &at) == size;
}

TlsFailure TlsFailureOf(TlsSession* s) { return s->failure; }

std::string TlsDescription(TlsSession* s) {
  const char* version = SSL_get_version(s->ssl);
  const char* cipher = SSL_get_cipher_name(s->ssl);
  if (version == nullptr || cipher == nullptr) return "";
  return std::string(version) + " " + cipher;
}
const char* TlsReason(TlsSession* s) { return s->reason.c_str(); }

namespace {

// -1 with the engine's error for an OpenSSL result that moved nothing.
long Refused(TlsSession* s, int rc) {
  int error = SSL_get_error(s->ssl, rc);
  if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) return SetError(kErrWouldBlock), -1;
  if (error == SSL_ERROR_ZERO_RETURN) return 0;
  ERR_clear_error();
  return SetError(kErrConnectionReset), -1;
}

// Moves a handshake still under way on; true when application bytes may flow.
bool Ready(TlsSession* s) {
  int state = TlsHandshake(s);
  if (state == 1) return true;
  SetError(state == 0 ? kErrWouldBlock : kErrConnectionAborted);
  return false;
}

}  // namespace

long TlsSend(TlsSession* s, const char* bytes, long length) {
  if (!Ready(s)) return -1;
  if (length <= 0) return 0;
  size_t written = 0;
  int rc = SSL_write_ex(s->ssl, bytes, static_cast<size_t>(length), &written);
  if (rc == 1) return static_cast<long>(written);
  long refused = Refused(s, rc);
  return refused == 0 ? (SetError(kErrShutdown), -1) : refused;
}

long TlsReceive(TlsSession* s, char* buffer, long size, bool peek) {
  if (!Ready(s)) return -1;
  if (size <= 0) return 0;
  size_t got = 0;
  int rc = peek ? SSL_peek_ex(s->ssl, buffer, static_cast<size_t>(size), &got)
                : SSL_read_ex(s->ssl, buffer, static_cast<size_t>(size), &got);
  if (rc != 1) return Refused(s, rc);
  // What is already decrypted or received fills the buffer too: one call
  // then hands over several records, as one receive hands over what the
  // socket holds.
  size_t more = 0;
  while (!peek && got < static_cast<size_t>(size) && SSL_has_pending(s->ssl) &&
         SSL_read_ex(s->ssl, buffer + got, static_cast<size_t>(size) - got, &more) == 1) {
    got += more;
  }
  ERR_clear_error();
  return static_cast<long>(got);
}

void TlsClose(TlsSession* s) {
  if (s == nullptr) return;
  if (s->established) SSL_shutdown(s->ssl);  // the alert, without waiting for the answer
  ERR_clear_error();
  SSL_free(s->ssl);
  delete s;
}

}  // namespace platform
