// FTP over TLS as a plain scripted server plays it: every failure comes
// before the login, and nothing goes in the clear after the go-ahead.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/ftp_client.h"
#include "net/tls.h"
#include "net/vsocket.h"

namespace {

using namespace ftp_testing;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

class FtpTls : public ::testing::TestWithParam<Delivery> {
 protected:
  // Connects with the TLS word and logs in as ann; Connect's result into
  // *connected.
  int Login(const ScriptedServer& server, const std::string& word, int* connected) {
    std::string host = "127.0.0.1" + word;
    *connected = c_.socket().Connect(&host[0], server.port(), 5);
    return *connected == 0 ? c_.Login() : -99;
  }
  FtpClient c_;
};

TEST_P(FtpTls, AuthTlsRefusedOrFollowedByInjectedReplies) {
  struct Case {
    const char* name;
    std::vector<Step> script;
    const char* reply;  // what GetResp holds afterwards (Whole delivery)
  } cases[] = {
      {"refused", {{S, "220 ready\r\n"}, {C, "AUTH TLS\r\n"}, {S, "530 no TLS here\r\n"}, ExpectClose()},
       "530 no TLS here\r\n"},
      // Replies behind the go-ahead, before any handshake, would be read as
      // the encrypted server's.
      {"injected",
       {{S, "220 ready\r\n"}, {C, "AUTH TLS\r\n"}, {S, "234 go ahead\r\n331 fake\r\n230 fake\r\n"}, Stall(1000),
        Close()},
       "AUTH TLS reply followed by unexpected bytes"},
  };
  for (const Case& k : cases) {
    FtpClient fresh;
    ScriptedServer server(k.script, {GetParam()});
    std::string host = "127.0.0.1:starttls";
    ASSERT_EQ(fresh.socket().Connect(&host[0], server.port(), 5), 0) << k.name;
    EXPECT_EQ(fresh.Login(), 1) << k.name;
    if (GetParam() == Delivery::Whole || std::string(k.name) == "refused") {
      EXPECT_STREQ(fresh.socket().GetResp(), k.reply) << k.name;
    }
    fresh.socket().Close();
    ASSERT_TRUE(server.WaitFinished()) << k.name;
    EXPECT_EQ(server.Received().find("USER"), std::string::npos) << k.name;
    EXPECT_THAT(server.Received(), StartsWith("AUTH TLS\r\n")) << k.name;
  }
}

TEST_P(FtpTls, NothingInTheClearAfterARefusal) {
  // The refusal closes the connection; a host that goes on regardless gets
  // nothing sent, and ReConnect asks for TLS again.
  const std::vector<Step> refusal = {{S, "220 ready\r\n"}, {C, "AUTH TLS\r\n"}, {S, "530 no TLS here\r\n"},
                                     ExpectClose()};
  ScriptedServer server(refusal, {GetParam()});
  int connected = 0;
  EXPECT_EQ(Login(server, ":starttls", &connected), 1);
  EXPECT_EQ(c_.socket().IsConnected(), 0);
  char user[] = "USER ann";
  EXPECT_NE(c_.socket().FtpCommand(user), 2);
  EXPECT_EQ(c_.socket().ReConnect(), 1);
  c_.socket().Close();
  ASSERT_TRUE(server.WaitFinished(2));
  for (int i = 0; i < 2; ++i) EXPECT_EQ(server.Received(i), "AUTH TLS\r\n") << i;
  EXPECT_THAT(server.Failures(), IsEmpty());
}

TEST(FtpTlsWrites, AConnectionThatAskedForTlsTakesNoCommandWithoutIt) {
  // The one check where commands go out: without the TLS session a line
  // goes nowhere and the connection ends, whatever the caller does.
  ScriptedServer server({{S, "220 ready\r\n"}, ExpectClose()});
  VSocket socket;
  std::string host = "127.0.0.1:starttls";
  ASSERT_EQ(socket.Connect(&host[0], server.port(), 5), 0);
  char line[] = "USER ann\r\n";
  EXPECT_EQ(socket.WriteString(line, 10), 10053);
  EXPECT_EQ(socket.IsConnected(), 0);
  ASSERT_TRUE(server.WaitFinished());
  EXPECT_EQ(server.Received(), "");
  // A host that does not fit the stored name is refused before connecting:
  // later connections (data, reconnection) could not check it.
  ScriptedServer none({ExpectClose()});
  std::string longHost = std::string(64, 'h') + ":tls";
  VSocket other;
  EXPECT_EQ(other.Connect(&longHost[0], none.port(), 5), 10053);
  EXPECT_STREQ(other.GetResp(), "TLS handshake failed: host name too long");
  EXPECT_EQ(none.Connections(), 0);
}

TEST_P(FtpTls, TlsOnConnectToAPlainServer) {
  // TLS from the first byte: a greeting in the clear ends the handshake,
  // Connect closes the socket and says why.
  ScriptedServer server({{S, "220 ready\r\n"}, HearBytes(3), Stall(500), Close()}, {GetParam()});
  int connected = 0;
  Login(server, ":tls", &connected);
  EXPECT_EQ(connected, 10053);
  EXPECT_THAT(c_.socket().GetResp(), StartsWith("TLS handshake failed:"));
  EXPECT_EQ(c_.socket().IsConnected(), 0);
  ASSERT_TRUE(server.WaitFinished());
  EXPECT_EQ(server.Received().substr(0, 2), std::string("\x16\x03"));  // a TLS handshake record
}

INSTANTIATE_TEST_SUITE_P(Deliveries, FtpTls, BothDeliveries(), DeliveryName);

TEST(TlsWord, HostTexts) {
  struct Case {
    const char* text;
    net::TlsWord word;
    const char* bare;
  } cases[] = {
      {"ftp.example.org", net::TlsWord::kNone, "ftp.example.org"},
      {"ftp.example.org:tls", net::TlsWord::kTls, "ftp.example.org"},
      {"ftp.example.org:STARTTLS", net::TlsWord::kStartTls, "ftp.example.org"},
      {"ftp.example.org:ssl", net::TlsWord::kNone, "ftp.example.org:ssl"},
      {"10.0.0.1:tls", net::TlsWord::kTls, "10.0.0.1"},
  };
  for (const Case& c : cases) {
    std::string bare;
    EXPECT_EQ(net::SplitTlsWord(c.text, &bare), c.word) << c.text;
    EXPECT_EQ(bare, c.bare) << c.text;
  }
}

}  // namespace
