// Server texts and IPv6 literals over any bytes: the split never reads past
// the text, and every literal that parses prints in a form that parses to
// the same sixteen bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/ip_literal.h"
#include "net/server_address.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.c_str();  // up to the first NUL, as the callers see it
  std::string work = text;
  ServerAddress address;
  SplitServerAddress(&work[0], 25, &address);
  unsigned char bytes[16], again[16];
  if (ParseIpv6Literal(text.c_str(), bytes)) {
    const std::string shortest = Ipv6Text(bytes);
    if (!ParseIpv6Literal(shortest.c_str(), again) || std::memcmp(bytes, again, 16) != 0) std::abort();
  }
  return 0;
}
