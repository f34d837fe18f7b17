// The one place where the engine's bytes go out and come in, so that a
// transport (an encrypted one, say) can sit under the line logic.
#pragma once

#include "platform/net.h"

namespace net {

// As platform::SendBytes and platform::ReceiveBytes: the count, 0 when the
// peer closed (receive), or -1 with the error in platform::LastNetError().
inline long TransportSend(platform::SocketHandle sock, const char* bytes, long length) {
  return platform::SendBytes(sock, bytes, length);
}
inline long TransportReceive(platform::SocketHandle sock, char* buffer, long size, bool peek) {
  return platform::ReceiveBytes(sock, buffer, size, peek);
}

}  // namespace net
