// What the POP3 command handlers share: the connected socket, the caller's
// error buffer and the progress callback, with the reply conventions (a
// reply is accepted when it begins with '+'; error texts quote at most the
// first 60 characters of a reply).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/text_files.h"
#include "platform/api.h"

class VSocket;

// Room of a POP3 error buffer: the longest text is 79 characters.
constexpr size_t kPop3ErrorSize = 80;
constexpr size_t kQuotedReply = 60;
// Replies are read into buffers of these sizes.
constexpr int kStatusReplyArea = 4096;
constexpr int kLineReplyArea = 8192;
// No handler returns more items than a counted string array holds.
constexpr int kMaxItems = 256;

// (message index, bytes received so far for it) -> non-zero to cancel.
// stdcall on Windows, as scripting hosts make them.
using ProgressCallback = int32_t(VEXOR_STDCALL*)(int32_t index, int32_t bytes);
// The callback value once a callback cancelled.
constexpr intptr_t kCancelled = -1;

struct Pop3Link {
  VSocket* socket;
  char* error;          // kPop3ErrorSize bytes
  intptr_t callback;    // a ProgressCallback, 0 for none, kCancelled
  UniqueNameHint names{};  // time-stamped names made so far

  bool cancelled() const { return callback == kCancelled; }
  // Sends text followed by CR LF; the text from secretFrom on (a password,
  // an APOP digest, an AUTH answer) is traced as a placeholder.
  void Send(const std::string& text, size_t secretFrom = std::string::npos);
  // Reads one reply line into reply (size bytes); false when the read failed
  // (the reply is then empty).
  bool Read(char* reply, int size);
  // Sends text and reads the reply; true when it begins with '+'.
  bool Ask(const std::string& text, char* reply, int size, size_t secretFrom = std::string::npos);
  // error = first followed by the first 60 characters of reply.
  void Fail(const char* first, const char* reply = "");
};

// The message count (and, asked for, the size) of an accepted STAT reply
// "+OK count size"; false when the reply is refused or a number is missing,
// negative or beyond 32 bits (the size: beyond 63).
bool ParseStatReply(const char* reply, int32_t* count, int64_t* size = nullptr);
