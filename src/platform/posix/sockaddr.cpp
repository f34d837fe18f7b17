// NetAddress to and from the system's socket addresses.
#include <netinet/in.h>

#include <cstring>

#include "platform/posix/net_posix.h"

namespace platform {

const uint16_t kSystemIpv6Family = AF_INET6;

namespace posix_net {

// Any value but kFamilyIpv6 means IPv4, the same split ToSockaddr makes, so a socket and its
// address agree.
int SystemFamily(int family) { return family == kFamilyIpv6 ? AF_INET6 : AF_INET; }

socklen_t ToSockaddr(const NetAddress& address, int port, struct sockaddr_storage* out) {
  // Clears the fields not set below, such as the IPv6 flow information and the IPv4 padding.
  std::memset(out, 0, sizeof *out);
  if (address.family == kFamilyIpv6) {
    auto* sa = reinterpret_cast<struct sockaddr_in6*>(out);
    sa->sin6_family = AF_INET6;
    // The port is swapped to network order, so 80 becomes the bytes 00 50; the address bytes are
    // copied as they stand.
    sa->sin6_port = htons(static_cast<uint16_t>(port));
    std::memcpy(&sa->sin6_addr, address.bytes, 16);
    // A link-local address needs the scope to tell which interface it belongs to.
    sa->sin6_scope_id = address.scope;
    return sizeof *sa;
  }
  auto* sa = reinterpret_cast<struct sockaddr_in*>(out);
  sa->sin_family = AF_INET;
  sa->sin_port = htons(static_cast<uint16_t>(port));
  std::memcpy(&sa->sin_addr.s_addr, address.bytes, 4);
  return sizeof *sa;
}

// The size must cover the whole structure before its fields are read. On false, the address is
// left reset and the port untouched.
bool FromSockaddr(const struct sockaddr* sa, socklen_t size, NetAddress* out, int* port) {
  *out = NetAddress();
  if (sa->sa_family == AF_INET6 && size >= sizeof(struct sockaddr_in6)) {
    const auto* in6 = reinterpret_cast<const struct sockaddr_in6*>(sa);
    out->family = kFamilyIpv6;
    std::memcpy(out->bytes, &in6->sin6_addr, 16);
    out->scope = in6->sin6_scope_id;
    if (port != nullptr) *port = ntohs(in6->sin6_port);
    return true;
  }
  if (sa->sa_family == AF_INET && size >= sizeof(struct sockaddr_in)) {
    const auto* in = reinterpret_cast<const struct sockaddr_in*>(sa);
    out->family = kFamilyIpv4;
    std::memcpy(out->bytes, &in->sin_addr.s_addr, 4);
    if (port != nullptr) *port = ntohs(in->sin_port);
    return true;
  }
  return false;
}

}  // namespace posix_net
}  // namespace platform
