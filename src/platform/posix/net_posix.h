// What the POSIX socket files share: WinSock error numbers for errno and
// lookup codes, and the calling thread's last error.
#pragma once

#include <cstdint>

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

}  // namespace posix_net
}  // namespace platform
