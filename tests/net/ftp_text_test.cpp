// The FTP client's text work: reply codes, what the log shows of a command
// and the time and rate figures of the statistics lines.
#include "net/ftp_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks the pure text and arithmetic helpers of the FTP client against fixed inputs, with no
// socket or server involved. Two small builders feed the cases: one makes a clock time on a fixed
// date, the other turns the formatter's output buffer into a string. The statistics cases chain
// the helpers, since a line's rate depends on the elapsed time and both figures are printed in
// thousandths. No state is shared, so the tests can run in any order.
platform::LocalTime At(int hour, int minute, int second, int ms) {
  platform::LocalTime t{};
  t.year = 2026;
  t.month = 12;
  t.day = 23;
  t.hour = hour;
  t.minute = minute;
  t.second = second;
  t.milliseconds = ms;
  return t;
}

std::string Thousandths(uint64_t value) {
  // The largest 64-bit value prints as 20 characters, so 21 bytes with the terminator fit.
  char out[24];
  ftp::FormatThousandths(value, out);
  return out;
}

TEST(FtpText, EpsvReplyNamesItsPort) {
  struct Case {
    const char* reply;
    int port;  // 0: refused
  };
  // The delimiter may be another character than "|", but all four must be the same and none a
  // digit: "(1112221)" would otherwise read as port 222.
  const Case cases[] = {
      {"229 Entering Extended Passive Mode (|||6446|)", 6446},
      {"229 EPSV ok (!!!65535!)", 65535},
      {"229 (|||1|)", 1},
      {"229 Entering Extended Passive Mode (|||0|)", 0},
      {"229 Entering Extended Passive Mode (|||65536|)", 0},
      {"229 Entering Extended Passive Mode (|||123456|)", 0},
      {"229 Entering Extended Passive Mode (|||6446)", 0},
      {"229 Entering Extended Passive Mode (||6446|)", 0},
      {"229 Entering Extended Passive Mode (|!|6446|)", 0},
      {"229 Entering Extended Passive Mode (|||6446!)", 0},
      {"229 Entering Extended Passive Mode (|||-1|)", 0},
      {"229 Entering Extended Passive Mode |||6446|", 0},
      {"229 Entering Extended Passive Mode (1112221)", 0},
      {"229 Entering Extended Passive Mode (|2|::1|6446|)", 0},
  };
  for (const Case& c : cases) {
    int port = 0;
    EXPECT_EQ(ftp::ParseEpsvReply(c.reply, &port), c.port != 0) << c.reply;
    // The port is compared only after success; a refused reply is judged by the return value
    // alone.
    if (c.port != 0) {
      EXPECT_EQ(port, c.port) << c.reply;
    }
  }
}

TEST(FtpText, ThousandthsShowAsUnitsWithTwoDecimals) {
  struct Case {
    uint64_t value;
    const char* shown;
  };
  // The third decimal is cut, not rounded: 999 gives "0.99", not "1.00".
  const Case cases[] = {{10, "0.01"},     {20, "0.02"},   {999, "0.99"},
                        {2000, "2.00"},   {12345, "12.34"}, {61728, "61.72"},
                        {0, "0.00"},      {1000, "1.00"},
                        {18446744073709551615ull, "18446744073709551.61"}};
  for (const Case& c : cases) EXPECT_EQ(Thousandths(c.value), c.shown) << c.value;
}

TEST(FtpText, ElapsedTimeIsNeverBelowTenMilliseconds) {
  EXPECT_EQ(ftp::ElapsedMs(At(10, 0, 0, 0), At(10, 0, 0, 3)), 10);
  EXPECT_EQ(ftp::ElapsedMs(At(10, 0, 0, 0), At(10, 0, 2, 0)), 2000);
  EXPECT_EQ(ftp::ElapsedMs(At(10, 59, 59, 990), At(11, 0, 0, 5)), 15);
  // Past midnight: the end hour is below the start hour.
  EXPECT_EQ(ftp::ElapsedMs(At(23, 59, 59, 0), At(0, 0, 1, 0)), 2000);
}

TEST(FtpText, RateInBytesPerSecondWithoutOverflow) {
  EXPECT_EQ(ftp::BytesPerSecond(61728, 1000), 61728u);
  EXPECT_EQ(ftp::BytesPerSecond(3 * 1024 * 1024, 10), 3u * 1024 * 1024 * 100);
  // bytes * 1000 would overflow 64 bits here.
  EXPECT_EQ(ftp::BytesPerSecond(18000000000000000000ull, 1000), 18000000000000000000ull);
}

TEST(FtpText, StatisticsLine) {
  char line[128];
  ftp::TransferStatistics("received", 61728, 1000, line, sizeof line);
  EXPECT_STREQ(line, "61728 bytes received in 1.00 seconds (61.72 Kbytes/sec)");
  ftp::TransferStatistics("sent", 5, ftp::ElapsedMs(At(1, 0, 0, 0), At(1, 0, 0, 1)), line,
                          sizeof line);
  // One millisecond is raised to 10, so 5 bytes make 500 bytes per second, shown as 0.50 because a
  // Kbyte here is 1000 bytes.
  EXPECT_STREQ(line, "5 bytes sent in 0.01 seconds (0.50 Kbytes/sec)");
  // Sizes beyond 32 bits are counted whole.
  ftp::TransferStatistics("sent", 5000000000ull, 2000, line, sizeof line);
  EXPECT_STREQ(line, "5000000000 bytes sent in 2.00 seconds (2500000.00 Kbytes/sec)");
}

TEST(FtpText, ReplyCodesAndPasswordLines) {
  EXPECT_EQ(ftp::ReplyLineCode("220 ready"), 220);
  EXPECT_EQ(ftp::ReplyLineCode("22"), 22);
  EXPECT_EQ(ftp::ReplyLineCode("hello"), 0);
  // The mask has a fixed width, so the log does not reveal the password's length, and the line
  // break goes with it.
  EXPECT_STREQ(ftp::LoggedCommand("PASS secret\r\n"), "PASS xxxxx");
  EXPECT_STREQ(ftp::LoggedCommand("pAsS secret\r\n"), "PASS xxxxx");
  EXPECT_STREQ(ftp::LoggedCommand("PASV\r\n"), "PASV\r\n");
  EXPECT_TRUE(ftp::HasLineBreak("a\rb"));
  EXPECT_TRUE(ftp::HasLineBreak("a\n"));
  EXPECT_FALSE(ftp::HasLineBreak("a b"));
  EXPECT_FALSE(ftp::HasLineBreak(nullptr));
}

}  // namespace
