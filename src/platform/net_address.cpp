/*
 * Builds, compares and classifies NetAddress values, and reads and fills the lookup reply kept in
 * a caller's char buffer. AddLookupAddress adds to a reply; LookupReplyAddresses and
 * LookupReplyName read it back. SameNetAddress compares all 16 bytes, so the builders leave the
 * bytes IPv4 does not use at zero.
 */
#include "platform/net_address.h"

#include <cstddef>
#include <cstring>

#include "platform/ip_literal.h"

namespace platform {

NetAddress Ipv4NetAddress(uint32_t address) {
  NetAddress out;
  out.family = kFamilyIpv4;
  // The value is already in network order, so a plain copy keeps it on any host.
  std::memcpy(out.bytes, &address, 4);
  return out;
}

uint32_t Ipv4Of(const NetAddress& address) {
  uint32_t out = 0;
  if (address.family == kFamilyIpv4) std::memcpy(&out, address.bytes, 4);
  return out;
}

bool SameNetAddress(const NetAddress& a, const NetAddress& b) {
  return a.family == b.family && a.scope == b.scope && std::memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0;
}

bool AddLookupAddress(LookupReply* reply, const NetAddress& address) {
  // Duplicates are checked before room, so a repeated address succeeds even in a full reply.
  for (int i = 0; i < reply->count; ++i) {
    if (SameNetAddress(reply->addresses[i], address)) return true;
  }
  if (reply->count >= kLookupMaxAddresses) return false;
  reply->addresses[reply->count++] = address;
  return true;
}

int LookupReplyAddresses(const char* buffer, NetAddress* out, int max) {
  LookupReply reply;
  // Copied, not cast: a char buffer need not be aligned for LookupReply.
  std::memcpy(&reply, buffer, sizeof reply);
  int count = reply.count < 0 ? 0 : reply.count > kLookupMaxAddresses ? kLookupMaxAddresses : reply.count;
  for (int i = 0; i < count && i < max; ++i) out[i] = reply.addresses[i];
  // Can exceed max: with 5 held and max 2, two are written and 5 is returned.
  return count;
}

bool IsNoPeer(const NetAddress& address) {
  static const unsigned char kZero[16] = {};
  static const unsigned char kOnes[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  if (address.family == kFamilyIpv6) return std::memcmp(address.bytes, kZero, 16) == 0;
  return std::memcmp(address.bytes, kZero, 4) == 0 || std::memcmp(address.bytes, kOnes, 4) == 0;
}

bool IsLoopback(const NetAddress& address) {
  if (address.family == kFamilyIpv4) return address.bytes[0] == 127;
  return address.family == kFamilyIpv6 && SameNetAddress(address, LoopbackNetAddress(kFamilyIpv6));
}

NetAddress LoopbackNetAddress(int family) {
  NetAddress out;
  out.family = family == kFamilyIpv6 ? kFamilyIpv6 : kFamilyIpv4;
  if (out.family == kFamilyIpv6) {
    out.bytes[15] = 1;
  } else {
    out.bytes[0] = 127;
    out.bytes[3] = 1;
  }
  return out;
}

NetAddress LiteralNetAddress(const char* text) {
  NetAddress out;
  if (ParseIpv6Literal(text, out.bytes)) {
    out.family = kFamilyIpv6;
    return out;
  }
  return Ipv4NetAddress(ParseDottedAddress(text));
}

const char* LookupReplyName(const char* buffer) { return buffer + offsetof(LookupReply, name); }

}  // namespace platform
