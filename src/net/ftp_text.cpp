/*
 * Reads server replies and prepares log texts for the FTP session, keeping no state between calls.
 * ReadDisplayLine takes each reply line's code from here, and GetFTPPasvSocket the data port.
 * ReadMass and SendMass hand the result of ElapsedMs to TransferStatistics, which gets the rate
 * from BytesPerSecond and prints both figures through FormatThousandths.
 */
#include "net/ftp_text.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "foundation/ascii_case.h"

namespace ftp {

int ReplyLineCode(const char* line) {
  int code = 0;
  // A short line stops the loop at its terminator: "22" gives 22, which ReadDisplayLine takes for
  // a continuation, being outside 100 to 599.
  for (int i = 0; i < 3 && line[i] >= '0' && line[i] <= '9'; ++i) code = code * 10 + (line[i] - '0');
  return code;
}

bool ParsePasvReply(const char* reply, int numbers[6]) {
  const char* p = std::strchr(reply, '(');
  if (p == nullptr) return false;
  ++p;
  for (int i = 0; i < 6; ++i) {
    if (i > 0) {
      p = std::strchr(p, ',');
      if (p == nullptr) return false;
      ++p;
    }
    while (*p == ' ') ++p;
    if (*p < '0' || *p > '9') return false;
    int value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
      value = value * 10 + (*p - '0');
      // Tested after every digit, so a long run of digits cannot overflow value.
      if (value > 255) return false;
    }
    numbers[i] = value;
  }
  return true;
}

bool ParseEpsvReply(const char* reply, int* port) {
  const char* p = std::strchr(reply, '(');
  if (p == nullptr) return false;
  const char d = p[1];
  // The range test rejects the terminator first, so a short reply is not read past its end. A
  // digit as delimiter could not be told from the port.
  if (d < 33 || d > 126 || (d >= '0' && d <= '9') || p[2] != d || p[3] != d) return false;
  p += 4;
  long value = 0;
  int digits = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    if (++digits > 5) return false;
    value = value * 10 + (*p - '0');
  }
  if (digits == 0 || value < 1 || value > 65535 || p[0] != d || p[1] != ')') return false;
  *port = static_cast<int>(value);
  return true;
}

bool HasLineBreak(const char* text) { return text != nullptr && std::strpbrk(text, "\r\n") != nullptr; }

bool FeaturesListUtf8(const char* reply) {
  for (const char* line = reply; line != nullptr && *line != '\0';) {
    const char* end = std::strchr(line, '\n');
    const size_t n = end != nullptr ? static_cast<size_t>(end - line) : std::strlen(line);
    size_t length = n;
    while (length > 0 && (line[length - 1] == '\r' || line[length - 1] == ' ')) --length;
    // Exactly the blank and four letters: a "211-" line or a longer feature name does not match.
    if (length == 5 && line[0] == ' ' && StartsWithNoCase(line + 1, "UTF8")) return true;
    line = end != nullptr ? end + 1 : nullptr;
  }
  return false;
}

const char* LoggedCommand(const char* line) {
  // The placeholder has no line end; WriteLog adds it.
  if (StartsWithNoCase(line, "PASS ")) return "PASS xxxxx";
  return line;
}

namespace {

int64_t MsOfDay(const platform::LocalTime& t) {
  return ((static_cast<int64_t>(t.hour) * 60 + t.minute) * 60 + t.second) * 1000 + t.milliseconds;
}

}  // namespace

int64_t ElapsedMs(const platform::LocalTime& start, const platform::LocalTime& end) {
  int64_t ms = MsOfDay(end) - MsOfDay(start);
  // From 23:59:59.500 to 00:00:00.250 the difference is -86399250, and the added day makes it 750.
  if (end.hour < start.hour) ms += 24 * 3600 * 1000;
  return ms < 10 ? 10 : ms;
}

uint64_t BytesPerSecond(uint64_t bytes, int64_t elapsedMs) {
  uint64_t ms = elapsedMs < 1 ? 1 : static_cast<uint64_t>(elapsedMs);
  // bytes * 1000 / ms in two steps: the remainder is below ms, so its
  // product with 1000 cannot overflow.
  return bytes / ms * 1000 + bytes % ms * 1000 / ms;
}

void FormatThousandths(uint64_t value, char* out) {
  char digits[24];
  // At least four digits leave one before the point: 20 becomes "0020", then "0.02".
  int n = std::snprintf(digits, sizeof digits, "%04" PRIu64, value);
  // All digits but the last three, a point, then two of those three.
  std::memcpy(out, digits, static_cast<size_t>(n - 3));
  out[n - 3] = '.';
  out[n - 2] = digits[n - 3];
  out[n - 1] = digits[n - 2];
  out[n] = '\0';
}

void TransferStatistics(const char* verb, uint64_t bytes, int64_t elapsedMs, char* out,
                        size_t size) {
  char seconds[24];
  char rate[24];
  FormatThousandths(static_cast<uint64_t>(elapsedMs), seconds);
  // Bytes are thousandths of a Kbyte here, so 1234567 bytes per second print as "1234.56".
  FormatThousandths(BytesPerSecond(bytes, elapsedMs), rate);
  std::snprintf(out, size, "%" PRIu64 " bytes %s in %s seconds (%s Kbytes/sec)", bytes, verb,
                seconds, rate);
}

}  // namespace ftp
