// The one place where the engine's bytes go out and come in: a socket with
// a TLS session (net/tls.h) moves them through it, any other as they are.
#pragma once

#include "net/tls.h"
#include "platform/net.h"

namespace net {

// As platform::SendBytes and platform::ReceiveBytes: the count, 0 when the
// peer closed (receive), or -1 with the error in platform::LastNetError().
// Over TLS these are the decrypted bytes.
inline long TransportSend(platform::SocketHandle sock, const char* bytes, long length) {
  if (platform::TlsSession* tls = TlsFor(sock)) return platform::TlsSend(tls, bytes, length);
  return platform::SendBytes(sock, bytes, length);
}
inline long TransportReceive(platform::SocketHandle sock, char* buffer, long size, bool peek) {
  if (platform::TlsSession* tls = TlsFor(sock)) return platform::TlsReceive(tls, buffer, size, peek);
  return platform::ReceiveBytes(sock, buffer, size, peek);
}

}  // namespace net
