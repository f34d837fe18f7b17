// IPv6 address literals in text (RFC 4291 section 2.2) and their shortest
// form (RFC 5952), the same on every target. A zone suffix ("%eth0") is
// no part of a literal; the system's resolver reads it, and the scoped
// form below separates it for the checks that must look at the address.
#pragma once

#include <cstddef>
#include <string>

// The 16 bytes (network order) of an IPv6 literal: eight groups of one to
// four hex digits, one "::" standing for one or more zero groups, the last
// 32 bits optionally dotted ("::ffff:192.0.2.1"). False for anything else,
// text without a ':' included.
bool ParseIpv6Literal(const char* text, unsigned char bytes[16]);
inline bool IsIpv6Literal(const char* text) {
  unsigned char ignored[16];
  return text != nullptr && ParseIpv6Literal(text, ignored);
}

// An IPv6 literal with or without a zone ("fe80::1%eth0"): its 16 bytes,
// and the zone (letters, digits and "-._~", at least one) in *zone when
// asked for. False for anything else.
bool ParseScopedIpv6Literal(const char* text, unsigned char bytes[16], std::string* zone = nullptr);
inline bool IsScopedIpv6Literal(const char* text) {
  unsigned char ignored[16];
  return text != nullptr && ParseScopedIpv6Literal(text, ignored);
}

// The shortest form: lower-case hex without leading zeros, the longest run
// of two or more zero groups (the first of equal runs) as "::"; an
// IPv4-mapped address ends dotted ("::ffff:192.0.2.1").
std::string Ipv6Text(const unsigned char bytes[16]);
