#include "send/smtp_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SmtpText, ServerText) {
  struct Case {
    const char* text;
    bool ok;
    const char *helo, *host;
    int port, timeout;
  } cases[] = {
      {"host", true, "", "host", 25, 120},
      {"host:587:30", true, "", "host", 587, 30},
      {"host\t587\t30", true, "", "host", 587, 30},
      {"host\t587:30", true, "", "host", 587, 30},
      {"relay/host", true, "relay", "host", 25, 120},
      {"a~b/host:26", true, "a~b", "host", 26, 120},
      {"host:2525x", true, "", "host", 2525, 120},
      {"127.0.0.1:65535:5", true, "", "127.0.0.1", 65535, 5},
      // Time-outs are not checked; beyond 32 bits they stop at the ends, on
      // both targets alike.
      {"host:25:0", true, "", "host", 25, 0},
      {"host:25:-1", true, "", "host", 25, -1},
      {"host:25:2147484", true, "", "host", 25, 2147484},
      {"host:25:3000000", true, "", "host", 25, 3000000},
      {"host:25:99999999999", true, "", "host", 25, 2147483647},
      {"host:25:-99999999999", true, "", "host", 25, -2147483647 - 1},
      {"host:4294967321", false, "", "", 0, 0},
      {"host:0", false, "", "", 0, 0},
      {"host:65536", false, "", "", 0, 0},
      {"host:smtp", false, "", "", 0, 0},
      {"host:", false, "", "", 0, 0},
  };
  for (const Case& c : cases) {
    ServerText server;
    ASSERT_EQ(ParseServerText(c.text, &server), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(server.heloName, c.helo) << c.text;
    EXPECT_EQ(server.host, c.host) << c.text;
    EXPECT_EQ(server.port, c.port) << c.text;
    EXPECT_EQ(server.timeoutSeconds, c.timeout) << c.text;
  }
  // The TLS field after the time-out; an empty time-out before it keeps
  // the default, while without it an empty time-out is still 0.
  struct TlsCase {
    const char* text;
    TlsMode mode;
    bool valid;
    int port, timeout;
  } tlsCases[] = {
      {"host:465::tls", TlsMode::kImplicit, true, 465, 120},
      {"host:587:30:starttls", TlsMode::kStartTls, true, 587, 30},
      {"host\t587\t30\tSTARTTLS", TlsMode::kStartTls, true, 587, 30},
      {"host:587:30:", TlsMode::kNone, true, 587, 30},
      {"host:587:", TlsMode::kNone, true, 587, 0},
      {"host:587:30:starttsl", TlsMode::kNone, false, 587, 30},
      {"host:587:30", TlsMode::kNone, true, 587, 30},
  };
  for (const TlsCase& c : tlsCases) {
    ServerText server;
    ASSERT_TRUE(ParseServerText(c.text, &server)) << c.text;
    EXPECT_EQ(server.tls, c.mode) << c.text;
    EXPECT_EQ(server.tlsFieldValid, c.valid) << c.text;
    EXPECT_EQ(server.port, c.port) << c.text;
    EXPECT_EQ(server.timeoutSeconds, c.timeout) << c.text;
    EXPECT_EQ(server.host, "host") << c.text;
  }

  // Work areas: the HELO name holds 127 characters; a text that does not
  // fit its 512 bytes is refused whole, since a cut would drop its end (the
  // TLS field among it).
  ServerText server;
  ASSERT_TRUE(ParseServerText((std::string(300, 'h') + "/host").c_str(), &server));
  EXPECT_EQ(server.heloName, std::string(127, 'h'));
  ASSERT_TRUE(ParseServerText(std::string(511, 'x').c_str(), &server));
  EXPECT_EQ(server.host, std::string(511, 'x'));
  EXPECT_FALSE(ParseServerText((std::string(600, 'x') + ":25:20:starttls").c_str(), &server));
  EXPECT_FALSE(ParseServerText(std::string(512, 'x').c_str(), &server));
}

TEST(SmtpText, AddressAndMessageId) {
  struct Case {
    const char *text, *address, *idText;
  } cases[] = {
      {"Taro <t@d.example>", "<t@d.example>", "t-d.example"},
      {"t@d.example (Taro)", "t@d.example", "t-d.example"},
      {"t@d.example   (Taro)", "t@d.example", "t-d.example"},
      {"t@d.example", "t@d.example", "t-d.example"},
      {"a <b> <c@d>", "<c@d>", "c-d"},
      {"x@y (a) (b)", "x@y (a)", "x-y (a)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SmtpAddress(c.text), c.address) << c.text;
    EXPECT_EQ(MessageIdText(SmtpAddress(c.text)), c.idText) << c.text;
  }
  platform::LocalTime t{2000, 12, 17, 9, 5, 3, 45, 0};
  EXPECT_EQ(MessageIdLine(t, "t-d.example"), "Message-ID: <20001217.0905030045.kurlq@t-d.example>\r\n");
  // The line keeps to its 127 characters, CR LF included.
  std::string line = MessageIdLine(t, std::string(300, 'm'));
  EXPECT_EQ(line.size(), 127u);
  EXPECT_EQ(line.substr(line.size() - 4), "m>\r\n");
}

TEST(SmtpText, DateLineOffsets) {
  platform::LocalTime t{2000, 12, 17, 9, 5, 3, 0, 0};
  struct Case {
    int bias;
    const char* zone;
  } cases[] = {{-540, "+0900"}, {480, "-0800"}, {-330, "+0530"}, {570, "-0930"},
               {0, "+0000"},    {-345, "+0545"}, {-780, "+1300"}, {30, "-0030"}};
  for (const Case& c : cases) {
    EXPECT_EQ(DateLine(t, c.bias), std::string("Date: Sun, 17 Dec 2000 09:05:03 ") + c.zone + "\r\n") << c.bias;
  }
  platform::LocalTime m{2026, 1, 5, 23, 59, 58, 0, 1};
  EXPECT_EQ(DateLine(m, 0), "Date: Mon, 05 Jan 2026 23:59:58 +0000\r\n");
  std::string now = FormatDateHeader();
  EXPECT_EQ(now.substr(0, 6), "Date: ");
  EXPECT_EQ(now.substr(now.size() - 2), "\r\n");
}

TEST(SmtpText, SaveCopyNames) {
  platform::LocalTime t{2000, 12, 17, 9, 5, 3, 0, 0};
  const std::string sep(1, platform::kPathSeparator);
  EXPECT_EQ(SaveCopyName("dir", t, 3), "dir" + sep + "20001217-090503.txt");
  EXPECT_EQ(SaveCopyName("dir", t, 99), "dir" + sep + "20001217-090599.txt");
  EXPECT_EQ(SaveCopyName("dir", t, 100), "dir" + sep + "20001217-0905100.txt");
}

}  // namespace
