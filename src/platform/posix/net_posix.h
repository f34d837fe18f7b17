// What the POSIX socket files share: WinSock error numbers for errno and
// lookup codes, and the calling thread's last error.
#pragma once

#include <sys/socket.h>

#include <cstdint>

#include "platform/net.h"

namespace platform {
namespace posix_net {

// errno as the WinSock error number. A connect that goes on in the
// background is "would block" there, as WinSock reports it.
int NetErrorFromErrno(int e, bool connecting);
// A getaddrinfo or getnameinfo result as the WinSock lookup error.
int NetErrorFromLookup(int rc);
// Stores the calling thread's last error (LastNetError) and returns it.
int SetError(int error);
// Milliseconds of the monotonic clock, for deadlines.
uint64_t NowMs();

// The system's socket address of address and port (network order taken
// from the number), and its size.
socklen_t ToSockaddr(const NetAddress& address, int port, struct sockaddr_storage* out);
// The address (and port, when asked) of a system socket address; false for
// a family other than IPv4 and IPv6. An IPv4-mapped IPv6 address stays
// IPv6.
bool FromSockaddr(const struct sockaddr* sa, socklen_t size, NetAddress* out, int* port = nullptr);
// AF_INET or AF_INET6 for the family.
int SystemFamily(int family);

}  // namespace posix_net
}  // namespace platform
