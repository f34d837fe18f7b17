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

// AUTH PLAIN and XOAUTH2 went out whatever the server offered: a password
// in Base64 over a connection in the clear where CAPA offered no such
// mechanism. They now go only where CAPA's SASL line offers the mechanism,
// a token (XOAUTH2) only inside TLS; a refusal comes before anything of the
// login went out. (The TLS cases run against Dovecot.)
TEST_P(Pop3Tls, SaslLoginsOnlyWhereOffered) {
  const std::vector<Step> plainLogin = {{C, "AUTH PLAIN AHUAcGFzcw==\r\n"}, {S, "+OK logged in\r\n"}};
  struct Case {
    const char* name;
    const char* password;
    std::string capa;           // the answer to CAPA
    std::vector<Step> login;    // what follows it; empty: refused
    const char* error;
  } cases[] = {
      {"offered", "p pass", "+OK\r\nUSER\r\nSASL PLAIN\r\n.\r\n", plainLogin, ""},
      {"offered among others", "p pass", "+OK\r\nsasl login plain cram-md5\r\n.\r\n", plainLogin, ""},
      {"only after STLS", "p pass", "+OK\r\nSTLS\r\nUSER\r\n.\r\n", {},
       "AUTH PLAIN error the server offers this login only after STARTTLS"},
      {"not offered", "p pass", "+OK\r\nSASL PLAINER LOGIN\r\n.\r\n", {}, "AUTH PLAIN error the server does not offer it"},
      {"no CAPA", "p pass", "-ERR what\r\n", {}, "AUTH PLAIN error the server does not offer it"},
      {"a token in the clear", "x tok", "+OK\r\nSASL XOAUTH2\r\n.\r\n", {},
       "AUTH XOAUTH2 error a token goes over TLS only"},
      {"a token before STLS", "x tok", "+OK\r\nSASL XOAUTH2\r\nSTLS\r\n.\r\n", {},
       "AUTH XOAUTH2 error the server offers this login only after STARTTLS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Call call;
    call.password = c.password;
    std::vector<Step> script = {{S, "+OK ready\r\n"}, {C, "CAPA\r\n"}, {S, c.capa}};
    script = c.login.empty() ? Join({script, {ExpectClose()}}) : Join({script, c.login, Stat(0, 0), Quit()});
    Outcome o = RunPop3(script, GetParam(), call);
    EXPECT_EQ(o.error, c.error);
    EXPECT_EQ(o.count, c.login.empty() ? 0 : 1);
    if (c.login.empty()) {
      EXPECT_EQ(o.received, "CAPA\r\n");
    }
    EXPECT_FOLLOWED(o);
  }
}

INSTANTIATE_TEST_SUITE_P(Deliveries, Pop3Tls, BothDeliveries(), DeliveryName);

}  // namespace
