// Error texts of the send path: at most 80 characters, so an error buffer
// of kSendErrorSize bytes always suffices.
#pragma once

#include <cstddef>
#include <cstring>

#include "send/send_request.h"

// Copies first followed by second into error, the whole cut to cut
// characters (at most kSendErrorSize - 1).
inline void SetSendError(char* error, const char* first, const char* second = "",
                         size_t cut = kSendErrorSize - 1) {
  if (error == nullptr) return;
  if (cut > kSendErrorSize - 1) cut = kSendErrorSize - 1;
  if (first == nullptr) first = "";
  if (second == nullptr) second = "";
  size_t a = std::strlen(first);
  if (a > cut) a = cut;
  std::memcpy(error, first, a);
  size_t b = std::strlen(second);
  if (b > cut - a) b = cut - a;
  std::memcpy(error + a, second, b);
  error[a + b] = '\0';
}

// True when the text holds a CR or a LF: such text would start a new
// command or header line.
inline bool HasLineBreak(const char* text) {
  return text != nullptr && std::strpbrk(text, "\r\n") != nullptr;
}
