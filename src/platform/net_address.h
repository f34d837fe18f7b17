// What the socket files of both targets share about addresses: the reply
// a name or address lookup leaves in the caller's buffer (the lookup itself
// is the platform's), and literal addresses in text.
#pragma once

#include <cstdint>

#include "platform/net.h"

namespace platform {

struct LookupReply {
  int32_t count;  // addresses
  int32_t unused;
  NetAddress addresses[kLookupMaxAddresses];
  char name[kLookupBufferSize - 8 - kLookupMaxAddresses * sizeof(NetAddress)];
};
static_assert(sizeof(LookupReply) == kLookupBufferSize, "a lookup reply fills the buffer");

// Adds an address the reply does not hold yet; false when it is full.
bool AddLookupAddress(LookupReply* reply, const NetAddress& address);

// An address that is no peer anywhere: 0.0.0.0, 255.255.255.255 or ::.
// Windows refuses these as a peer; Linux (and some socket layers under
// Wine) would take the any address as this machine.
bool IsNoPeer(const NetAddress& address);
// 127.0.0.1, or ::1 for kFamilyIpv6.
NetAddress LoopbackNetAddress(int family);
// An address of the loopback network: 127.0.0.0/8 or ::1.
bool IsLoopback(const NetAddress& address);
// An IPv6 literal, or else a dotted IPv4 address as ParseDottedAddress
// reads it (0xFFFFFFFF when invalid).
NetAddress LiteralNetAddress(const char* text);

}  // namespace platform
