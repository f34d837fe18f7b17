// TLS client sessions over a connected socket: OpenSSL on POSIX, Schannel
// through SSPI on Windows. TLS 1.2 and 1.3 only, with SNI. The server's
// certificate's chain is always checked against the system's trust store
// (plus the PEM file named by VEXOR_CA_FILE, when set); its names are the
// library's to check (TlsPeerCertificate). A session moves its bytes with SendBytes and ReceiveBytes, so
// the socket's events keep coming as for plain bytes.
#pragma once

#include <cstddef>
#include <string>

#include "platform/net.h"

namespace platform {

struct TlsSession;

// Why a handshake failed.
enum class TlsFailure {
  kNone,
  kUntrusted,     // the chain leads to no trusted root
  kHostMismatch,  // the certificate does not name the host
  kExpired,       // a certificate of the chain is out of its validity period
  kProtocol,      // the server would not speak TLS 1.2 or later
  kHandshake,     // anything else; TlsReason says what
};

// A new session for the socket, not yet shaken hands; null when the TLS
// layer cannot be set up (TlsSetupReason says why). host is sent as the
// server name (unless it is a dotted address). resumeFrom, when given, is an established session whose TLS
// session is offered for resumption (FTP data connections).
TlsSession* TlsOpen(SocketHandle sock, const char* host, TlsSession* resumeFrom);
const char* TlsSetupReason();

// The DER bytes of the certificate the server showed, once the handshake
// is done; false when there is none. The library checks its names against
// the host itself (net/cert_names.h), the same way on every target.
bool TlsPeerCertificate(TlsSession* session, std::string* der);

// Moves the handshake on as far as the bytes at hand allow: 1 done, 0 it
// waits for the peer (or for room to send), -1 failed.
int TlsHandshake(TlsSession* session);
TlsFailure TlsFailureOf(TlsSession* session);
// The protocol version and cipher of an established session, as the
// platform names them ("TLSv1.3 TLS_AES_256_GCM_SHA384"); empty when unknown.
std::string TlsDescription(TlsSession* session);
// The platform's own words for a failed handshake (never null).
const char* TlsReason(TlsSession* session);

// As SendBytes and ReceiveBytes, on the decrypted side: the count, 0 when
// the peer has closed (receive), or -1 with the error in LastNetError()
// (kErrWouldBlock while no whole record is at hand or the handshake goes on).
long TlsSend(TlsSession* session, const char* bytes, long length);
long TlsReceive(TlsSession* session, char* buffer, long size, bool peek);

// Sends the closing alert when it can and frees the session.
void TlsClose(TlsSession* session);

}  // namespace platform
