// "@NAME" logins: SMTP, POP3 and IMAP get the account's token from a
// scripted token endpoint, send it with XOAUTH2 or OAUTHBEARER, renew it
// once when the server calls it invalid and try once more, and never show
// a token in the trace. SMTP and IMAP send tokens only inside TLS, which
// the scripted servers do not speak: there they ask for none.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>

#include "digest/sasl.h"
#include "foundation/com_values.h"
#include "net/trace.h"
#include "oauth/account.h"
#include "oauth/bearer.h"
#include "oauth/http_script.h"
#include "oauth/oauth_entry.h"
#include "oauth/store.h"
#include "receive/imap_entry.h"
#include "receive/pop3_entry.h"
#include "send/send_entry.h"
#include "support/test_support.h"

using namespace testing_servers;
using namespace oauth_testing;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

namespace {

std::mutex gTraceLock;
std::string gTrace;

void Collect(void*, int direction, const char* line) {
  std::lock_guard<std::mutex> hold(gTraceLock);
  gTrace += static_cast<char>(direction);
  gTrace += line;
  gTrace += '\n';
}

const std::string kInvalid = SaslBase64("{\"status\":\"invalid_token\",\"scope\":\"mail\"}");

class BearerLoginTest : public testing::Test {
 protected:
  void SetUp() override {
    gTrace.clear();
    net::SetTrace(Collect, nullptr, nullptr);
  }
  void TearDown() override {
    net::SetTrace(nullptr, nullptr, nullptr);
    oauth::ForgetAccounts();
  }

  // Account "acct" with client credentials at the token server.
  void Define(const ScriptedServer& tokens, const std::string& more = "") {
    const std::string settings = "token-url http://127.0.0.1:" + std::to_string(tokens.port()) +
                                 "/token\nclient-id app\nclient-secret app-secret\nuser box@example.com\nstore " +
                                 dir_.path() + "store\n" + more;
    char error[80];
    ASSERT_EQ(VexorOAuthAccount("acct", settings.c_str(), error), 1) << error;
  }

  std::string Pop3(const ScriptedServer& mail, const char* user, const char* password) {
    const std::string server = "127.0.0.1:" + std::to_string(mail.port()) + ":10";
    StringArray items{};
    char error[80] = "";
    std::string u = user, p = password, command = "STAT";
    const int n = VPOP3(server.c_str(), &u[0], &p[0], &command[0], dir_.path().c_str(), reinterpret_cast<int*>(&items), error);
    const std::string result = n == 1 ? std::string("stat ") + items.items[0] : std::string("error: ") + error;
    VFreeArray(reinterpret_cast<int*>(&items));
    return result;
  }

  std::string Imap(const ScriptedServer& mail, const char* user, const char* password) {
    const std::string server = "127.0.0.1:" + std::to_string(mail.port()) + ":10";
    StringArray items{};
    char error[80] = "";
    std::string u = user, p = password, command = "STAT";
    const int n =
        VIMAP(server.c_str(), &u[0], &p[0], "", &command[0], dir_.path().c_str(), reinterpret_cast<int*>(&items), error);
    const std::string result = n == 1 ? std::string("stat ") + items.items[0] : std::string("error: ") + error;
    VFreeArray(reinterpret_cast<int*>(&items));
    return result;
  }

  std::string Answer(bool oauthBearer, const ScriptedServer& mail, const std::string& token,
                     const std::string& user = "box@example.com") const {
    return SaslBase64(oauthBearer ? OAuthBearerAnswer(user, "127.0.0.1", mail.port(), token)
                                  : XOAuth2Answer(user, token));
  }

  std::string Trace() {
    std::lock_guard<std::mutex> hold(gTraceLock);
    return gTrace;
  }

  testing_support::TempDir dir_;
};

TEST(OAuthBearerAnswer, MatchesTheExampleOfItsDefinition) {
  EXPECT_EQ(SaslBase64(OAuthBearerAnswer("user@example.com", "server.example.com", 143,
                                         "vF9dft4qmTc2Nvb3RlckBhdHRhdmlzdGEuY29tCg==")),
            "bixhPXVzZXJAZXhhbXBsZS5jb20sAWhvc3Q9c2VydmVyLmV4YW1wbGUuY29tAXBvcnQ9MTQzAWF1dGg9QmVhcmVyIHZGOWRmdDRxbVRj"
            "Mk52YjNSbGNrQmhkSFJoZG1semRHRXVZMjl0Q2c9PQEB");
  // ',' and '=' of the name are escaped as a saslname.
  EXPECT_EQ(OAuthBearerAnswer("a,b=c", "h", 1, "t"), std::string("n,a=a=2Cb=3Dc,\x01" "host=h\x01" "port=1\x01" "auth=Bearer t\x01\x01"));
}

TEST_F(BearerLoginTest, SmtpAsksForNoTokenWhereNoneMayBeSent) {
  ScriptedServer tokens({Answering(TokenAnswer("never-sent", 3600))}, {});
  Define(tokens);
  // Bearer tokens go only inside TLS: on a plain connection the account is
  // not even asked for one.
  ScriptedServer mail({{S, "220 ready\r\n"}, {C, "EHLO me\r\n"}, {S, "250-hi\r\n250 AUTH OAUTHBEARER XOAUTH2\r\n"}},
                      {});
  const std::string server = "me/127.0.0.1:" + std::to_string(mail.port()) + ":10";
  char error[81] = "";
  EXPECT_EQ(VSendMail(server.c_str(), "a@x", "f@x\t:@acct\toauthbearer", "s", "hi", nullptr, error), 0);
  EXPECT_STREQ(error, "AUTH OAUTHBEARER only over TLS");
  EXPECT_EQ(tokens.Connections(), 0);
  EXPECT_THAT(mail.Received(), Not(HasSubstr("AUTH")));
}

// POP3 sends a bearer token only inside TLS (the scripted server has none):
// on a plain connection the account is not even asked for one, whether the
// server offers the mechanism in the clear or only after STLS.
TEST_F(BearerLoginTest, Pop3AsksForNoTokenWhereNoneMayBeSent) {
  struct Case {
    const char* password;
    const char* capa;
    const char* error;
  } cases[] = {
      {"x @acct", "+OK\r\nSASL XOAUTH2\r\n.\r\n", "error: AUTH XOAUTH2 error a token goes over TLS only"},
      {"o @acct", "+OK\r\nSTLS\r\nSASL OAUTHBEARER\r\n.\r\n",
       "error: AUTH OAUTHBEARER error the server offers this login only after STARTTLS"},
      {"o static-token", "+OK\r\nSASL OAUTHBEARER\r\n.\r\n", "error: AUTH OAUTHBEARER error a token goes over TLS only"},
      // An account that is not defined is not looked at either.
      {"x @nobody", "+OK\r\nSASL XOAUTH2\r\n.\r\n", "error: AUTH XOAUTH2 error a token goes over TLS only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.password);
    ScriptedServer tokens({Answering(TokenAnswer("never-sent", 3600))}, {});
    Define(tokens);
    ScriptedServer mail({{S, "+OK ready\r\n"}, {C, "CAPA\r\n"}, {S, c.capa}, ExpectClose()}, {});
    EXPECT_EQ(Pop3(mail, "box@example.com", c.password), c.error);
    mail.WaitFinished();
    EXPECT_EQ(mail.Received(), "CAPA\r\n");
    EXPECT_THAT(mail.Failures(), IsEmpty());
    EXPECT_EQ(tokens.Connections(), 0);
    EXPECT_THAT(Trace(), Not(HasSubstr("static-token")));
    oauth::ForgetAccounts();
  }
}

// IMAP as SMTP: no token over a plain connection, so the account is not
// even asked for one; where STARTTLS is offered the error says so.
TEST_F(BearerLoginTest, ImapAsksForNoTokenWhereNoneMayBeSent) {
  ScriptedServer tokens({Answering(TokenAnswer("never-sent", 3600))}, {});
  Define(tokens);
  struct Case {
    const char* password;
    const char* capabilities;
    const char* error;
  } cases[] = {
      {"o @acct", "IMAP4rev1 SASL-IR AUTH=OAUTHBEARER", "error: IMAP error OAUTHBEARER only over TLS"},
      {"x @acct", "IMAP4rev1 SASL-IR AUTH=XOAUTH2 STARTTLS", "error: the server offers this login only after STARTTLS"},
  };
  for (const Case& c : cases) {
    ScriptedServer mail({{S, std::string("* OK [CAPABILITY ") + c.capabilities + "] hi\r\n"}, ExpectClose()}, {});
    EXPECT_EQ(Imap(mail, "box@example.com", c.password), c.error);
    mail.WaitFinished();
    EXPECT_THAT(mail.Received(), Not(HasSubstr("AUTHENTICATE"))) << c.password;
    EXPECT_THAT(mail.Failures(), IsEmpty()) << c.password;
  }
  EXPECT_EQ(tokens.Connections(), 0);
}

// Every protocol sends a token only inside TLS, which the scripted mail
// servers lack: the renewal is driven here by an attempt that the server
// refuses as an invalid token.
TEST_F(BearerLoginTest, AFailedRenewalEndsTheLoginWithTheProvidersReason) {
  ScriptedServer tokens({Answering(TokenAnswer("first", 3600)), Answering(ErrorAnswer(401, "invalid_client"))}, {});
  Define(tokens);
  std::vector<std::string> sent;
  auto attempt = [&sent](const oauth::Bearer& bearer, std::string* details) {
    sent.push_back(bearer.token);
    *details = "{\"status\":\"invalid_token\"}";
    return 0;
  };
  std::string details, why;
  EXPECT_EQ(oauth::BearerLogIn("box@example.com", "@acct", attempt, &details, &why), 0);
  EXPECT_EQ(why, "OAuth invalid_client");
  EXPECT_THAT(sent, testing::ElementsAre("first"));
  // An account that is not defined fails before any attempt.
  sent.clear();
  why.clear();
  EXPECT_EQ(oauth::BearerLogIn("u", "@nobody", attempt, &details, &why), 0);
  EXPECT_EQ(why, "OAuth account nobody not defined");
  EXPECT_THAT(sent, IsEmpty());
}

TEST_F(BearerLoginTest, OnlyAnInvalidTokenIsRenewedAndOnlyOnce) {
  struct Case {
    const char* name;
    const char* secret;
    std::vector<std::string> refusals;  // what each attempt gets; "" logs in
    int result;
    std::vector<std::string> sent;
  };
  const std::string invalid = "{\"status\":\"invalid_token\"}", expired = "{\"status\":\"401\"}";
  const Case kCases[] = {
      {"stored token taken", "@acct", {""}, 1, {"stored-1"}},
      {"invalid token renewed", "@acct", {invalid, ""}, 1, {"stored-1", "fresh-2"}},
      {"401 renewed", "@acct", {expired, ""}, 1, {"stored-1", "fresh-2"}},
      {"one renewal only", "@acct", {invalid, invalid, ""}, 0, {"stored-1", "fresh-2"}},
      {"other refusals not renewed", "@acct", {"{\"status\":\"insufficient_scope\"}", ""}, 0, {"stored-1"}},
      {"a plain refusal is not renewed", "@acct", {"535 5.7.8 no", ""}, 0, {"stored-1"}},
      {"a token as it is cannot be renewed", "static", {invalid, ""}, 0, {"static"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScriptedServer tokens({Answering(TokenAnswer("stored-1", 3600)), Answering(TokenAnswer("fresh-2", 3600))}, {});
    oauth::ForgetTokens(dir_.path() + "store", "acct");
    Define(tokens);
    std::vector<std::string> sent;
    size_t next = 0;
    auto attempt = [&](const oauth::Bearer& bearer, std::string* details) {
      sent.push_back(bearer.token);
      *details = next < c.refusals.size() ? c.refusals[next++] : "";
      return details->empty() ? 1 : 0;
    };
    std::string details, why;
    EXPECT_EQ(oauth::BearerLogIn("box@example.com", c.secret, attempt, &details, &why), c.result);
    EXPECT_EQ(sent, c.sent);
    EXPECT_EQ(why, "");
  }
}

}  // namespace
