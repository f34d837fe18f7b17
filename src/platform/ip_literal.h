// IPv6 address literals in text (RFC 4291 section 2.2) and their shortest
// form (RFC 5952), the same on every target. Zone suffixes ("%eth0") are
// not literals here; the system's resolver reads those.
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

// The shortest form: lower-case hex without leading zeros, the longest run
// of two or more zero groups (the first of equal runs) as "::"; an
// IPv4-mapped address ends dotted ("::ffff:192.0.2.1").
std::string Ipv6Text(const unsigned char bytes[16]);
