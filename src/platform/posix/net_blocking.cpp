// Plain blocking sockets on POSIX: listeners, accepts with a time-out,
// blocking connections (test servers, benchmarks, data connections).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/net.h"
#include "platform/net_address.h"
#include "platform/posix/net_posix.h"

namespace platform {
namespace {

using posix_net::NetErrorFromErrno;
using posix_net::NowMs;
using posix_net::SetError;

// The system calls here take an int descriptor, so a handle passes through this cast first.
int Fd(SocketHandle sock) { return static_cast<int>(sock); }

}  // namespace

namespace {

// The port goes in and comes out: 0 lets the kernel pick a free one, and the number really bound
// is written back through getsockname. A caller passing 0 may so read back 40123.
SocketHandle Listen(const NetAddress& address, int* port, int backlog) {
  int fd = ::socket(posix_net::SystemFamily(address.family), SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return SetError(NetErrorFromErrno(errno, false)), kInvalidSocket;
  // A fixed port may still have old connections in TIME_WAIT, and bind would then refuse it as in
  // use. A port the kernel picks is free already.
  if (*port != 0) {
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  }
  if (address.family == kFamilyIpv6) {
    // The IPv6 listener takes IPv6 alone, as on Windows.
    int on = 1;
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
  }
  struct sockaddr_storage sa;
  socklen_t size = posix_net::ToSockaddr(address, *port, &sa);
  // Here n is the room in sa; getsockname replaces it with the length used. By then bind has read
  // the wanted address, so the same storage can take the bound one.
  socklen_t n = sizeof sa;
  NetAddress bound;
  if (::bind(fd, reinterpret_cast<struct sockaddr*>(&sa), size) != 0 ||
      ::listen(fd, backlog) != 0 ||
      ::getsockname(fd, reinterpret_cast<struct sockaddr*>(&sa), &n) != 0 ||
      !posix_net::FromSockaddr(reinterpret_cast<struct sockaddr*>(&sa), n, &bound, port)) {
    // The error is stored before close, which may change errno.
    SetError(NetErrorFromErrno(errno, false));
    ::close(fd);
    return kInvalidSocket;
  }
  return static_cast<SocketHandle>(fd);
}

}  // namespace

SocketHandle ListenLoopback(int* port, int backlog, int family) {
  return Listen(LoopbackNetAddress(family), port, backlog);
}

// The port is output only: clearing what the caller left in it makes Listen ask for a free one.
SocketHandle ListenOn(const NetAddress& address, int* port, int backlog) {
  *port = 0;
  return Listen(address, port, backlog);
}

SocketHandle AcceptSocket(SocketHandle listener, int timeoutMs) {
  int rc = WaitReadable(listener, timeoutMs);
  if (rc <= 0) {
    // A time-out leaves no errno to translate, so its code is stored here.
    if (rc == 0) SetError(kErrTimedOut);
    return kInvalidSocket;
  }
  int fd;
  // A signal can interrupt accept4 before it takes a connection, so the call is simply repeated.
  do {
    fd = ::accept4(Fd(listener), nullptr, nullptr, SOCK_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return SetError(NetErrorFromErrno(errno, false)), kInvalidSocket;
  return static_cast<SocketHandle>(fd);
}

// No time limit is set here; the call lasts as long as the system lets a blocking connect run.
SocketHandle ConnectBlocking(const char* text, int port) {
  const NetAddress address = LiteralNetAddress(text);
  int fd = ::socket(posix_net::SystemFamily(address.family), SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return SetError(NetErrorFromErrno(errno, false)), kInvalidSocket;
  struct sockaddr_storage sa;
  socklen_t size = posix_net::ToSockaddr(address, port, &sa);
  int rc;
  do {
    rc = ::connect(fd, reinterpret_cast<struct sockaddr*>(&sa), size);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    SetError(NetErrorFromErrno(errno, false));
    ::close(fd);
    return kInvalidSocket;
  }
  return static_cast<SocketHandle>(fd);
}

namespace {

// Gives 1 when ready, 0 on time-out and -1 on failure; a negative time-out waits without limit. A
// hang-up or socket error also counts as ready, and the read or write that follows then reports
// it.
int WaitFor(SocketHandle sock, short events, int timeoutMs) {
  struct pollfd p{Fd(sock), events, 0};
  // The deadline is fixed once, so signals cannot stretch the wait: with 500 ms asked and a signal
  // after 200, the next poll gets about 300.
  uint64_t end = NowMs() + static_cast<uint64_t>(timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    int left = timeoutMs < 0 ? -1 : static_cast<int>(end > NowMs() ? end - NowMs() : 0);
    int rc = ::poll(&p, 1, left);
    // poll counts a descriptor that is not open as an event, so a positive count alone does not
    // prove readiness.
    if (rc > 0) return (p.revents & POLLNVAL) ? -1 : 1;
    if (rc == 0) return 0;
    if (errno != EINTR) return SetError(NetErrorFromErrno(errno, false)), -1;
  }
}

}  // namespace

int WaitReadable(SocketHandle sock, int timeoutMs) { return WaitFor(sock, POLLIN, timeoutMs); }
int WaitWritable(SocketHandle sock, int timeoutMs) { return WaitFor(sock, POLLOUT, timeoutMs); }

bool SetNonBlocking(SocketHandle sock, bool on) {
  int flags = ::fcntl(Fd(sock), F_GETFL);
  if (flags < 0) return false;
  // Changes one bit of the flags just read; writing O_NONBLOCK alone would drop others such as
  // O_APPEND.
  flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  return ::fcntl(Fd(sock), F_SETFL, flags) == 0;
}

void SetNoDelay(SocketHandle sock, bool on) {
  int value = on ? 1 : 0;
  ::setsockopt(Fd(sock), IPPROTO_TCP, TCP_NODELAY, &value, sizeof value);
}

void ResetSocket(SocketHandle sock) {
  if (Fd(sock) < 0) return;
  // Lingering for zero seconds makes the close drop unsent data and send a reset instead of the
  // ordinary end, so it must be set before CloseSocket.
  struct linger l{1, 0};
  ::setsockopt(Fd(sock), SOL_SOCKET, SO_LINGER, &l, sizeof l);
  CloseSocket(sock);
}

}  // namespace platform
