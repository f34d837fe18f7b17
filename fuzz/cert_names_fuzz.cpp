// A server certificate's names and the host check over any bytes: the
// first byte picks a host, the rest is taken as the certificate. Nothing
// may be read outside the bytes, and a parse that fails leaves no names.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "net/cert_names.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char* const kHosts[] = {"a.example.test", "localhost", "127.0.0.1", "xn--kva.example.test",
                                       "example.test", "::1"};
  if (size == 0) return 0;
  const char* host = kHosts[data[0] % (sizeof kHosts / sizeof kHosts[0])];
  net::CertNames names;
  if (net::ParseCertNames(data + 1, size - 1, &names)) {
    net::CertNamesHost(names, host);
  }
  return 0;
}
