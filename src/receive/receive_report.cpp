#include "receive/receive_report.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/host_text.h"

void ReceiveReport::Fail(const char* first, const char* reply) {
  size_t a = std::strlen(first);
  if (a > kPop3ErrorSize - 1) a = kPop3ErrorSize - 1;
  size_t b = std::strlen(reply);
  if (b > kQuotedReply) b = kQuotedReply;
  // a is at most 79 here, so the subtraction cannot wrap; "POP3 error " (11) leaves 68, room for a
  // full 60-character quote.
  if (b > kPop3ErrorSize - 1 - a) b = kPop3ErrorSize - 1 - a;
  std::memmove(error, first, a);
  std::memmove(error + a, reply, b);
  error[a + b] = '\0';
}

bool ReceiveReport::Progress(int index, int32_t bytes) {
  // kCancelled is non-zero but no address, so it must be caught before the cast below.
  if (callback == 0 || cancelled()) return !cancelled();
  if (reinterpret_cast<ProgressCallback>(callback)(index, bytes) == 0) return true;
  callback = kCancelled;
  return false;
}

void ReceiveReport::TakeCallback(char* user) {
  if (char* tab = host::FindChar(user, '\t')) {
    // A pointer-sized number, taken in 64 bits without a sign so that every
    // address round-trips (past 2^63 too); a high 32-bit address may arrive
    // negative, which the wrap of the unsigned reading and the cast give back.
    callback = static_cast<intptr_t>(std::strtoull(tab + 1, nullptr, 10));
    *tab = '\0';
  }
}

void ReceiveReport::ReportDeleted(int count) { std::snprintf(error, kPop3ErrorSize, "%d message(s) deleted", count); }
