// The server part of a connection text: host [sep port [sep time-out [sep
// tls]]], where each sep is a TAB or, when the text has no TAB there, a ':'.
// An IPv6 host goes in brackets ("[::1]:25"), or bare before a TAB
// ("::1<TAB>25"); a bare one without TABs cannot be told from its port.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

// A server text and its NUL fit this area. A longer one is refused, never
// cut: the cut could take its TLS field off.
constexpr size_t kServerTextArea = 512;
inline bool ServerTextFits(const char* text) { return text == nullptr || std::strlen(text) < kServerTextArea; }

// How the connection is secured: the field after the time-out, "tls" (TLS
// from the first byte) or "starttls" (the protocol's upgrade: STARTTLS,
// STLS).
enum class TlsMode { kNone, kImplicit, kStartTls };

struct ServerAddress {
  std::string host;
  int port = 0;
  int timeoutSeconds = 120;  // an empty time-out before a TLS field keeps it
  TlsMode tls = TlsMode::kNone;
  bool tlsFieldValid = true;  // false for a TLS field of any other word
};
// The first TAB of text, or its first ':' when it has no TAB; null for none.
char* FindServerSeparator(char* text);
// The number at the start of text, as a 32-bit atol reads it: beyond the
// range it is the nearest end, on every target (long is 64 bits on Linux).
long ServerNumber(const char* text);

// Splits text (changed in place); the host comes without its brackets.
// Port and time-out are decimal numbers read as atol does; an absent port
// is defaultPort. False when the port is not a number from 1 to 65535, or
// brackets are empty, unclosed or followed by anything but a separator.
bool SplitServerAddress(char* text, int defaultPort, ServerAddress* out);
