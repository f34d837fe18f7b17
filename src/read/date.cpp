#include "read/date.h"

#include <cstdint>
#include <cstring>

#include "foundation/ascii_case.h"
#include "platform/host_text.h"
#include "platform/platform.h"

namespace {

const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr int kUnknownMonth = 13;

struct Zone {
  const char* name;
  int hhmm;
};
const Zone kZones[] = {
    {"UT", 0},     {"UCT", 0},    {"GMT", 0},    {"EST", -500}, {"EDT", -400},  {"CST", -600},
    {"CDT", -500}, {"MST", -700}, {"MDT", -600}, {"PST", -800}, {"PDT", -700},  {"HST", -1000},
    {"Z", 0},      {"WET", 0},    {"MET", 100},  {"EET", 200},  {"BST", 100},   {"AST", -400},
    {"ADT", -300}, {"NST", -330}, {"NDT", -230}, {"YST", -900}, {"YDT", -800},  {"JST", 900},
    {"SST", 800},  {"NZST", 1200}, {"NZDT", 1300}, {"WST", 800}, {"WDT", 900},
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The decimal number at text as atoi reads it (white space, a sign, then
// digits), kept within int so that absurd input cannot overflow.
int LeadingNumber(const char* text) {
  constexpr int kMost = 99999999;
  while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
  const bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  int value = 0;
  for (; IsDigit(*text); ++text) {
    value = value * 10 + (*text - '0');
    if (value > kMost) {
      value = kMost;
      break;
    }
  }
  return negative ? -value : value;
}

// value in decimal, at least two digits, at out; the end of what it wrote.
char* PutNumber(char* out, unsigned value, bool twoDigits) {
  char digits[10];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  if (twoDigits && n < 2) digits[n++] = '0';
  while (n > 0) *out++ = digits[--n];
  return out;
}

const char* SkipBlanks(const char* p) {
  while (*p == ' ') ++p;
  return p;
}

// The next word after the blank that ends the current one; null when no
// blank follows.
const char* NextWord(const char* p) {
  const char* blank = host::FindChar(p, ' ');
  return blank != nullptr ? SkipBlanks(blank) : nullptr;
}

int MonthNumber(const char* word, size_t length) {
  for (int i = 0; i < 12; ++i) {
    if (std::strlen(kMonths[i]) == length && StartsWithNoCase(word, kMonths[i])) return i + 1;
  }
  return kUnknownMonth;
}

// The zone's offset in hhmm form (hours times 100 plus minutes).
int ZoneOffset(const char* zone) {
  if (*zone == '\0') return 0;
  if (IsDigit(zone[0]) || ((zone[0] == '+' || zone[0] == '-') && IsDigit(zone[1]))) {
    int offset = LeadingNumber(zone);
    size_t rest = std::strlen(zone);
    // "+09" or "-5" at the end of the field gives hours.
    if (rest == 2 || rest == 3) offset *= 100;
    return offset;
  }
  if (*zone == '-') ++zone;
  for (const Zone& z : kZones) {
    if (EqualsNoCase(zone, z.name)) return z.hhmm;
  }
  return 0;
}

// Days from 1970-01-01 to the first of the month (proleptic Gregorian).
int64_t DaysFromCivil(int64_t year, int month) {
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yoe = year - era * 400;
  const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

struct Calendar {
  int64_t year;
  int month, day, hour, minute;
};

Calendar CivilFromMinutes(int64_t minutes) {
  int64_t days = minutes / 1440;
  int64_t rest = minutes % 1440;
  if (rest < 0) {
    rest += 1440;
    --days;
  }
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t doe = days - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  Calendar c;
  c.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  c.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  c.year = yoe + era * 400 + (c.month <= 2);
  c.hour = static_cast<int>(rest / 60);
  c.minute = static_cast<int>(rest % 60);
  return c;
}

// A month word matching no name has no calendar to roll through: whole
// hours of the zone and of the machine's present bias are applied, and a
// day crossed moves the day number alone.
void ShiftUnknownMonth(int offsetHhmm, uint16_t* day, uint16_t* hour) {
  int local = *hour - offsetHhmm / 100 - platform::TimeZoneBiasMinutes() / 60;
  if (local > 23) {
    local -= 24;
    ++*day;
  } else if (local < 0) {
    local += 24;
    --*day;
  }
  *hour = static_cast<uint16_t>(local);
}

}  // namespace

void NormaliseDate(char* field) {
  const char* comma = host::FindChar(field, ',');
  const char* dayText = SkipBlanks(comma != nullptr ? comma + 1 : field + 5);
  const char* monthWord = NextWord(dayText);
  if (monthWord == nullptr) return;
  const char* yearText = NextWord(monthWord);
  if (yearText == nullptr) return;
  const char* timeText = NextWord(yearText);
  if (timeText == nullptr) return;

  uint16_t day = static_cast<uint16_t>(LeadingNumber(dayText));
  const char* monthEnd = host::FindChar(monthWord, ' ');
  int month = MonthNumber(monthWord, static_cast<size_t>(monthEnd - monthWord));
  int yearNumber = LeadingNumber(yearText);
  if (yearNumber < 90) yearNumber += 2000;
  else if (yearNumber >= 90 && yearNumber <= 99) yearNumber += 1900;
  uint16_t year = static_cast<uint16_t>(yearNumber);

  // hh:mm:ss by position within its first eight bytes.
  char time[9] = {};
  std::strncpy(time, timeText, 8);
  uint16_t hour = static_cast<uint16_t>(LeadingNumber(time));
  uint16_t minute = static_cast<uint16_t>(LeadingNumber(time + 3));
  uint16_t second = static_cast<uint16_t>(LeadingNumber(time + 6));

  const char* zone = timeText;
  while (*zone != '\0' && *zone != ' ') ++zone;
  int offset = ZoneOffset(SkipBlanks(zone));

  uint16_t outMonth = static_cast<uint16_t>(month);
  if (month == kUnknownMonth) {
    ShiftUnknownMonth(offset, &day, &hour);
  } else {
    // The zone's minutes count, and the local zone's bias is the one in
    // force at that moment, so the result is that moment in local time.
    int sign = offset < 0 ? -1 : 1;
    int zoneMinutes = sign * ((sign * offset) / 100 * 60 + (sign * offset) % 100);
    int64_t utc = (DaysFromCivil(year, month) + day - 1) * 1440 + hour * 60 + minute - zoneMinutes;
    Calendar at = CivilFromMinutes(utc);
    int bias = platform::TimeZoneBiasAt(static_cast<int>(at.year), at.month, at.day, at.hour, at.minute);
    Calendar local = CivilFromMinutes(utc - bias);
    year = static_cast<uint16_t>(local.year);
    outMonth = static_cast<uint16_t>(local.month);
    day = static_cast<uint16_t>(local.day);
    hour = static_cast<uint16_t>(local.hour);
    minute = static_cast<uint16_t>(local.minute);
  }
  // "Date: %d/%02d/%02d %02d:%02d:%02d" of the six numbers, none of them
  // over five digits, so the room always holds it.
  char* out = field;
  std::memcpy(out, "Date: ", 6);
  out = PutNumber(out + 6, year, false);
  const uint16_t rest[] = {outMonth, day, hour, minute, second};
  const char separators[] = "// ::";
  for (int i = 0; i < 5; ++i) {
    *out++ = separators[i];
    out = PutNumber(out, rest[i], true);
  }
  *out = '\0';
}
