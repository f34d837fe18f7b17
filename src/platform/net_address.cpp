#include "platform/net_address.h"

#include <cstddef>
#include <cstring>

#include "foundation/ip_literal.h"

namespace platform {

NetAddress Ipv4NetAddress(uint32_t address) {
  NetAddress out;
  out.family = kFamilyIpv4;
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
  for (int i = 0; i < reply->count; ++i) {
    if (SameNetAddress(reply->addresses[i], address)) return true;
  }
  if (reply->count >= kLookupMaxAddresses) return false;
  reply->addresses[reply->count++] = address;
  return true;
}

int LookupReplyAddresses(const char* buffer, NetAddress* out, int max) {
  LookupReply reply;
  std::memcpy(&reply, buffer, sizeof reply);
  int count = reply.count < 0 ? 0 : reply.count > kLookupMaxAddresses ? kLookupMaxAddresses : reply.count;
  for (int i = 0; i < count && i < max; ++i) out[i] = reply.addresses[i];
  return count;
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
