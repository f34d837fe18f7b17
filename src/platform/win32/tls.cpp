// TLS client sessions on Windows: Schannel through SSPI (secur32), with the
// certificate's chain checked by the library on crypt32 (win32/tls_trust.h).
// Raw bytes move through SendBytes and ReceiveBytes, so the socket's window
// messages come as for plain bytes.
#define SECURITY_WIN32
// SCH_CREDENTIALS and TLS_PARAMETERS, with UNICODE_STRING from subauth.h.
#define SCHANNEL_USE_BLACKLISTS
#include "platform/ip_literal.h"
#include "platform/tls.h"
#include "platform/win32/tls_trust.h"

#include <winsock.h>
#include <windows.h>
#include <wincrypt.h>
#include <subauth.h>
#include <schannel.h>
#include <security.h>
#include <sspi.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace platform {
namespace {

thread_local std::string tSetupReason;

// Credentials are shared by a session and those resuming it: Schannel
// offers a session again only under the same credentials and target name.
struct Credentials {
  CredHandle handle;
  bool valid = false;
  ~Credentials() {
    if (valid) ::FreeCredentialsHandle(&handle);
  }
};

const DWORD kContextFlags = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_CONFIDENTIALITY |
                            ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM | ISC_REQ_USE_SUPPLIED_CREDS;
const DWORD kClientProtocols = SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT;

std::shared_ptr<Credentials> AcquireCredentials() {
  auto creds = std::make_shared<Credentials>();
  TimeStamp expiry;
  // The chain is checked here, after the handshake, so that VEXOR_CA_FILE
  // can add a root; Schannel's own check knows only the system's roots.
  const DWORD flags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS;
  // Newer systems take TLS 1.3 only through SCH_CREDENTIALS; older ones
  // know only SCHANNEL_CRED.
  TLS_PARAMETERS tls;
  std::memset(&tls, 0, sizeof tls);
  tls.grbitDisabledProtocols = static_cast<DWORD>(~kClientProtocols);
  SCH_CREDENTIALS modern;
  std::memset(&modern, 0, sizeof modern);
  modern.dwVersion = SCH_CREDENTIALS_VERSION;
  modern.dwFlags = flags;
  modern.cTlsParameters = 1;
  modern.pTlsParameters = &tls;
  SECURITY_STATUS status =
      ::AcquireCredentialsHandleA(nullptr, const_cast<char*>(UNISP_NAME_A), SECPKG_CRED_OUTBOUND, nullptr,
                                  &modern, nullptr, nullptr, &creds->handle, &expiry);
  for (DWORD protocols : {kClientProtocols, static_cast<DWORD>(SP_PROT_TLS1_2_CLIENT)}) {
    if (status == SEC_E_OK) break;
    SCHANNEL_CRED legacy;
    std::memset(&legacy, 0, sizeof legacy);
    legacy.dwVersion = SCHANNEL_CRED_VERSION;
    legacy.grbitEnabledProtocols = protocols;
    legacy.dwFlags = flags;
    status = ::AcquireCredentialsHandleA(nullptr, const_cast<char*>(UNISP_NAME_A), SECPKG_CRED_OUTBOUND, nullptr,
                                         &legacy, nullptr, nullptr, &creds->handle, &expiry);
  }
  if (status != SEC_E_OK) {
    char text[96];
    std::snprintf(text, sizeof text, "cannot get TLS credentials (0x%08lX)", static_cast<unsigned long>(status));
    tSetupReason = text;
    return std::shared_ptr<Credentials>();
  }
  creds->valid = true;
  return creds;
}

std::string StatusText(SECURITY_STATUS status) {
  const char* what = nullptr;
  switch (status) {
    case SEC_E_ILLEGAL_MESSAGE: what = "the server's message was not understood"; break;
    case SEC_E_ALGORITHM_MISMATCH: what = "no protocol or cipher in common"; break;
    case SEC_E_UNSUPPORTED_FUNCTION: what = "protocol version not supported"; break;
    case SEC_E_INTERNAL_ERROR: what = "internal error"; break;
    case SEC_E_DECRYPT_FAILURE: case SEC_E_MESSAGE_ALTERED: what = "a record did not decrypt"; break;
    default: break;
  }
  char text[96];
  std::snprintf(text, sizeof text, "%s%s(0x%08lX)", what != nullptr ? what : "", what != nullptr ? " " : "",
                static_cast<unsigned long>(status));
  return text;
}

}  // namespace

struct TlsSession {
  SocketHandle sock = kInvalidSocket;
  std::shared_ptr<Credentials> creds;
  CtxtHandle context;
  bool haveContext = false;
  std::string host;
  std::string peer;           // the server's certificate, DER
  std::vector<char> in;       // raw bytes received and not yet used
  std::vector<char> out;      // raw bytes still to send
  std::vector<char> plain;    // decrypted bytes not yet delivered
  size_t plainOffset = 0;
  long pendingPlain = 0;      // plaintext bytes in the record out holds
  SecPkgContext_StreamSizes sizes{};
  bool started = false;
  bool needMore = false;  // Schannel waits for more of a record
  bool established = false;
  bool failed = false;
  bool peerClosed = false;
  TlsFailure failure = TlsFailure::kNone;
  std::string reason;
};

namespace {

void SetError(int error) { ::WSASetLastError(error); }

// Sends what out holds: true when all of it went, false when the socket
// would block (a write message follows) or failed.
bool Flush(TlsSession* s) {
  size_t sent = 0;
  while (sent < s->out.size()) {
    long n = SendBytes(s->sock, s->out.data() + sent, static_cast<long>(s->out.size() - sent));
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  s->out.erase(s->out.begin(), s->out.begin() + static_cast<long>(sent));
  return s->out.empty();
}

// Receives more raw bytes into in: 1 some came, 0 none yet, -1 the peer
// closed, -2 the socket failed.
int Fill(TlsSession* s) {
  char chunk[16384];
  long n = ReceiveBytes(s->sock, chunk, sizeof chunk, false);
  if (n > 0) {
    s->in.insert(s->in.end(), chunk, chunk + n);
    return 1;
  }
  if (n == 0) return -1;
  return LastNetError() == kErrWouldBlock ? 0 : -2;
}

void TakeToken(TlsSession* s, SecBuffer& token) {
  if (token.pvBuffer == nullptr) return;
  const char* bytes = static_cast<const char*>(token.pvBuffer);
  s->out.insert(s->out.end(), bytes, bytes + token.cbBuffer);
  ::FreeContextBuffer(token.pvBuffer);
  token.pvBuffer = nullptr;
}

// Keeps only the bytes the last call left unused at the end of in.
void KeepExtra(TlsSession* s, const SecBuffer& extra) {
  if (extra.BufferType == SECBUFFER_EXTRA && extra.cbBuffer > 0 && extra.cbBuffer <= s->in.size()) {
    s->in.erase(s->in.begin(), s->in.end() - static_cast<long>(extra.cbBuffer));
  } else {
    s->in.clear();
  }
}

int Fail(TlsSession* s, TlsFailure failure, const std::string& reason) {
  s->failed = true;
  s->failure = failure;
  s->reason = reason;
  return -1;
}

// What the handshake settled on: TLS 1.2 or later, whatever the system
// let through (Wine's Schannel takes older servers despite the
// credentials), then the chain (win32/tls_trust.h). 1 trusted, -1 failed.
int CheckSession(TlsSession* s) {
  SecPkgContext_ConnectionInfo info;
  std::memset(&info, 0, sizeof info);
  if (::QueryContextAttributesA(&s->context, SECPKG_ATTR_CONNECTION_INFO, &info) != SEC_E_OK) {
    return Fail(s, TlsFailure::kHandshake, "no connection details");
  }
  if ((info.dwProtocol & (SP_PROT_TLS1_2 | SP_PROT_TLS1_3)) == 0) {
    return Fail(s, TlsFailure::kProtocol, "protocol version");
  }
  PCCERT_CONTEXT remote = nullptr;
  if (::QueryContextAttributesA(&s->context, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &remote) != SEC_E_OK ||
      remote == nullptr) {
    return Fail(s, TlsFailure::kHandshake, "the server sent no certificate");
  }
  s->peer.assign(reinterpret_cast<const char*>(remote->pbCertEncoded), remote->cbCertEncoded);
  std::string reason;
  const TlsFailure failure = win32_tls::CheckChain(remote, &reason);
  ::CertFreeCertificateContext(remote);
  if (failure != TlsFailure::kNone) return Fail(s, failure, reason);
  return 1;
}

// One call of InitializeSecurityContext on what in holds (nothing the
// first time). 1 the handshake is complete, 0 go on (send the token, use
// what in still holds), 2 more bytes of a record are needed, -1 failed.
int Initialize(TlsSession* s) {
  SecBuffer inBuffers[2];
  inBuffers[0].BufferType = SECBUFFER_TOKEN;
  inBuffers[0].cbBuffer = static_cast<unsigned long>(s->in.size());
  inBuffers[0].pvBuffer = s->in.empty() ? nullptr : s->in.data();
  inBuffers[1].BufferType = SECBUFFER_EMPTY;
  inBuffers[1].cbBuffer = 0;
  inBuffers[1].pvBuffer = nullptr;
  SecBufferDesc inDesc = {SECBUFFER_VERSION, 2, inBuffers};
  SecBuffer outBuffer = {0, SECBUFFER_TOKEN, nullptr};
  SecBufferDesc outDesc = {SECBUFFER_VERSION, 1, &outBuffer};
  ULONG attributes = 0;
  char* target = s->host.empty() ? nullptr : &s->host[0];
  SECURITY_STATUS status = ::InitializeSecurityContextA(
      &s->creds->handle, s->started ? &s->context : nullptr, target, kContextFlags, 0, 0,
      s->started ? &inDesc : nullptr, 0, s->started ? nullptr : &s->context, &outDesc, &attributes, nullptr);
  if (!s->started && (status == SEC_I_CONTINUE_NEEDED || status == SEC_E_OK)) s->haveContext = true;
  s->started = true;
  TakeToken(s, outBuffer);
  if (status == SEC_E_INCOMPLETE_MESSAGE) return 2;
  if (status == SEC_I_CONTINUE_NEEDED || status == SEC_I_INCOMPLETE_CREDENTIALS) {
    KeepExtra(s, inBuffers[1]);
    return 0;
  }
  if (status != SEC_E_OK) {
    Flush(s);  // the alert, when Schannel made one
    // No version in common: the server would speak only older ones.
    if (status == SEC_E_UNSUPPORTED_FUNCTION) return Fail(s, TlsFailure::kProtocol, "protocol version");
    return Fail(s, TlsFailure::kHandshake, StatusText(status));
  }
  KeepExtra(s, inBuffers[1]);  // the first records of the session
  if (::QueryContextAttributesA(&s->context, SECPKG_ATTR_STREAM_SIZES, &s->sizes) != SEC_E_OK) {
    return Fail(s, TlsFailure::kHandshake, "no record sizes");
  }
  if (CheckSession(s) < 0) return -1;
  return 1;
}

}  // namespace

TlsSession* TlsOpen(SocketHandle sock, const char* host, TlsSession* resumeFrom) {
  std::shared_ptr<Credentials> creds =
      resumeFrom != nullptr && resumeFrom->creds ? resumeFrom->creds : AcquireCredentials();
  if (!creds) return nullptr;
  auto* s = new TlsSession;
  s->sock = sock;
  s->creds = creds;
  // The target name goes into the server name indication, where an
  // address is no name (RFC 6066); Wine's Schannel fails the handshake on
  // an IPv6 one. The certificate's names are checked by the engine itself.
  s->host = host != nullptr && !IsScopedIpv6Literal(host) ? host : "";
  return s;
}

const char* TlsSetupReason() { return tSetupReason.c_str(); }

int TlsHandshake(TlsSession* s) {
  if (s->failed) return -1;
  for (;;) {
    if (!Flush(s)) return 0;
    if (s->established) return 1;
    if (s->started && (s->in.empty() || s->needMore)) {
      int got = Fill(s);
      if (got == 0) return 0;
      if (got < 0) return Fail(s, TlsFailure::kHandshake, "the server closed the connection");
      s->needMore = false;
    }
    int state = Initialize(s);
    if (state < 0) return -1;
    if (state == 1) s->established = true;  // the last token may still be unsent
    if (state == 2) s->needMore = true;
  }
}

bool TlsPeerCertificate(TlsSession* s, std::string* der) {
  *der = s->peer;
  return s->established && !s->peer.empty();
}

TlsFailure TlsFailureOf(TlsSession* s) { return s->failure; }

std::string TlsDescription(TlsSession* s) {
  SecPkgContext_ConnectionInfo info{};
  if (!s->established || ::QueryContextAttributesA(&s->context, SECPKG_ATTR_CONNECTION_INFO, &info) != SEC_E_OK) {
    return "";
  }
  const char* version = (info.dwProtocol & SP_PROT_TLS1_3_CLIENT) != 0   ? "TLSv1.3"
                        : (info.dwProtocol & SP_PROT_TLS1_2_CLIENT) != 0 ? "TLSv1.2"
                        : (info.dwProtocol & SP_PROT_TLS1_1_CLIENT) != 0 ? "TLSv1.1"
                        : (info.dwProtocol & SP_PROT_TLS1_0_CLIENT) != 0 ? "TLSv1"
                                                                         : "TLS";
  const char* cipher = info.aiCipher == CALG_AES_128 ? "AES-128"
                       : info.aiCipher == CALG_AES_256 ? "AES-256"
                       : info.aiCipher == CALG_3DES    ? "3DES"
                                                       : nullptr;
  char text[96];
  if (cipher != nullptr) {
    std::snprintf(text, sizeof text, "%s %s", version, cipher);
  } else {
    std::snprintf(text, sizeof text, "%s cipher 0x%04X (%lu bits)", version, static_cast<unsigned>(info.aiCipher),
                  static_cast<unsigned long>(info.dwCipherStrength));
  }
  return text;
}
const char* TlsReason(TlsSession* s) { return s->reason.c_str(); }

namespace {

bool Ready(TlsSession* s) {
  int state = TlsHandshake(s);
  if (state == 1) return true;
  SetError(state == 0 ? kErrWouldBlock : kErrConnectionAborted);
  return false;
}

// Decrypts one record out of in into plain: 1 done, 0 in holds no whole
// record, -1 the peer closed the session, -2 failed.
int DecryptOne(TlsSession* s) {
  if (s->in.empty()) return 0;
  SecBuffer buffers[4];
  buffers[0].BufferType = SECBUFFER_DATA;
  buffers[0].cbBuffer = static_cast<unsigned long>(s->in.size());
  buffers[0].pvBuffer = s->in.data();
  for (int i = 1; i < 4; ++i) buffers[i] = SecBuffer{0, SECBUFFER_EMPTY, nullptr};
  SecBufferDesc desc = {SECBUFFER_VERSION, 4, buffers};
  SECURITY_STATUS status = ::DecryptMessage(&s->context, &desc, 0, nullptr);
  if (status == SEC_E_INCOMPLETE_MESSAGE) return 0;
  if (status == SEC_I_CONTEXT_EXPIRED) {
    s->in.clear();
    return -1;
  }
  if (status != SEC_E_OK && status != SEC_I_RENEGOTIATE) return -2;
  const SecBuffer* extra = nullptr;
  for (const SecBuffer& b : buffers) {
    if (b.BufferType == SECBUFFER_DATA && b.cbBuffer > 0) {
      if (s->plainOffset == s->plain.size()) s->plain.clear(), s->plainOffset = 0;
      const char* bytes = static_cast<const char*>(b.pvBuffer);
      s->plain.insert(s->plain.end(), bytes, bytes + b.cbBuffer);
    } else if (b.BufferType == SECBUFFER_EXTRA) {
      extra = &b;
    }
  }
  if (extra != nullptr) {
    KeepExtra(s, *extra);
  } else {
    s->in.clear();
  }
  if (status == SEC_I_RENEGOTIATE) {
    // A message of the handshake protocol after the handshake (TLS 1.3
    // session tickets and key updates): Schannel takes it as a handshake
    // step, on what is left of in.
    s->established = false;
    if (TlsHandshake(s) < 0) return -2;
  }
  return 1;
}

}  // namespace

long TlsSend(TlsSession* s, const char* bytes, long length) {
  if (!Ready(s)) return -1;
  // A record that would not go out whole is finished first; the caller
  // sends the same bytes again, and they are what that record carried.
  if (s->pendingPlain > 0) {
    if (!Flush(s)) return SetError(kErrWouldBlock), -1;
    long done = s->pendingPlain;
    s->pendingPlain = 0;
    return done;
  }
  if (!Flush(s)) return SetError(kErrWouldBlock), -1;
  if (length <= 0) return 0;
  long n = length < static_cast<long>(s->sizes.cbMaximumMessage) ? length : static_cast<long>(s->sizes.cbMaximumMessage);
  const size_t header = s->sizes.cbHeader, trailer = s->sizes.cbTrailer;
  std::vector<char> record(header + static_cast<size_t>(n) + trailer);
  std::memcpy(record.data() + header, bytes, static_cast<size_t>(n));
  SecBuffer buffers[4] = {{static_cast<unsigned long>(header), SECBUFFER_STREAM_HEADER, record.data()},
                          {static_cast<unsigned long>(n), SECBUFFER_DATA, record.data() + header},
                          {static_cast<unsigned long>(trailer), SECBUFFER_STREAM_TRAILER, record.data() + header + n},
                          {0, SECBUFFER_EMPTY, nullptr}};
  SecBufferDesc desc = {SECBUFFER_VERSION, 4, buffers};
  if (::EncryptMessage(&s->context, 0, &desc, 0) != SEC_E_OK) return SetError(kErrConnectionReset), -1;
  const size_t total = buffers[0].cbBuffer + buffers[1].cbBuffer + buffers[2].cbBuffer;
  s->out.insert(s->out.end(), record.data(), record.data() + total);
  if (Flush(s)) return n;
  s->pendingPlain = n;
  return SetError(kErrWouldBlock), -1;
}

long TlsReceive(TlsSession* s, char* buffer, long size, bool peek) {
  if (!Ready(s)) return -1;
  for (;;) {
    if (s->plainOffset < s->plain.size()) {
      size_t n = s->plain.size() - s->plainOffset;
      if (n > static_cast<size_t>(size)) n = static_cast<size_t>(size);
      std::memcpy(buffer, s->plain.data() + s->plainOffset, n);
      if (!peek) s->plainOffset += n;
      return static_cast<long>(n);
    }
    if (s->peerClosed) return 0;
    int state = DecryptOne(s);
    if (state == 1) continue;
    if (state == -1) {
      s->peerClosed = true;
      return 0;
    }
    if (state == -2) return SetError(kErrConnectionReset), -1;
    int got = Fill(s);
    if (got == 0) return SetError(kErrWouldBlock), -1;
    if (got == -2) return SetError(kErrConnectionReset), -1;
    if (got < 0) {
      // Mail servers often close without the closing alert after QUIT;
      // the protocols end their own data, so that is an ordinary end.
      s->peerClosed = true;
      return 0;
    }
  }
}

void TlsClose(TlsSession* s) {
  if (s == nullptr) return;
  if (s->haveContext) {
    if (s->established && !s->failed) {
      // The closing alert: a shutdown token and one more step makes it.
      DWORD type = SCHANNEL_SHUTDOWN;
      SecBuffer token = {sizeof type, SECBUFFER_TOKEN, &type};
      SecBufferDesc desc = {SECBUFFER_VERSION, 1, &token};
      if (::ApplyControlToken(&s->context, &desc) == SEC_E_OK) {
        SecBuffer outBuffer = {0, SECBUFFER_TOKEN, nullptr};
        SecBufferDesc outDesc = {SECBUFFER_VERSION, 1, &outBuffer};
        ULONG attributes = 0;
        ::InitializeSecurityContextA(&s->creds->handle, &s->context, s->host.empty() ? nullptr : &s->host[0],
                                     kContextFlags, 0, 0, nullptr, 0,
                                     nullptr, &outDesc, &attributes, nullptr);
        TakeToken(s, outBuffer);
        Flush(s);
      }
    }
    ::DeleteSecurityContext(&s->context);
  }
  delete s;
}

}  // namespace platform
