// The address of a VSocket's peer in either family. The object's own
// address field is an IPv4 socket address and its layout is fixed by the
// hosts that allocate it, so an IPv6 peer is kept beside the object, by
// its window (copies of an object share it), as its TLS state is.
#pragma once

#include <string>

#include "platform/net.h"

class VSocket;

namespace net {

// Records the peer of the object's connection: an IPv4 peer goes into the
// address field as it always did (and drops a kept IPv6 one); an IPv6 peer
// is kept beside it, and the field gets the port, the system's IPv6 family
// number and address 0.
void SetPeerAddress(VSocket& socket, const platform::NetAddress& peer, int port);
// The peer of the object's connection: the IPv6 one kept, or else the
// address field's.
platform::NetAddress PeerAddress(const VSocket& socket);
// Forgets what was kept for the object's window (when the window goes).
void ForgetPeerAddress(platform::NetWindow window);

// The address as people write it: dotted, or the IPv6 shortest form.
std::string AddressText(const platform::NetAddress& address);

}  // namespace net
