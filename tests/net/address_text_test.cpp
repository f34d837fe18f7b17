// IPv6 literals in text and server texts with an IPv6 host: the bracket
// form, TAB separators, and texts that must be refused.
#include <gtest/gtest.h>

#include <string>

#include "platform/ip_literal.h"
#include "net/server_address.h"
#include "platform/net_address.h"

namespace {

std::string Hex(const unsigned char* bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 16; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

TEST(Ipv6Literal, ParsesEveryFormAndPrintsTheShortest) {
  struct Case {
    const char* text;
    const char* bytes;     // 32 hex digits
    const char* shortest;  // RFC 5952
  };
  const Case cases[] = {
      {"::1", "00000000000000000000000000000001", "::1"},
      {"::", "00000000000000000000000000000000", "::"},
      {"1::", "00010000000000000000000000000000", "1::"},
      {"2001:DB8::1", "20010db8000000000000000000000001", "2001:db8::1"},
      {"2001:0db8:0000:0000:0000:0000:0000:0001", "20010db8000000000000000000000001", "2001:db8::1"},
      {"1:2:3:4:5:6:7:8", "00010002000300040005000600070008", "1:2:3:4:5:6:7:8"},
      // "::" for one group only where it is the longest run.
      {"1:2:3:4:5:6:7::", "00010002000300040005000600070000", "1:2:3:4:5:6:7:0"},
      {"2001:db8:0:0:1:0:0:1", "20010db8000000000001000000000001", "2001:db8::1:0:0:1"},
      {"2001:0:0:1:0:0:0:1", "20010000000000010000000000000001", "2001:0:0:1::1"},
      {"fe80::fc:ff:fe00:1", "fe8000000000000000fc00fffe000001", "fe80::fc:ff:fe00:1"},
      {"::ffff:192.0.2.1", "00000000000000000000ffffc0000201", "::ffff:192.0.2.1"},
      {"64:ff9b::192.0.2.1", "0064ff9b0000000000000000c0000201", "64:ff9b::c000:201"},
  };
  for (const Case& c : cases) {
    unsigned char bytes[16];
    ASSERT_TRUE(ParseIpv6Literal(c.text, bytes)) << c.text;
    EXPECT_EQ(Hex(bytes), c.bytes) << c.text;
    EXPECT_EQ(Ipv6Text(bytes), c.shortest) << c.text;
  }
  // Names, IPv4, zones, brackets and every malformed form are no literals.
  const char* const refused[] = {
      "",           "localhost",        "127.0.0.1",      "1",             ":1",
      "1:",         ":::",              "1:::2",          "1::2::3",       "12345::",
      "1:2:3:4:5:6:7:8:9",              "1:2:3:4:5:6:7:8::",               "g::1",
      "[::1]",      "fe80::1%eth0",     "::1.2.3",        "::256.0.0.1",   "::01.2.3.4",
      "1.2.3.4::",  "::1.2.3.4:5",      "1:2:3:4:5:6:7:1.2.3.4",          "::1 ",
  };
  for (const char* text : refused) EXPECT_FALSE(IsIpv6Literal(text)) << text;
}

// A zone is read apart from the address; what is left must be a literal.
TEST(Ipv6Literal, ScopedFormsGiveTheAddressAndTheZone) {
  const struct {
    const char* text;
    const char* bytes;  // empty: refused
    const char* zone;
  } cases[] = {
      {"fe80::1%eth0", "fe800000000000000000000000000001", "eth0"},
      {"fe80::1%2", "fe800000000000000000000000000001", "2"},
      {"::1", "00000000000000000000000000000001", ""},
      {"fe80::1%en0.1_x~y-z", "fe800000000000000000000000000001", "en0.1_x~y-z"},
      {"fe80::1%", "", ""},
      {"%eth0", "", ""},
      {"fe80::1%eth0%1", "", ""},
      {"fe80::1%eth 0", "", ""},
      {"fe80::1%eth0]", "", ""},
      {"[fe80::1%eth0]", "", ""},
      {"localhost%eth0", "", ""},
  };
  for (const auto& c : cases) {
    unsigned char bytes[16];
    std::string zone = "unset";
    const bool parsed = ParseScopedIpv6Literal(c.text, bytes, &zone);
    EXPECT_EQ(parsed, *c.bytes != '\0') << c.text;
    if (!parsed) continue;
    EXPECT_EQ(Hex(bytes), c.bytes) << c.text;
    EXPECT_EQ(zone, c.zone) << c.text;
  }
}

// Every address, whichever of its groups are zero, prints in a form that
// reads back as the same bytes.
TEST(Ipv6Literal, ShortestFormReadsBackAsTheSameAddress) {
  for (unsigned zeros = 0; zeros < 256; ++zeros) {
    for (unsigned value : {0x1u, 0xabcdu, 0xffffu}) {
      unsigned char bytes[16];
      for (int g = 0; g < 8; ++g) {
        const unsigned group = (zeros >> g) & 1 ? 0 : value + static_cast<unsigned>(g);
        bytes[2 * g] = static_cast<unsigned char>(group >> 8);
        bytes[2 * g + 1] = static_cast<unsigned char>(group & 0xFF);
      }
      const std::string text = Ipv6Text(bytes);
      unsigned char again[16];
      ASSERT_TRUE(ParseIpv6Literal(text.c_str(), again)) << text;
      EXPECT_EQ(Hex(again), Hex(bytes)) << text;
      // One "::" at most.
      const size_t first = text.find("::");
      if (first != std::string::npos) {
        EXPECT_EQ(text.find("::", first + 1), std::string::npos) << text;
      }
    }
  }
}

TEST(ServerAddress, IPv6HostsInBracketsOrBeforeATab) {
  struct Case {
    const char* text;
    bool ok;
    const char* host;
    int port;
    int timeout;
    TlsMode tls;
  };
  const Case cases[] = {
      {"[::1]", true, "::1", 25, 120, TlsMode::kNone},
      {"[::1]:2525", true, "::1", 2525, 120, TlsMode::kNone},
      {"[2001:db8::1]:587:30", true, "2001:db8::1", 587, 30, TlsMode::kNone},
      {"[::1]:465:30:tls", true, "::1", 465, 30, TlsMode::kImplicit},
      {"[::1]:587::starttls", true, "::1", 587, 120, TlsMode::kStartTls},
      {"[::1]\t2525\t30\ttls", true, "::1", 2525, 30, TlsMode::kImplicit},
      {"::1\t2525", true, "::1", 2525, 120, TlsMode::kNone},
      {"2001:db8::1\t2525\t\tstarttls", true, "2001:db8::1", 2525, 120, TlsMode::kStartTls},
      // A name in brackets is taken as a name.
      {"[mail.example]:25", true, "mail.example", 25, 120, TlsMode::kNone},
      // Names and IPv4 keep their forms.
      {"mail.example:2525:30", true, "mail.example", 2525, 30, TlsMode::kNone},
      {"192.0.2.1", true, "192.0.2.1", 25, 120, TlsMode::kNone},
      // Refused: unclosed or empty brackets, anything glued to them, a bad
      // port, and a bare literal without TABs (its port cannot be told).
      {"[::1", false, "", 0, 0, TlsMode::kNone},
      {"[]:25", false, "", 0, 0, TlsMode::kNone},
      {"[::1]25", false, "", 0, 0, TlsMode::kNone},
      {"[::1]x:25", false, "", 0, 0, TlsMode::kNone},
      {"[::1]:", false, "", 0, 0, TlsMode::kNone},
      {"[::1]:70000", false, "", 0, 0, TlsMode::kNone},
      {"::1", false, "", 0, 0, TlsMode::kNone},
      {"::1:25", false, "", 0, 0, TlsMode::kNone},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    ServerAddress address;
    ASSERT_EQ(SplitServerAddress(&text[0], 25, &address), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(address.host, c.host) << c.text;
    EXPECT_EQ(address.port, c.port) << c.text;
    EXPECT_EQ(address.timeoutSeconds, c.timeout) << c.text;
    EXPECT_EQ(address.tls, c.tls) << c.text;
    EXPECT_TRUE(address.tlsFieldValid) << c.text;
  }
}

// The loopback network is all of 127.0.0.0/8 and ::1 alone.
TEST(LoopbackAddress, IsTheWholeIpv4NetworkAndOneIpv6Address) {
  const struct {
    const char* text;
    bool loopback;
  } cases[] = {
      {"127.0.0.1", true},   {"127.1.2.3", true}, {"127.255.255.255", true},
      {"126.0.0.1", false},  {"128.0.0.1", false}, {"10.0.0.1", false},
      {"0.0.0.0", false},    {"::1", true},        {"::", false},
      {"::2", false},        {"fe80::1", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::IsLoopback(platform::LiteralNetAddress(c.text)), c.loopback) << c.text;
  }
}

}  // namespace
