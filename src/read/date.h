// Date header fields rewritten into one numeric form in local time.
#pragma once

#include <cstddef>

// Room the caller's buffer must have for NormaliseDate's result, whatever
// the length of the field it held.
constexpr size_t kNormalisedDateRoom = 42;

// Rewrites field, a whole "Date:" header field without its line end, in
// place into "Date: %d/%02d/%02d %02d:%02d:%02d" (year/month/day
// hour:minute:second) in the local time of that moment. The buffer must
// hold kNormalisedDateRoom bytes. A field whose day, month, year and time
// cannot be told apart is left as it is.
void NormaliseDate(char* field);
