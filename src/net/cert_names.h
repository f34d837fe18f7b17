// The names a server's certificate gives its holder, and whether they name
// the host we connected to: one set of rules (RFC 6125, as OpenSSL's
// X509_check_host and X509_check_ip apply them by default) for every
// target, read from the certificate's own bytes.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace net {

struct CertNames {
  std::vector<std::string> dnsNames;     // subjectAltName dNSName entries
  std::vector<std::string> ipAddresses;  // subjectAltName iPAddress entries, raw bytes
  std::vector<std::string> commonNames;  // the subject's CN values
};

// The names out of a DER certificate; false when it does not parse (or has
// two subjectAltName extensions, which make its names doubtful).
bool ParseCertNames(const unsigned char* der, size_t size, CertNames* out);

// True when the names are the host's:
// - a dotted IPv4 host matches an iPAddress entry of the same four bytes
//   and nothing else, an IPv6 literal ("::1", without brackets; a zone
//   such as "%eth0" after it counts for nothing) one of the
//   same sixteen bytes and nothing else;
// - any other host matches a dNSName entry, or, when there is none, a
//   common name, compared without regard to ASCII case. A '*' in the
//   leftmost label of a name (the whole label, or its start or end) stands
//   for one or more characters of the host's leftmost label, never a dot;
//   it needs two labels after it ("*.test" matches nothing) and is taken
//   literally in an IDNA ("xn--") label.
bool CertNamesHost(const CertNames& names, const char* host);

}  // namespace net
