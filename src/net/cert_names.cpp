#include "net/cert_names.h"

#include "platform/ip_literal.h"

#include <cstdint>
#include <cstring>

namespace net {
namespace {

// ---- DER: one element at a time ---------------------------------------------

struct Der {
  const unsigned char* at;
  size_t left;

  // The next element's tag and content; false when the bytes are not DER.
  bool Next(unsigned char* tag, Der* content) {
    if (left < 2) return false;
    *tag = at[0];
    size_t length = at[1];
    size_t head = 2;
    if (length & 0x80) {
      const size_t bytes = length & 0x7F;
      if (bytes == 0 || bytes > 4 || left < 2 + bytes) return false;
      length = 0;
      for (size_t i = 0; i < bytes; ++i) length = (length << 8) | at[2 + i];
      head += bytes;
    }
    if (length > left - head) return false;
    *content = Der{at + head, length};
    at += head + length;
    left -= head + length;
    return true;
  }
  bool Expect(unsigned char wanted, Der* content) {
    unsigned char tag = 0;
    return Next(&tag, content) && tag == wanted;
  }
  std::string Text() const { return std::string(reinterpret_cast<const char*>(at), left); }
};

constexpr unsigned char kSequence = 0x30;
constexpr unsigned char kSet = 0x31;
constexpr unsigned char kOid = 0x06;
constexpr unsigned char kOctets = 0x04;
constexpr unsigned char kBoolean = 0x01;
constexpr unsigned char kDnsName = 0x82;     // [2] IMPLICIT IA5String
constexpr unsigned char kIpAddress = 0x87;   // [7] IMPLICIT OCTET STRING
constexpr unsigned char kExtensions = 0xA3;  // [3] EXPLICIT
const char kCommonNameOid[] = "\x55\x04\x03";
const char kAltNameOid[] = "\x55\x1D\x11";

// A directory string as UTF-8; the two-byte and four-byte forms only as far
// as they are ASCII (no host name is anything else).
std::string DirectoryText(unsigned char tag, const Der& value) {
  const size_t width = tag == 0x1E ? 2 : tag == 0x1C ? 4 : 1;
  if (width == 1) return value.Text();
  std::string text;
  for (size_t i = 0; i + width <= value.left; i += width) {
    uint32_t c = 0;
    for (size_t k = 0; k < width; ++k) c = (c << 8) | value.at[i + k];
    text += c < 0x80 ? static_cast<char>(c) : '\x80';  // matches no host
  }
  return text;
}

bool ReadCommonNames(Der name, CertNames* out) {
  Der set{nullptr, 0};
  while (name.left > 0) {
    if (!name.Expect(kSet, &set)) return false;
    Der pair{nullptr, 0}, oid{nullptr, 0}, value{nullptr, 0};
    while (set.left > 0) {
      unsigned char tag = 0;
      if (!set.Expect(kSequence, &pair) || !pair.Expect(kOid, &oid) || !pair.Next(&tag, &value)) return false;
      if (oid.Text() == kCommonNameOid) out->commonNames.push_back(DirectoryText(tag, value));
    }
  }
  return true;
}

bool ReadAltNames(Der value, CertNames* out) {
  Der names{nullptr, 0};
  if (!value.Expect(kSequence, &names) || value.left != 0) return false;
  while (names.left > 0) {
    unsigned char tag = 0;
    Der entry{nullptr, 0};
    if (!names.Next(&tag, &entry)) return false;
    if (tag == kDnsName) out->dnsNames.push_back(entry.Text());
    if (tag == kIpAddress) out->ipAddresses.push_back(entry.Text());
  }
  return true;
}

bool ReadExtensions(Der wrapped, CertNames* out) {
  Der list{nullptr, 0};
  if (!wrapped.Expect(kSequence, &list)) return false;
  bool seen = false;
  while (list.left > 0) {
    Der extension{nullptr, 0}, oid{nullptr, 0}, value{nullptr, 0};
    if (!list.Expect(kSequence, &extension) || !extension.Expect(kOid, &oid)) return false;
    unsigned char tag = 0;
    if (!extension.Next(&tag, &value)) return false;
    if (tag == kBoolean && !extension.Next(&tag, &value)) return false;
    if (tag != kOctets) return false;
    if (oid.Text() != kAltNameOid) continue;
    if (seen || !ReadAltNames(value, out)) return false;
    seen = true;
  }
  return true;
}

// ---- names ------------------------------------------------------------------

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool IsAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Same length, same ASCII letters whatever their case; a NUL in the
// certificate's name never matches.
bool SameNoCase(const char* name, size_t nameLength, const char* host, size_t hostLength) {
  if (nameLength != hostLength) return false;
  for (size_t i = 0; i < nameLength; ++i) {
    if (name[i] == '\0' || Lower(name[i]) != Lower(host[i])) return false;
  }
  return true;
}

bool StartsIdna(const char* text, size_t length) {
  return length >= 4 && SameNoCase(text, 4, "xn--", 4);
}

// Where the name's wildcard is, when it is one the rules allow: the only
// '*', in the first label and not in an IDNA one, at the label's start or
// end, in a name of well-formed labels with two or more after it.
// npos otherwise: the name is then taken literally.
size_t WildcardAt(const std::string& name) {
  size_t star = std::string::npos;
  int dots = 0;
  bool labelStart = true, hyphenLast = false, idna = false;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (c == '*') {
      const bool atEnd = i + 1 == name.size() || name[i + 1] == '.';
      if (star != std::string::npos || idna || dots > 0 || (!labelStart && !atEnd)) return std::string::npos;
      star = i;
      labelStart = false;
    } else if (IsAlnum(c)) {
      if (labelStart && StartsIdna(name.c_str() + i, name.size() - i)) idna = true;
      labelStart = hyphenLast = false;
    } else if (c == '.') {
      if (labelStart || hyphenLast) return std::string::npos;
      labelStart = true;
      idna = false;
      ++dots;
    } else if (c == '-') {
      if (labelStart) return std::string::npos;
      hyphenLast = true;
    } else {
      return std::string::npos;
    }
  }
  if (labelStart || hyphenLast || dots < 2) return std::string::npos;
  return star;
}

bool NameMatches(const std::string& name, const std::string& host) {
  // A host starting with a dot is no host name: only the literal name.
  const size_t star = host.size() > 1 && host[0] == '.' ? std::string::npos : WildcardAt(name);
  if (star == std::string::npos) return SameNoCase(name.data(), name.size(), host.data(), host.size());
  const size_t prefix = star, suffix = name.size() - star - 1;
  if (host.size() < prefix + suffix) return false;
  if (!SameNoCase(name.data(), prefix, host.data(), prefix)) return false;
  if (!SameNoCase(name.data() + star + 1, suffix, host.data() + host.size() - suffix, suffix)) return false;
  const size_t from = prefix, to = host.size() - suffix;
  const bool wholeLabel = prefix == 0 && name[star + 1] == '.';
  if (wholeLabel && from == to) return false;
  if (!wholeLabel && StartsIdna(host.data(), host.size())) return false;
  if (to == from + 1 && host[from] == '*') return true;
  for (size_t i = from; i < to; ++i) {
    if (!IsAlnum(host[i]) && host[i] != '-') return false;
  }
  return true;
}

// The four bytes of a dotted IPv4 address (four decimal parts of 0 to 255,
// no leading zeros); false for anything else.
bool DottedAddress(const char* host, std::string* bytes) {
  bytes->clear();
  const char* p = host;
  for (int part = 0; part < 4; ++part) {
    if (part > 0 && *p++ != '.') return false;
    if (*p < '0' || *p > '9') return false;
    if (*p == '0' && p[1] >= '0' && p[1] <= '9') return false;
    int value = 0, digits = 0;
    while (*p >= '0' && *p <= '9' && digits < 4) value = value * 10 + (*p++ - '0'), ++digits;
    if (digits > 3 || value > 255) return false;
    bytes->push_back(static_cast<char>(value));
  }
  return *p == '\0';
}

}  // namespace

bool ParseCertNames(const unsigned char* der, size_t size, CertNames* out) {
  *out = CertNames();
  Der all{der, size}, certificate{nullptr, 0}, tbs{nullptr, 0}, field{nullptr, 0};
  if (!all.Expect(kSequence, &certificate) || !certificate.Expect(kSequence, &tbs)) return false;
  unsigned char tag = 0;
  if (!tbs.Next(&tag, &field)) return false;
  if (tag == 0xA0 && !tbs.Next(&tag, &field)) return false;  // the version, then the serial number
  // signature, issuer, validity, subject
  Der subject{nullptr, 0};
  for (int i = 0; i < 4; ++i) {
    if (!tbs.Expect(kSequence, &subject)) return false;
  }
  if (!ReadCommonNames(subject, out)) return false;
  if (!tbs.Expect(kSequence, &field)) return false;  // the public key
  while (tbs.left > 0) {
    if (!tbs.Next(&tag, &field)) return false;
    if (tag == kExtensions) return ReadExtensions(field, out);
  }
  return true;
}

bool CertNamesHost(const CertNames& names, const char* host) {
  if (host == nullptr || *host == '\0') return false;
  std::string address;
  unsigned char v6[16];
  if (ParseScopedIpv6Literal(host, v6)) address.assign(reinterpret_cast<const char*>(v6), sizeof v6);
  if (!address.empty() || DottedAddress(host, &address)) {
    for (const std::string& entry : names.ipAddresses) {
      if (entry == address) return true;
    }
    return false;
  }
  const std::string name(host);
  for (const std::string& entry : names.dnsNames) {
    if (NameMatches(entry, name)) return true;
  }
  if (!names.dnsNames.empty()) return false;
  for (const std::string& entry : names.commonNames) {
    if (NameMatches(entry, name)) return true;
  }
  return false;
}

}  // namespace net
