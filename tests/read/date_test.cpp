/*
 * Checks that NormaliseDate rewrites a mail's Date field in place as the local time of that
 * moment. LocalZone sets the process's zone, Normalised runs the call on a copy with marked bytes
 * behind it, and the tests compare the text that comes back. The zone is state of the whole
 * process, so a LocalZone has to be alive, and its ok() asserted, before a field is converted;
 * otherwise the expected hours would depend on the machine.
 */
#include "read/date.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/platform.h"

namespace {

// The process's local zone while it lives, by both platforms' names.
class LocalZone {
 public:
  LocalZone(const char* iana, const char* windowsKey) {
    // The result is kept for the test to assert, since a fatal gtest assertion returns from the
    // function it stands in and cannot be used in a constructor.
    ok_ = platform::UseTimeZone(iana, windowsKey);
  }
  // In the table test the object lives for one turn of the loop, so this call comes before the
  // next case sets its own zone.
  ~LocalZone() { platform::UseTimeZone(nullptr, nullptr); }
  bool ok() const { return ok_; }

 private:
  bool ok_;
};

std::string Normalised(const char* field) {
  // The 8 bytes past the room are a guard: filled with 'x' beforehand, they show a write beyond
  // kNormalisedDateRoom.
  char buffer[kNormalisedDateRoom + 8];
  std::memset(buffer, 'x', sizeof buffer);
  std::strcpy(buffer, field);
  NormaliseDate(buffer);
  // Nothing is written past the room the caller gives.
  for (size_t i = kNormalisedDateRoom; i < sizeof buffer && std::strlen(field) < kNormalisedDateRoom; ++i) {
    // Looked at only when the field and its NUL fit in the room; a longer field would cover guard
    // bytes through strcpy alone.
    EXPECT_EQ(buffer[i], 'x') << field;
  }
  return buffer;
}

struct Zone {
  const char* iana;
  const char* windows;
};
const Zone kTokyo{"Asia/Tokyo", "Tokyo Standard Time"};
const Zone kNewYork{"America/New_York", "Eastern Standard Time"};
const Zone kKolkata{"Asia/Kolkata", "India Standard Time"};
const Zone kChatham{"Pacific/Chatham", "Chatham Islands Standard Time"};
const Zone kKathmandu{"Asia/Kathmandu", "Nepal Standard Time"};
const Zone kUtc{"Etc/UTC", "UTC"};

// The offset is taken off to reach UTC, then the zone's own is added: 31 Dec 00 20:00 -0500 is
// 01:00 UTC on 1 January 2001, 10:00 in Tokyo. Two-digit years turn at 90, so 89 gives 2089 and 90
// gives 1990. A field without a zone counts as UTC. In New York, 06:30 and 07:30 UTC on 10 March
// 2024 give 01:30 and 03:30, as the clocks go forward between them.
TEST(NormaliseDate, LocalTimeOfThatMomentInEachZone) {
  struct Case {
    Zone zone;
    const char* field;
    const char* expected;
  } cases[] = {
      {kTokyo, "Date: Tue, 5 Dec 2000 10:20:30 +0900", "Date: 2000/12/05 10:20:30"},
      {kTokyo, "Date: Tue, 5 Dec 2000 10:20:30 GMT", "Date: 2000/12/05 19:20:30"},
      {kTokyo, "Date: Tue, 5 Dec 2000 10:20:30 UT", "Date: 2000/12/05 19:20:30"},
      {kTokyo, "Date: Tue, 5 Dec 2000 10:20:30 UCT", "Date: 2000/12/05 19:20:30"},
      {kTokyo, "Date: Tue, 5 Dec 2000 10:20:30 z", "Date: 2000/12/05 19:20:30"},
      {kTokyo, "Date: 31 Dec 00 20:00:00 -0500", "Date: 2001/01/01 10:00:00"},
      {kTokyo, "Date: Tue, 28 Feb 2000 23:00:00 +0000", "Date: 2000/02/29 08:00:00"},
      {kTokyo, "Date: Wed, 28 Feb 1900 23:00:00 +0000", "Date: 1900/03/01 08:00:00"},
      {kTokyo, "Date: Wed, 1 Mar 2000 01:00:00 +1300", "Date: 2000/02/29 21:00:00"},
      {kTokyo, "Date: Mon, 1 Jan 2001 02:00:00 +1200", "Date: 2000/12/31 23:00:00"},
      {kTokyo, "Date: 1 Jan 89 09:00:00 +0900", "Date: 2089/01/01 09:00:00"},
      {kTokyo, "Date: 1 Jan 90 09:00:00 +0900", "Date: 1990/01/01 09:00:00"},
      {kTokyo, "Date: 5 Dec 2000 10:20:30 +09", "Date: 2000/12/05 10:20:30"},
      {kTokyo, "Date: 5 Dec 2000 10:20:30 -5", "Date: 2000/12/06 00:20:30"},
      // The zone's minutes count (they used to be dropped).
      {kTokyo, "Date: 5 Dec 2000 10:20:30 +0930", "Date: 2000/12/05 09:50:30"},
      {kTokyo, "Date: 5 Dec 2000 10:20:30 NST", "Date: 2000/12/05 22:50:30"},
      {kTokyo, "Date: 5 Dec 2000 10:20:30 jst", "Date: 2000/12/05 10:20:30"},
      {kTokyo, "Date: 5 Dec 2000 10:20:30 +0900 (JST)", "Date: 2000/12/05 10:20:30"},
      {kTokyo, "Date: 5 Dec 2000 10:20:30 JST (Japan)", "Date: 2000/12/05 19:20:30"},
      {kTokyo, "Date: 5 Dec 2000 10:20:30 -PST", "Date: 2000/12/06 03:20:30"},
      {kTokyo, "Date: 5 Dec 2000 10:20:30", "Date: 2000/12/05 19:20:30"},
      {kTokyo, "Date: 5 dec 2000 23:59:60 +0900", "Date: 2000/12/05 23:59:60"},
      // Daylight saving only when in force on that date.
      {kNewYork, "Date: Mon, 15 Jan 2024 12:00:00 +0000", "Date: 2024/01/15 07:00:00"},
      {kNewYork, "Date: Mon, 15 Jul 2024 12:00:00 +0000", "Date: 2024/07/15 08:00:00"},
      {kNewYork, "Date: Sun, 10 Mar 2024 06:30:00 +0000", "Date: 2024/03/10 01:30:00"},
      {kNewYork, "Date: Sun, 10 Mar 2024 07:30:00 +0000", "Date: 2024/03/10 03:30:00"},
      {kNewYork, "Date: Mon, 1 Jan 2024 03:00:00 +0000", "Date: 2023/12/31 22:00:00"},
      {kKolkata, "Date: Tue, 5 Dec 2000 10:20:30 GMT", "Date: 2000/12/05 15:50:30"},
      {kKolkata, "Date: Fri, 31 May 2024 20:00:00 +0100", "Date: 2024/06/01 00:30:00"},
      {kChatham, "Date: Mon, 15 Jan 2024 12:00:00 GMT", "Date: 2024/01/16 01:45:00"},
      {kChatham, "Date: Mon, 15 Jul 2024 12:00:00 GMT", "Date: 2024/07/16 00:45:00"},
      {kKathmandu, "Date: Sun, 31 Dec 2023 18:15:00 +0000", "Date: 2024/01/01 00:00:00"},
      {kKathmandu, "Date: Wed, 28 Feb 2024 18:30:00 +0000", "Date: 2024/02/29 00:15:00"},
      {kUtc, "Date: Tue, 5 Dec 2000 10:20:30 +0900", "Date: 2000/12/05 01:20:30"},
      {kUtc, "Date: Fri, 1 Mar 2024 01:00:00 +0200", "Date: 2024/02/29 23:00:00"},
      {kUtc, "Date: Wed, 1 Mar 2023 01:00:00 +0200", "Date: 2023/02/28 23:00:00"},
      {kUtc, "Date: Tue, 30 Apr 2024 23:30:00 -0100", "Date: 2024/05/01 00:30:00"},
      {kUtc, "Date: Sat, 1 Jan 2000 00:10:00 +0030", "Date: 1999/12/31 23:40:00"},
      {kUtc, "Date: Thu, 31 Dec 2099 23:00:00 -0230", "Date: 2100/01/01 01:30:00"},
  };
  for (const Case& c : cases) {
    LocalZone zone(c.zone.iana, c.zone.windows);
    ASSERT_TRUE(zone.ok()) << c.zone.iana;
    EXPECT_EQ(Normalised(c.field), c.expected) << c.zone.iana << ": " << c.field;
  }
}

// None of these has a time of day, and they must come back byte for byte, not half rewritten.
TEST(NormaliseDate, FieldsThatCannotBeSplitStayAsTheyAre) {
  LocalZone zone(kTokyo.iana, kTokyo.windows);
  ASSERT_TRUE(zone.ok());
  for (const char* field : {"Date: 5 Dec 2000", "Date: 5 Dec", "Date:", "Date: Tue, 5",
                            "Date: 5  Dec  2000"}) {
    EXPECT_EQ(Normalised(field), field);
  }
}

// Without a known month the date can't go through the calendar: only the hour moves, by whole
// hours, and carries at most into the day. With +0930 in Tokyo, 10 - 9 + 9 leaves 10:20:30, and
// 20:00 GMT becomes 29, so 05:00 on day 6. "December" in full counts as unknown too.
TEST(NormaliseDate, UnknownMonthKeepsThirteenAndWholeHours) {
  LocalZone zone(kTokyo.iana, kTokyo.windows);
  ASSERT_TRUE(zone.ok());
  EXPECT_EQ(Normalised("Date: 5 Foo 2000 10:20:30 +0930"), "Date: 2000/13/05 10:20:30");
  EXPECT_EQ(Normalised("Date: 5 December 2000 20:00:00 GMT"), "Date: 2000/13/06 05:00:00");
  EXPECT_EQ(Normalised("Date: 5 Foo 2000 01:00:00 +1200"), "Date: 2000/13/04 22:00:00");
}

// The numbers that come out are not pinned down here, only that the text ends within the room and
// still begins with "Date: ".
TEST(NormaliseDate, AbsurdFieldsStayWithinTheRoom) {
  LocalZone zone(kUtc.iana, kUtc.windows);
  ASSERT_TRUE(zone.ok());
  for (const char* field : {"Date: 99999999999 Foo -99999999999 -9999999999 +99999999",
                            "Date: -1 Foo 65535 65535:65535:65535 -9999", "Date: 1 Dec 65535 99:99:99 -9999",
                            "Date: 40 Feb -5 10:00:00 +2", "Date: Mon,1 Jan 1 1 1"}) {
    // Exactly the promised room, with no guard behind it, so snprintf has to cut a field that
    // would not fit.
    char buffer[kNormalisedDateRoom];
    std::snprintf(buffer, sizeof buffer, "%s", field);
    NormaliseDate(buffer);
    EXPECT_LE(std::strlen(buffer), kNormalisedDateRoom - 1) << field;
    EXPECT_EQ(std::strncmp(buffer, "Date: ", 6), 0) << field;
  }
}

}  // namespace
