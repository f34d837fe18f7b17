// The FTP client's text work, free of sockets and files: reply codes, the
// PASV and EPSV replies, what the session log shows of a command, and the elapsed-time
// and rate figures of the log.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace ftp {

// The number in a reply line's first three characters (leading digits
// only; 0 when there are none).
int ReplyLineCode(const char* line);

// From a PASV reply: six numbers, the first right after the first '(' and
// each further one after the next ','. False when there is no '(', fewer
// than six numbers, or a number above 255.
bool ParsePasvReply(const char* reply, int numbers[6]);

// From an EPSV reply (RFC 2428): the port of "(|||port|)", where '|' is
// any printable delimiter the server chose, the same all four times. False
// for anything else or a port outside 1 to 65535.
bool ParseEpsvReply(const char* reply, int* port);

// True when text holds a CR or LF, which would end the command line early
// and start another one.
bool HasLineBreak(const char* text);

// True when a FEAT reply (its lines joined by CR LF) lists UTF8: a feature
// line is a blank and the feature's name (RFC 2389, RFC 2640).
bool FeaturesListUtf8(const char* reply);

// The command line as the log shows it: a password line ("PASS" in any case,
// then a blank) becomes "PASS xxxxx".
const char* LoggedCommand(const char* line);

// Milliseconds between two clock readings of one day (an end hour below the
// start hour is on the next day), never less than 10.
int64_t ElapsedMs(const platform::LocalTime& start, const platform::LocalTime& end);
// Bytes per second, without overflow for any size.
uint64_t BytesPerSecond(uint64_t bytes, int64_t elapsedMs);
// A count of thousandths as units with two decimals: 2000 "2.00", 20
// "0.02", 12345 "12.34" (the third decimal is dropped, not rounded). out
// holds at least 24 bytes.
void FormatThousandths(uint64_t value, char* out);

// "%lld bytes received in %s seconds (%s Kbytes/sec)" (verb "received" or
// "sent"), into out (at least 128 bytes).
void TransferStatistics(const char* verb, uint64_t bytes, int64_t elapsedMs, char* out,
                        size_t size);

}  // namespace ftp
