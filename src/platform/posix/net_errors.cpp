// WinSock error numbers for errno values and lookup results on POSIX, and
// the clock the socket files take their deadlines from.
#include <netdb.h>
#include <time.h>

#include <cerrno>

#include "platform/net.h"
#include "platform/posix/net_posix.h"

namespace platform {
namespace posix_net {
namespace {

// Each thread has its own, as with errno, so one thread's failure cannot hide another's. It keeps
// its value until that thread's next SetError, so read it right after a failed call.
thread_local int tLastError = 0;

}  // namespace

int NetErrorFromErrno(int e, bool connecting) {
  switch (e) {
    case EINPROGRESS: return connecting ? kErrWouldBlock : kErrInProgress;
    // On Linux EWOULDBLOCK is the same number, and a second label for it would not compile.
    case EAGAIN: return kErrWouldBlock;
    case EINTR: return kErrInterrupted;
    case EBADF: case ENOTSOCK: return kErrBadSocket;
    case EINVAL: return kErrInvalid;
    case EALREADY: return kErrAlready;
    case EACCES: return 10013;
    case EFAULT: return 10014;
    // The limit of the process and that of the whole system share one WinSock number.
    case EMFILE: case ENFILE: return 10024;
    case EMSGSIZE: return 10040;
    case EPROTOTYPE: return 10041;
    case ENOPROTOOPT: return 10042;
    case EPROTONOSUPPORT: return 10043;
    case EOPNOTSUPP: return 10045;
    case EAFNOSUPPORT: return 10047;
    case EADDRINUSE: return 10048;
    case EADDRNOTAVAIL: return kErrAddressNotAvailable;
    case ENETDOWN: return 10050;
    case ENETUNREACH: return kErrNetUnreachable;
    case ENETRESET: return 10052;
    case ECONNABORTED: return kErrConnectionAborted;
    case ECONNRESET: return kErrConnectionReset;
    case ENOBUFS: case ENOMEM: return 10055;
    case EISCONN: return 10056;
    case ENOTCONN: return kErrNotConnected;
    case EPIPE: case ESHUTDOWN: return kErrShutdown;
    case ETIMEDOUT: return kErrTimedOut;
    case ECONNREFUSED: return kErrConnectionRefused;
    case EHOSTDOWN: return 10064;
    case EHOSTUNREACH: return kErrHostUnreachable;
    // The low byte keeps unlisted values within 10000 to 10255: an errno of 5 gives 10005.
    default: return 10000 + (e & 0xFF);
  }
}

int NetErrorFromLookup(int rc) {
  switch (rc) {
    case EAI_NONAME: return kErrHostNotFound;
    case EAI_AGAIN: return kErrTryAgain;
#ifdef EAI_NODATA
    // This code is not in POSIX, so the case stands only where the C library defines it.
    case EAI_NODATA: return kErrNoData;
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY: return kErrNoData;
#endif
    default: return kErrNoRecovery;
  }
}

int SetError(int error) {
  tLastError = error;
  return error;
}

// Setting the wall clock does not move this one, so only differences between two readings mean
// anything. Fractions are cut off: 1 s and 2,999,999 ns give 1002.
uint64_t NowMs() {
  struct timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

}  // namespace posix_net

int LastNetError() { return posix_net::tLastError; }

}  // namespace platform
