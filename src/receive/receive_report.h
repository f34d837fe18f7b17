// What every receive conversation (POP3, IMAP) shares with its command
// handlers: the caller's error buffer, the progress callback and the
// time-stamped names made so far. Error texts quote at most the first 60
// characters of a server's reply.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/text_files.h"
#include "platform/api.h"

// Room of a receive error buffer: the longest text is 79 characters.
constexpr size_t kPop3ErrorSize = 80;
constexpr size_t kQuotedReply = 60;
// No handler returns more items than a counted string array holds.
constexpr int kMaxItems = 256;

// (message index, bytes received so far for it) -> non-zero to cancel.
// stdcall on Windows, as scripting hosts make them.
using ProgressCallback = int32_t(VEXOR_STDCALL*)(int32_t index, int32_t bytes);
// The callback value once a callback cancelled.
constexpr intptr_t kCancelled = -1;

struct ReceiveReport {
  char* error;                // kPop3ErrorSize bytes
  intptr_t callback = 0;      // a ProgressCallback, 0 for none, kCancelled
  UniqueNameHint names{};     // time-stamped names made so far

  bool cancelled() const { return callback == kCancelled; }
  // error = first followed by the first 60 characters of reply.
  void Fail(const char* first, const char* reply = "");
  // Tells the callback (if any) that message index has received bytes so
  // far; false once it asked to cancel (the callback value is then
  // kCancelled).
  bool Progress(int index, int32_t bytes);
  // "%d message(s) deleted" in the error buffer.
  void ReportDeleted(int count);
  // Ends the user text at its TAB, taking the callback number behind it.
  void TakeCallback(char* user);
};
