// Host names against certificates, from the certificates' own bytes: the
// rules that both targets apply after every handshake. The expected
// results are what OpenSSL's X509_check_host and X509_check_ip_asc say for
// the same certificates and hosts.
#include "net/cert_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mime/base64.h"

namespace {

// Self-signed, made once with openssl:
// subjectAltName DNS:*.example.test, DNS:f*.part.test, DNS:127.0.0.2,
// IP:127.0.0.1, email:x@example.test, DNS:xn--*.idna.test, DNS:*.test;
// subject O=Vexor, CN=cn.other.test.
const char kAltNames[] =
    "MIICCTCCAbCgAwIBAgIULNZbNLkzouv7dBwg7KsE9l7NVBkwCgYIKoZIzj0EAwIwKDEOMAwGA1UECgwFVmV4b3IxFjAUBgNVBAMM"
    "DWNuLm90aGVyLnRlc3QwHhcNMjYxMjI2MDA0ODM4WhcNMzYxMjIzMDA0ODM4WjAoMQ4wDAYDVQQKDAVWZXhvcjEWMBQGA1UEAwwN"
    "Y24ub3RoZXIudGVzdDBZMBMGByqGSM49AgEGCCqGSM49AwEHA0IABLoilvS2kP8UrhOo3fwXHXYg7cafLsWtmUBaZSGr+dbxfb+c"
    "21wNcJtpuBavWKnUGa1UYQHKb7FHu0BRpGrt2majgbcwgbQwHQYDVR0OBBYEFBDgrJH1tS2v3pNjKGTjRXYfRlfTMB8GA1UdIwQY"
    "MBaAFBDgrJH1tS2v3pNjKGTjRXYfRlfTMA8GA1UdEwEB/wQFMAMBAf8wYQYDVR0RBFowWIIOKi5leGFtcGxlLnRlc3SCDGYqLnBh"
    "cnQudGVzdIIJMTI3LjAuMC4yhwR/AAABgQ54QGV4YW1wbGUudGVzdIIPeG4tLSouaWRuYS50ZXN0ggYqLnRlc3QwCgYIKoZIzj0E"
    "AwIDRwAwRAIgRavN6wbEvjRs/VcMHGYhwFC7OA//ADO7jphIuX5RAhsCIAbhIF6pXX2sIk+U1YvkjwpfeovMIuAmad1Lw2S0AkfA";
// subjectAltName IP:10.0.0.1 only; subject CN=*.cn.test, CN=second.cn.test.
const char kCommonNames[] =
    "MIIBwDCCAWagAwIBAgIUBEsZH08IllkZkoP1Od6QO8s1J04wCgYIKoZIzj0EAwIwLTESMBAGA1UEAwwJKi5jbi50ZXN0MRcwFQYD"
    "VQQDDA5zZWNvbmQuY24udGVzdDAeFw0yNjEyMjYwMDQ4MjZaFw0zNjEyMjMwMDQ4MjZaMC0xEjAQBgNVBAMMCSouY24udGVzdDEX"
    "MBUGA1UEAwwOc2Vjb25kLmNuLnRlc3QwWTATBgcqhkjOPQIBBggqhkjOPQMBBwNCAATJTZmEDMQVbrSyUO0I+JADenX/2Mi8TNb9"
    "uq7xhmqpkQ7l6WAcO/B/VaIicgvvn+SBI0dMf1RItOzYmCFKLYyMo2QwYjAdBgNVHQ4EFgQUWcLiIFHlGLbYLqJ7K47vza+xGW0w"
    "HwYDVR0jBBgwFoAUWcLiIFHlGLbYLqJ7K47vza+xGW0wDwYDVR0TAQH/BAUwAwEB/zAPBgNVHREECDAGhwQKAAABMAoGCCqGSM49"
    "BAMCA0gAMEUCIQCnMVkFtruAri9gpPA3LDpPb9vEzCZ30nG6z6sCdNc3yAIgeYCWHgfyTTrmFUdaihJWWwyNRAFf6mDTglJeER9y"
    "L0g=";

std::string Der(const char* base64) {
  std::string bytes;
  unsigned bits = 0;
  int count = 0;
  for (const char* p = base64; *p != '\0'; ++p) {
    const int value = Base64Value(static_cast<unsigned char>(*p));
    if (value < 0) continue;
    bits = (bits << 6) | static_cast<unsigned>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes.push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  return bytes;
}

net::CertNames Names(const char* base64) {
  const std::string der = Der(base64);
  net::CertNames names;
  EXPECT_TRUE(net::ParseCertNames(reinterpret_cast<const unsigned char*>(der.data()), der.size(), &names));
  return names;
}

TEST(CertNames, ReadFromTheCertificate) {
  const net::CertNames a = Names(kAltNames);
  EXPECT_EQ(a.dnsNames, (std::vector<std::string>{"*.example.test", "f*.part.test", "127.0.0.2", "xn--*.idna.test",
                                                  "*.test"}));
  EXPECT_EQ(a.ipAddresses, (std::vector<std::string>{std::string("\x7f\x00\x00\x01", 4)}));
  EXPECT_EQ(a.commonNames, (std::vector<std::string>{"cn.other.test"}));
  const net::CertNames b = Names(kCommonNames);
  EXPECT_TRUE(b.dnsNames.empty());
  EXPECT_EQ(b.commonNames, (std::vector<std::string>{"*.cn.test", "second.cn.test"}));
  // Cut anywhere, the bytes are no certificate.
  const std::string der = Der(kAltNames);
  net::CertNames names;
  for (size_t size : {size_t{0}, size_t{1}, der.size() / 2, der.size() - 1}) {
    EXPECT_FALSE(net::ParseCertNames(reinterpret_cast<const unsigned char*>(der.data()), size, &names)) << size;
  }
}

TEST(CertNames, HostRules) {
  struct Case {
    const char* certificate;
    const char* host;
    bool matches;
  } cases[] = {
      // A wildcard is the leftmost label, one label, with two after it.
      {kAltNames, "a.example.test", true},
      {kAltNames, "A.EXAMPLE.test", true},
      {kAltNames, "a-b.example.test", true},
      {kAltNames, "a.b.example.test", false},
      {kAltNames, "example.test", false},
      {kAltNames, "a_b.example.test", false},
      {kAltNames, "good.test", false},  // "*.test"
      {kAltNames, "xn--bcher-kva.example.test", true},
      // Part of the label: its start or its end, never in an IDNA label.
      {kAltNames, "foo.part.test", true},
      {kAltNames, "f.part.test", true},
      {kAltNames, "bar.part.test", false},
      {kAltNames, "xn--a.idna.test", false},
      // An address matches iPAddress entries only, not their text.
      {kAltNames, "127.0.0.1", true},
      {kAltNames, "127.0.0.2", false},
      {kAltNames, "10.0.0.1", false},
      // With dNSName entries the common name counts for nothing.
      {kAltNames, "cn.other.test", false},
      {kCommonNames, "second.cn.test", true},
      {kCommonNames, "a.cn.test", true},
      {kCommonNames, "a.b.cn.test", false},
      {kCommonNames, "cn.test", false},
      {kCommonNames, "10.0.0.1", true},
      {kCommonNames, "127.0.0.1", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(net::CertNamesHost(Names(c.certificate), c.host), c.matches) << c.host;
  }
  // IPv6 literals match iPAddress entries of their sixteen bytes, in any
  // of their text forms; brackets are no part of the literal.
  net::CertNames ipv6;
  ipv6.ipAddresses.push_back(std::string(15, '\0') + '\x01');
  ipv6.ipAddresses.push_back(std::string("\x7f\x00\x00\x01", 4));
  ipv6.dnsNames.push_back("::2");
  const struct {
    const char* host;
    bool matches;
  } literals[] = {{"::1", true},  {"0:0:0:0:0:0:0:1", true}, {"::2", false},
                  {"[::1]", false}, {"::ffff:127.0.0.1", false}, {"127.0.0.1", true}};
  for (const auto& c : literals) EXPECT_EQ(net::CertNamesHost(ipv6, c.host), c.matches) << c.host;

  // A scoped address is its address: it matches the iPAddress entry, never
  // a dNSName entry that spells it with its zone.
  net::CertNames scoped;
  scoped.dnsNames.push_back("fe80::1%eth0");
  EXPECT_FALSE(net::CertNamesHost(scoped, "fe80::1%eth0"));
  scoped.ipAddresses.push_back(std::string("\xfe\x80", 2) + std::string(13, '\0') + '\x01');
  EXPECT_TRUE(net::CertNamesHost(scoped, "fe80::1%eth0"));
  EXPECT_TRUE(net::CertNamesHost(scoped, "fe80::1%2"));
  EXPECT_FALSE(net::CertNamesHost(scoped, "fe80::2%eth0"));

  // A NUL inside a name ends nothing: "good.test\0.evil.test" is not good.test.
  net::CertNames names;
  names.dnsNames.push_back(std::string("good.test\0.evil.test", 21));
  EXPECT_FALSE(net::CertNamesHost(names, "good.test"));
  names.dnsNames.push_back("good.test");
  EXPECT_TRUE(net::CertNamesHost(names, "good.test"));
}

}  // namespace
