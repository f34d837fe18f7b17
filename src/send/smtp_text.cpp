/*
 * Turns server text, addresses and clock times into the strings an SMTP conversation needs,
 * without a connection. Parsing works on private copies that are cut in place, so the caller's
 * text stays as it was. The formatting functions take the time as a parameter; FormatDateHeader
 * alone reads the clock and passes the result to DateLine.
 */
#include "send/smtp_text.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/ascii_case.h"
#include "net/server_address.h"
#include "platform/host_text.h"

namespace {

constexpr size_t kMessageIdLine = 127;  // the line, CR LF included

const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

bool ParseServerText(const char* text, ServerText* out) {
  if (!ServerTextFits(text)) return false;
  std::string work(text != nullptr ? text : "");
  char* host = &work[0];
  // Only the first '/' divides: "me/mail:2525" gives the HELO name "me" and leaves "mail:2525" for
  // SplitServerAddress. Without a slash out->heloName keeps what it held.
  if (char* slash = host::FindChar(host, '/')) {
    *slash = '\0';
    out->heloName = host;
    if (out->heloName.size() > kMaxHeloName) out->heloName.resize(kMaxHeloName);
    host = slash + 1;
  }
  ServerAddress address;
  if (!SplitServerAddress(host, 25, &address)) return false;
  out->host = address.host;
  out->port = address.port;
  out->timeoutSeconds = address.timeoutSeconds;
  out->tls = address.tls;
  out->tlsFieldValid = address.tlsFieldValid;
  return true;
}

std::string SmtpAddress(const char* text) {
  if (text == nullptr) return std::string();
  // The result keeps the brackets: "Bob <a@b>" gives "<a@b>".
  if (const char* open = host::FindLastChar(text, '<')) return std::string(open);
  std::string address(text);
  if (char* paren = host::FindLastChar(&address[0], '(')) {
    // In "a@b (Bob)" the parenthesis is at 4 and the blank before it moves the cut to 3, leaving
    // "a@b".
    size_t cut = static_cast<size_t>(paren - &address[0]);
    while (cut > 0 && address[cut - 1] == ' ') --cut;
    address.resize(cut);
  }
  return address;
}

std::string MessageIdText(const std::string& address) {
  std::string text = address;
  size_t open = text.find('<');
  if (open != std::string::npos) {
    text = text.substr(open + 1);
    size_t close = text.find('>');
    if (close != std::string::npos) text.resize(close);
  }
  size_t at = text.find('@');
  if (at != std::string::npos) text[at] = '-';
  return text;
}

std::string MessageIdLine(const platform::LocalTime& t, const std::string& text) {
  char line[kMessageIdLine + 1];
  int head = std::snprintf(line, sizeof line, "Message-ID: <%d%02d%02d.%02d%02d%02d%04d.kurlq@", t.year,
                           t.month, t.day, t.hour, t.minute, t.second, t.milliseconds);
  // Room left for the text, with ">\r\n" behind it.
  size_t room = kMessageIdLine - static_cast<size_t>(head) - 3;
  std::string result(line, static_cast<size_t>(head));
  // With a four-digit year the fixed part takes 39 characters, so room is 127 - 39 - 3 = 85;
  // longer text loses its end, not the closing bracket and line end.
  result.append(text, 0, room);
  result += ">\r\n";
  return result;
}

std::string DateLine(const platform::LocalTime& t, int biasMinutes) {
  // The zone's real offset, minutes included: +0530 is not +0500.
  int offset = -biasMinutes;
  // A bias of -330 makes offset 330 and prints +0530; 300 makes -300 and prints -0500. The sign is
  // taken first because / and % on a negative offset would print minus signs of their own.
  char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  char line[96];
  std::snprintf(line, sizeof line, "Date: %s, %02d %s %d %02d:%02d:%02d %c%02d%02d\r\n",
                kDays[(t.weekday % 7 + 7) % 7], t.day, kMonths[(t.month + 11) % 12], t.year, t.hour,
                t.minute, t.second, sign, offset / 60 % 100, offset % 60);
  return line;
}

std::string FormatDateHeader() { return DateLine(platform::Now(), platform::TimeZoneBiasMinutes()); }

std::string SaveCopyName(const std::string& folder, const platform::LocalTime& t, int counter) {
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%c%d%02d%02d-%02d%02d", platform::kPathSeparator, t.year, t.month,
                t.day, t.hour, t.minute);
  char number[16];
  // For 17 December 2000, 09:05, and counter 3 the name ends in "20001217-090503.txt".
  std::snprintf(number, sizeof number, counter < 100 ? "%02d.txt" : "%03d.txt", counter);
  return folder + stamp + number;
}
