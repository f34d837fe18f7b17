// The host name rules against OpenSSL's X509_check_host and
// X509_check_ip_asc, which the POSIX side used before the library checked
// names itself: for every name pattern as a dNSName entry, and as the
// common name of a certificate without one, and every host, both must agree.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <string>
#include <vector>

#include "net/cert_names.h"

namespace {

// One key serves all certificates and is made on the first call, as a new one for each pattern
// would only cost time. It lives until the process ends.
EVP_PKEY* Key() {
  static EVP_PKEY* key = EVP_EC_gen("P-256");
  return key;
}

// A self-signed certificate with the common name and, unless empty, the
// subjectAltName text (as openssl's configuration writes it).
X509* Certificate(const std::string& commonName, const std::string& altNames) {
  X509* cert = X509_new();
  // The stored value 2 means X.509 version 3, the version that allows extensions such as
  // subjectAltName.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert), 0);
  X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Vexor"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()),
                             -1, -1, 0);
  X509_set_issuer_name(cert, name);
  X509_set_pubkey(cert, Key());
  if (!altNames.empty()) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, altNames.c_str());
    EXPECT_NE(ext, nullptr) << altNames;
    if (ext != nullptr) {
      X509_add_ext(cert, ext, -1);
      // X509_add_ext stores a copy, so the extension made here still has to be freed.
      X509_EXTENSION_free(ext);
    }
  }
  // The signature covers the names and extensions, so signing comes after they are all set.
  X509_sign(cert, Key(), EVP_sha256());
  return cert;
}

// X509_check_ip_asc returns -2 for a host that is not an address, and only then is it checked as a
// name. An address that does not match gives 0 and is not tried as a name. Error results count as
// no match.
bool OpenSslSays(X509* cert, const char* host) {
  int verdict = X509_check_ip_asc(cert, host, 0);
  if (verdict == -2) verdict = X509_check_host(cert, host, 0, 0, nullptr);
  return verdict == 1;
}

// Goes through the DER encoding, which is the form the library parses. The buffer is freed before
// the names are used, so ParseCertNames must not leave pointers into it.
bool LibrarySays(X509* cert, const char* host) {
  unsigned char* der = nullptr;
  const int size = i2d_X509(cert, &der);
  net::CertNames names;
  const bool parsed = size > 0 && net::ParseCertNames(der, static_cast<size_t>(size), &names);
  OPENSSL_free(der);
  EXPECT_TRUE(parsed);
  return parsed && net::CertNamesHost(names, host);
}

TEST(CertNamesOpenSsl, EveryPatternAgainstEveryHost) {
  const std::vector<std::string> patterns = {
      "*.example.test", "f*.example.test", "*o.example.test", "f*o.example.test", "*.test", "*", "a.*.example.test",
      "xn--*.example.test", "x*.example.test", "*.xn--kva.test", "example.test", "EXAMPLE.test", "a-.example.test",
      "-a.example.test", "*-.example.test", "**.example.test", "*.example.test.", "a..example.test",
      "*.b.example.test", "127.0.0.1", "*.0.0.1", "a.example.test", "*x.xn--kva.test"};
  const std::vector<const char*> hosts = {
      "a.example.test", "foo.example.test", "fo.example.test", "f.example.test", "o.example.test",
      "a.b.example.test", "example.test", "xn--abc.example.test", "xn--kva.test", "a.xn--kva.test", "good.test",
      "a-b.example.test", "a_b.example.test", "A.EXAMPLE.TEST", "*.example.test", "127.0.0.1", "10.0.0.1",
      "a.b.c", "x.b.example.test", "example.test.", "127.0.0.01", "1.0.0.1", "*", "-.example.test",
      "xx.xn--kva.test"};
  for (const std::string& pattern : patterns) {
    // The common name differs from every host below, so a match can come only from the dNSName
    // entry.
    X509* asDns = Certificate("cn.other.test", "DNS:" + pattern);
    // Without a subjectAltName both sides have to fall back to the common name.
    X509* asCommonName = Certificate(pattern, "");
    for (const char* host : hosts) {
      EXPECT_EQ(LibrarySays(asDns, host), OpenSslSays(asDns, host)) << "DNS:" << pattern << " for " << host;
      EXPECT_EQ(LibrarySays(asCommonName, host), OpenSslSays(asCommonName, host))
          << "CN=" << pattern << " for " << host;
    }
    X509_free(asDns);
    X509_free(asCommonName);
  }
  // Addresses: only iPAddress entries, never their text.
  X509* mixed = Certificate("127.0.0.1", "IP:127.0.0.1,DNS:10.0.0.1,IP:10.0.0.2,email:a@example.test");
  for (const char* host : {"127.0.0.1", "10.0.0.1", "10.0.0.2", "cn.other.test", "a.example.test"}) {
    EXPECT_EQ(LibrarySays(mixed, host), OpenSslSays(mixed, host)) << host;
  }
  X509_free(mixed);
  X509* six = Certificate("::1", "IP:::1,DNS:2001:db8::1,IP:2001:db8::2,IP:127.0.0.1");
  for (const char* host : {"::1", "0:0::1", "2001:db8::1", "2001:db8::2", "2001:DB8:0::2", "::ffff:127.0.0.1",
                           "127.0.0.1", "::3"}) {
    EXPECT_EQ(LibrarySays(six, host), OpenSslSays(six, host)) << host;
  }
  X509_free(six);
}

}  // namespace
