// POP3 over TLS and the SASL logins as a plain scripted server plays them:
// every TLS failure comes before the login.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "receive/pop3_script.h"

namespace {

using namespace pop3_script;

class Pop3Tls : public ::testing::TestWithParam<Delivery> {};

TEST_P(Pop3Tls, StlsRefusedOrFollowedByInjectedReplies) {
  Call call;
  call.timeout = "5:starttls";
  Outcome o = RunPop3({{S, "+OK ready\r\n"}, {C, "STLS\r\n"}, {S, "-ERR not here\r\n"}, ExpectClose()}, GetParam(), call);
  EXPECT_EQ(o.count, 0);
  EXPECT_EQ(o.error, "STLS refused -ERR not here");
  EXPECT_FOLLOWED(o);
  // Replies behind the go-ahead, before any handshake, would be read as the
  // encrypted server's.
  o = RunPop3({{S, "+OK ready\r\n"}, {C, "STLS\r\n"}, {S, "+OK begin TLS\r\n+OK fake\r\n+OK 0 0\r\n"}, Stall(1000), Close()},
              GetParam(), call);
  EXPECT_EQ(o.count, 0);
  if (GetParam() == Delivery::Whole) {
    EXPECT_EQ(o.error, "STLS reply followed by unexpected bytes");
  }
  EXPECT_EQ(o.received.find("USER"), std::string::npos) << o.received;
  EXPECT_EQ(o.received.substr(0, 6), "STLS\r\n");
  // A server text too long for its area, its TLS field at the end: cut, it
  // would log in over a plain connection; it is refused whole.
  call.timeout = std::string(570, '0') + "5:starttls";
  o = RunPop3({ExpectClose()}, GetParam(), call);
  EXPECT_EQ(o.error, "Invalid Server field");
  EXPECT_EQ(o.connections, 0);
  // A word other than tls or starttls connects nowhere.
  call.timeout = "5:stls";
  o = RunPop3({{S, "+OK ready\r\n"}, ExpectClose()}, GetParam(), call);
  EXPECT_EQ(o.error, "Invalid TLS field");
  EXPECT_EQ(o.connections, 0);
}

TEST_P(Pop3Tls, AuthPlainAndXOAuth2) {
  Call call;
  call.password = "p pass";
  Outcome o = RunPop3(Join({{{S, "+OK ready\r\n"}, {C, "AUTH PLAIN AHUAcGFzcw==\r\n"}, {S, "+OK logged in\r\n"}},
                            Stat(0, 0), Quit()}),
                      GetParam(), call);
  EXPECT_EQ(o.count, 1) << o.error;
  EXPECT_FOLLOWED(o);

  // A refused token comes back as a challenge with the reasons in Base64:
  // the mechanism answers with an empty line, and the reasons are the error.
  call.password = "x tok";
  o = RunPop3({{S, "+OK ready\r\n"}, {C, "AUTH XOAUTH2 dXNlcj11AWF1dGg9QmVhcmVyIHRvawEB\r\n"},
               {S, "+ eyJzdGF0dXMiOiI0MDEiLCJzY2hlbWVzIjoiYmVhcmVyIiwic2NvcGUiOiJodHRwczovL21haWwuZXhhbXBsZS8ifQ==\r\n"},
               {C, "\r\n"}, {S, "-ERR authentication failed\r\n"}, ExpectClose()},
              GetParam(), call);
  EXPECT_EQ(o.count, 0);
  EXPECT_EQ(o.error, "AUTH XOAUTH2 error {\"status\":\"401\",\"schemes\":\"bearer\",\"scope\":\"https://mail.exa");
  EXPECT_FOLLOWED(o);
  o = RunPop3(Join({{{S, "+OK ready\r\n"}, {C, "AUTH XOAUTH2 dXNlcj11AWF1dGg9QmVhcmVyIHRvawEB\r\n"}, {S, "+OK welcome\r\n"}},
                    Stat(0, 0), Quit()}),
              GetParam(), call);
  EXPECT_EQ(o.count, 1) << o.error;
  EXPECT_FOLLOWED(o);
}

INSTANTIATE_TEST_SUITE_P(Deliveries, Pop3Tls, BothDeliveries(), DeliveryName);

}  // namespace
