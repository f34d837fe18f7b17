/*
 * Cuts a server text into host, port, time-out and TLS word by writing NULs over the separators,
 * so that each piece reads as its own string. Each cut searches afresh in what is left, so a later
 * TAB outranks an earlier ':'.
 */
#include "net/server_address.h"

#include <cstdint>
#include <cstdlib>

#include "foundation/ascii_case.h"
#include "platform/host_text.h"

char* FindServerSeparator(char* text) {
  char* tab = host::FindChar(text, '\t');
  return tab != nullptr ? tab : host::FindChar(text, ':');
}

long ServerNumber(const char* text) {
  long long value = std::strtoll(text, nullptr, 10);
  // Cut to 32 bits, 4294967321 would turn into 25; held at 2147483647 it fails the port check.
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<long>(value);
}

namespace {

void ParseTlsField(const char* word, ServerAddress* out) {
  if (EqualsNoCase(word, "tls")) {
    out->tls = TlsMode::kImplicit;
  } else if (EqualsNoCase(word, "starttls")) {
    out->tls = TlsMode::kStartTls;
  } else if (*word != '\0') {
    // The split still succeeds with tls at kNone, so a caller has to look at tlsFieldValid before
    // it connects in plain text.
    out->tlsFieldValid = false;
  }
}

}  // namespace

bool SplitServerAddress(char* text, int defaultPort, ServerAddress* out) {
  out->port = defaultPort;
  out->timeoutSeconds = 120;
  out->tls = TlsMode::kNone;
  out->tlsFieldValid = true;
  char* host = text;
  char* portText = nullptr;
  if (text[0] == '[') {
    // "[::1]": the brackets hold the host, which holds ':' itself; the
    // separator, if any, comes right after them.
    char* close = host::FindChar(text, ']');
    if (close == nullptr || close == text + 1) return false;
    *close = '\0';
    host = text + 1;
    char* after = close + 1;
    if (*after == ':' || *after == '\t') {
      portText = after + 1;
    } else if (*after != '\0') {
      return false;
    }
  } else if (char* separator = FindServerSeparator(text)) {
    *separator = '\0';
    portText = separator + 1;
  }
  if (portText != nullptr) {
    if (char* second = FindServerSeparator(portText)) {
      *second = '\0';
      // "mail:25::tls" has a third separator and an empty time-out, so 120 stays; "mail:25:" has
      // no third one and gets 0.
      char* timeoutText = second + 1;
      // Without a TLS field an empty time-out is 0, as it always was.
      if (char* third = FindServerSeparator(timeoutText)) {
        *third = '\0';
        ParseTlsField(third + 1, out);
        if (*timeoutText != '\0') out->timeoutSeconds = static_cast<int>(ServerNumber(timeoutText));
      } else {
        out->timeoutSeconds = static_cast<int>(ServerNumber(timeoutText));
      }
    }
    // An empty port, as in "mail:", reads as 0 and is refused; only a text without a separator
    // gets defaultPort.
    long port = ServerNumber(portText);
    if (port < 1 || port > 65535) return false;
    out->port = static_cast<int>(port);
  }
  out->host = host;
  return true;
}
