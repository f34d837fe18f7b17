// The texts of the SMTP session that need no connection: the server text,
// the address rule, the Message-ID and Date lines, the save copy's name.
#pragma once

#include <cstddef>
#include <string>

#include "net/server_address.h"
#include "platform/platform.h"


// The server text: [HELO name '/'] host [sep port [sep time-out [sep tls]]],
// each sep a TAB or ':'.
struct ServerText {
  std::string heloName;  // cut to kMaxHeloName characters
  std::string host;
  int port = 25;
  int timeoutSeconds = 120;  // an empty time-out before a TLS field keeps it
  TlsMode tls = TlsMode::kNone;
  bool tlsFieldValid = true;  // false for a TLS field of any other word
};
constexpr size_t kMaxHeloName = 127;
// False when the port is not a number from 1 to 65535, or the text does
// not fit (ServerTextFits).
bool ParseServerText(const char* text, ServerText* out);

// The envelope address of a From value or a recipient entry: from the last
// '<' to the end when there is one, else the text without a trailing
// "(comment)" and the blanks before it.
std::string SmtpAddress(const char* text);
// The longest address without '<' the session accepts.
constexpr size_t kMaxPlainAddress = 1023;

// The text the Message-ID is made of: the address inside its angle
// brackets with its first '@' replaced by '-'.
std::string MessageIdText(const std::string& address);
// "Message-ID: <...kurlq@text>\r\n" for the time; text is cut so the line
// stays within 127 characters.
std::string MessageIdLine(const platform::LocalTime& time, const std::string& text);

// "Date: Sun, 17 Dec 2000 09:05:03 +0900\r\n" for a local time whose zone
// is biasMinutes west of UTC (local = UTC - bias).
std::string DateLine(const platform::LocalTime& time, int biasMinutes);
// The Date line for now.
std::string FormatDateHeader();

// The save copy's name in folder for the time: folder, the separator,
// YYYYMMDD-hhmm and the counter (starting at the second) with ".txt", two
// digits below 100 and three from 100 on.
std::string SaveCopyName(const std::string& folder, const platform::LocalTime& time, int counter);
constexpr size_t kMaxSaveName = 255;
