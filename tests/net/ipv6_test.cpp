// IPv6 against scripted servers on ::1: literal hosts bare and in
// brackets, the server texts of SMTP, POP3 and IMAP, and FTP's data
// connections by EPSV and EPRT. Each test is skipped where the machine
// has no IPv6 loopback.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/ftp_client.h"
#include "receive/imap_script.h"
#include "send/send_request.h"

namespace {

using namespace ftp_testing;
using ::testing::Contains;
using ::testing::IsEmpty;

#define SKIP_WITHOUT_IPV6()                                                           \
  if (!ScriptedServer::Ipv6Loopback()) GTEST_SKIP() << "this machine has no ::1 to listen on"

Options OnIpv6() {
  Options options;
  options.ipv6 = true;
  return options;
}

TEST(Ipv6Connect, LiteralHostsBareInBracketsAndWithTheirTlsWord) {
  SKIP_WITHOUT_IPV6();
  const char* const hosts[] = {"::1", "[::1]", "0:0:0:0:0:0:0:1", "[0::1]"};
  for (const char* host : hosts) {
    ScriptedServer server({{S, "hello\r\n"}, {C, "bye\r\n"}, Close()}, OnIpv6());
    VSocket s;
    std::string text = host;
    ASSERT_EQ(s.Connect(&text[0], server.port(), 5), 0) << host;
    // The IPv4 field holds the port and the family; the address is kept
    // beside the object.
    EXPECT_EQ(s.address.family, platform::kSystemIpv6Family) << host;
    EXPECT_EQ(s.address.port, platform::HostToNetShort(static_cast<uint16_t>(server.port()))) << host;
    EXPECT_EQ(s.address.address, 0u) << host;
    char line[64];
    ASSERT_EQ(s.ReadString(line, sizeof line), 0) << host;
    EXPECT_STREQ(line, "hello");
    char bye[] = "bye\r\n";
    EXPECT_EQ(s.WriteString(bye, 5), 0);
    s.Close();
    ASSERT_TRUE(server.WaitFinished()) << host;
    EXPECT_THAT(server.Failures(), IsEmpty()) << host;
  }
  // The TLS word comes off before the host is read; the name kept for the
  // certificate check is the bare literal.
  for (const char* host : {"[::1]:starttls", "::1:starttls"}) {
    ScriptedServer server({{S, "220 hello\r\n"}, ExpectClose()}, OnIpv6());
    VSocket s;
    std::string text = host;
    ASSERT_EQ(s.Connect(&text[0], server.port(), 5), 0) << host;
    EXPECT_STREQ(s.hostName, "::1") << host;
    s.Close();
    ASSERT_TRUE(server.WaitFinished()) << host;
  }
  // Nothing listening on a port of ::1: refused, as for IPv4.
  int port = 0;
  platform::SocketHandle probe = platform::ListenLoopback(&port, 1, platform::kFamilyIpv6);
  ASSERT_NE(probe, platform::kInvalidSocket);
  platform::CloseSocket(probe);
  VSocket s;
  char text[] = "[::1]";
  EXPECT_EQ(s.Connect(text, port, 5), platform::kErrConnectionRefused);
  // The any address is no peer, in either family.
  VSocket any;
  char none[] = "[::]";
  EXPECT_EQ(any.Connect(none, port, 5), platform::kErrAddressNotAvailable);
}

TEST(Ipv6Connect, IPv4AfterAnIpv6ConnectionFillsTheFieldAsBefore) {
  SKIP_WITHOUT_IPV6();
  ScriptedServer six({{S, "six\r\n"}, Close()}, OnIpv6());
  ScriptedServer four({{S, "four\r\n"}, Close()});
  {
    VSocket s;
    char v6[] = "::1";
    ASSERT_EQ(s.Connect(v6, six.port(), 5), 0);
    s.Close();
    char v4[] = "127.0.0.1";
    ASSERT_EQ(s.Connect(v4, four.port(), 5), 0);
    EXPECT_EQ(s.address.family, 2);
    EXPECT_EQ(s.address.address, platform::ParseDottedAddress("127.0.0.1"));
    char line[64];
    ASSERT_EQ(s.ReadString(line, sizeof line), 0);
    EXPECT_STREQ(line, "four");
  }
  // An IPv6 attempt that failed leaves an IPv6 socket behind; an IPv4
  // Connect without Close between gets a socket of its own.
  ScriptedServer again({{S, "again\r\n"}, Close()});
  int closed = 0;
  platform::SocketHandle probe = platform::ListenLoopback(&closed, 1, platform::kFamilyIpv6);
  ASSERT_NE(probe, platform::kInvalidSocket);
  platform::CloseSocket(probe);
  VSocket s;
  char v6[] = "[::1]";
  ASSERT_EQ(s.Connect(v6, closed, 5), platform::kErrConnectionRefused);
  char v4[] = "127.0.0.1";
  ASSERT_EQ(s.Connect(v4, again.port(), 5), 0);
  char line[64];
  ASSERT_EQ(s.ReadString(line, sizeof line), 0);
  EXPECT_STREQ(line, "again");
}

// localhost names ::1 beside 127.0.0.1 on many machines, often first: a
// server on one of them is reached whichever the resolver puts first.
TEST(Ipv6Connect, NameReachesTheFamilyThatListens) {
  SKIP_WITHOUT_IPV6();
  ScriptedServer four({{S, "four\r\n"}, Close()});
  VSocket s;
  char name[] = "localhost";
  ASSERT_EQ(s.Connect(name, four.port(), 5), 0);
  char line[64];
  ASSERT_EQ(s.ReadString(line, sizeof line), 0);
  EXPECT_STREQ(line, "four");
  EXPECT_EQ(s.address.address, platform::ParseDottedAddress("127.0.0.1"));
}

TEST(Ipv6Mail, SmtpPop3AndImapTakeBracketedServerTexts) {
  SKIP_WITHOUT_IPV6();
  // SMTP, with the local name looked up from the IPv6 address (or the
  // fallback name where it has none).
  const std::vector<Step> smtp = {
      {S, "220 ready\r\n"}, {L, "EHLO [^ ]+"}, {S, "250 hello\r\n"}, {C, "MAIL FROM: <f@x>\r\n"}, {S, "250 ok\r\n"},
      {C, "RCPT TO: <a@x>\r\n"}, {S, "250 ok\r\n"}, {C, "DATA\r\n"}, {S, "354 go ahead\r\n"}, HearUntil("\r\n.\r\n"),
      {S, "250 queued\r\n"}, ExpectClose()};
  ScriptedServer server(smtp, OnIpv6());
  const std::string target = "[::1]:" + std::to_string(server.port()) + ":20";
  char error[kSendErrorSize] = "";
  {
    VSocket socket;
    EXPECT_EQ(RunSendRequest(target.c_str(), "a@x", "f@x", "s", "Hi", nullptr, error, &socket), 1) << error;
  }
  ASSERT_TRUE(server.WaitFinished());
  EXPECT_THAT(server.Failures(), IsEmpty()) << server.Received();

  using namespace imap_script;
  pop3_script::Call pop3;
  pop3.ipv6 = true;
  Outcome o = pop3_script::RunPop3(Join({pop3_script::Login(), pop3_script::Stat(2, 900), pop3_script::Quit()}),
                                   Delivery::Whole, pop3);
  EXPECT_EQ(o.error, "");
  EXPECT_THAT(o.items, ::testing::ElementsAre("2 900"));
  EXPECT_FOLLOWED(o);

  const std::vector<std::pair<int, int>> box = {{10, 100}, {12, 200}};
  ImapCall imap;
  imap.ipv6 = true;
  o = RunImap(Join({ImapLogin(), Select(box), Sizes(4, box), Logout(5)}), Delivery::Whole, imap);
  EXPECT_EQ(o.error, "");
  EXPECT_THAT(o.items, ::testing::ElementsAre("2 300"));
  EXPECT_FOLLOWED(o);
}

// "229 Entering Extended Passive Mode (|||port|)".
std::string EpsvReply(int port) { return "229 Entering Extended Passive Mode (|||" + std::to_string(port) + "|)\r\n"; }

TEST(Ipv6Ftp, PassiveTransfersUseEpsv) {
  SKIP_WITHOUT_IPV6();
  const std::string bytes = TestBytes(200 * 1024 + 3);
  ScriptedServer down({{S, bytes}, Close()}, OnIpv6());
  ScriptedServer up({HearBytes(bytes.size()), ExpectClose()}, OnIpv6());
  const std::vector<Step> script = Join(
      Join(LoginSteps(), {{C, "TYPE I\r\n"}, {S, "200 binary\r\n"}, {C, "EPSV\r\n"}, {S, EpsvReply(down.port())},
                          {C, "RETR data.bin\r\n"}, {S, "150 here\r\n"}, {S, "226 done\r\n"}, {C, "EPSV\r\n"},
                          {S, EpsvReply(up.port())}, {C, "STOR copy.bin\r\n"}, {S, "150 send\r\n"},
                          {S, "226 stored\r\n"}}),
      QuitSteps());
  ScriptedServer server(script, OnIpv6());
  FtpClient c;
  ASSERT_EQ(c.Connect(server), 0);
  ASSERT_EQ(c.Login(), 0);
  ASSERT_EQ(c.Command("PASV"), 2);
  const std::string local = c.dir().File("data.bin");
  EXPECT_EQ(c.Retrieve("RETR data.bin", local, 'I'), 2);
  EXPECT_TRUE(testing_support::ReadWholeFile(local) == bytes);
  EXPECT_EQ(c.Send("STOR copy.bin", local, 'I'), 2);
  c.socket().FtpClose();
  ASSERT_TRUE(server.WaitFinished());
  ASSERT_TRUE(up.WaitFinished());
  EXPECT_EQ(server.Received(), ClientText(script));
  EXPECT_TRUE(up.Received() == bytes);
  EXPECT_THAT(server.Failures(), IsEmpty());
  EXPECT_THAT(c.LogTexts(), Contains("EPSV"));

  // A reply that is no EPSV reply gives no data connection.
  ScriptedServer odd(Join(Join(LoginSteps(), {{C, "TYPE I\r\n"}, {S, "200 binary\r\n"}, {C, "EPSV\r\n"},
                                               {S, "229 (|||0|)\r\n"}}),
                          QuitSteps()),
                     OnIpv6());
  FtpClient d;
  ASSERT_EQ(d.Connect(odd), 0);
  ASSERT_EQ(d.Login(), 0);
  ASSERT_EQ(d.Command("PASV"), 2);
  EXPECT_EQ(d.Retrieve("RETR f", d.dir().File("f"), 'I'), 0);
  d.socket().FtpClose();
  ASSERT_TRUE(odd.WaitFinished());
  EXPECT_THAT(odd.Failures(), IsEmpty());
}

TEST(Ipv6Ftp, ActiveTransfersUseEprt) {
  SKIP_WITHOUT_IPV6();
  const char kEprt[] = "EPRT \\|2\\|::1\\|[0-9]+\\|";
  const std::vector<Step> script = Join(
      Join(LoginSteps(), {{L, kEprt}, {S, "200 ok\r\n"}, {C, "RETR a.txt\r\n"}, {S, "150 connecting\r\n"},
                          SendData("from the server\r\n"), {S, "226 done\r\n"}, {L, kEprt}, {S, "200 ok\r\n"},
                          {C, "STOR b.txt\r\n"}, {S, "150 go\r\n"}, ReceiveData(), {S, "226 stored\r\n"}}),
      QuitSteps());
  ScriptedServer server(script, OnIpv6());
  FtpClient c;
  ASSERT_EQ(c.Connect(server), 0);
  ASSERT_EQ(c.Login(), 0);
  const std::string local = c.dir().File("a.txt");
  EXPECT_EQ(c.Retrieve("RETR a.txt", local, 'A'), 2);
  EXPECT_EQ(testing_support::ReadWholeFile(local), "from the server\r\n");
  EXPECT_EQ(c.Send("STOR b.txt", local, 'A'), 2);
  c.socket().FtpClose();
  ASSERT_TRUE(server.WaitFinished());
  EXPECT_EQ(server.ReceivedData(), "from the server\r\n");
  EXPECT_THAT(server.Failures(), IsEmpty());
}

}  // namespace
