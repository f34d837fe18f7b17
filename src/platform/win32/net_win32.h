// What the Windows socket files share. net.cpp speaks WinSock 1.1
// (winsock.h); socket addresses of both families and the lookups of both
// families (getaddrinfo, ws2_32) live in net_lookup.cpp, whose header is
// winsock2.h: the two headers cannot meet in one file.
#pragma once

#include <cstdint>

#include "platform/net.h"

namespace platform {
namespace win32_net {

// Room for a system socket address of either family.
constexpr int kSocketAddressRoom = 128;
// The system socket address of address and port into out (at least
// kSocketAddressRoom bytes); its size.
int ToSocketAddress(const NetAddress& address, int port, void* out);
// The address (and port, when asked) of a system socket address; false for
// another family.
bool FromSocketAddress(const void* sa, int size, NetAddress* out, int* port = nullptr);
// AF_INET or AF_INET6 for the family.
int SystemFamily(int family);

// The engine window's lookup message carrying wParam: true when it answers
// a lookup still pending, whose reply has then been copied into the
// caller's buffer; false for one cancelled, which must not be handled.
bool TakeLookupReply(uintptr_t wParam);

}  // namespace win32_net
}  // namespace platform
