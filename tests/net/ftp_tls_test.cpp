// FTP over TLS as a plain scripted server plays it: every failure comes
// before the login, and nothing goes in the clear after the go-ahead.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/ftp_client.h"
#include "net/tls.h"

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
