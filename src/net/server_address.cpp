#include "net/server_address.h"

#include <cstdint>
#include <cstdlib>

#include "foundation/sjis.h"

char* FindServerSeparator(char* text) {
  char* tab = FindCharSjis(text, '\t');
  return tab != nullptr ? tab : FindCharSjis(text, ':');
}

long ServerNumber(const char* text) {
  long long value = std::strtoll(text, nullptr, 10);
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<long>(value);
}

bool SplitServerAddress(char* text, int defaultPort, ServerAddress* out) {
  out->port = defaultPort;
  out->timeoutSeconds = 120;
  if (char* separator = FindServerSeparator(text)) {
    *separator = '\0';
    char* portText = separator + 1;
    if (char* second = FindServerSeparator(portText)) {
      *second = '\0';
      out->timeoutSeconds = static_cast<int>(ServerNumber(second + 1));
    }
    long port = ServerNumber(portText);
    if (port < 1 || port > 65535) return false;
    out->port = static_cast<int>(port);
  }
  out->host = text;
  return true;
}
