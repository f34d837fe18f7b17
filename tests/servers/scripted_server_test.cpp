// The scripted server itself, driven by plain blocking sockets, so protocol
// tests can trust what it records and reports.
#include "servers/scripted_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/net.h"
#include "platform/platform.h"

namespace {

using namespace testing_servers;

std::string ReadAll(platform::SocketHandle s) {
  std::string bytes;
  char buffer[4096];
  while (platform::WaitReadable(s, 5000) == 1) {
    long n = platform::ReceiveBytes(s, buffer, sizeof buffer, false);
    if (n <= 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  return bytes;
}

void SendAll(platform::SocketHandle s, const std::string& bytes) {
  ASSERT_EQ(platform::SendBytes(s, bytes.data(), static_cast<long>(bytes.size())),
            static_cast<long>(bytes.size()));
}

class ScriptedServerTest : public ::testing::TestWithParam<Delivery> {};

TEST_P(ScriptedServerTest, PlaysTableAndRecordsClient) {
  const std::vector<Step> script = {
      {S, "220 ready\r\n"}, {C, "HELO me\r\n"}, {S, "250 hi\r\n"},
      {L, "MAIL FROM:<[a-z]+@example\\.com>"}, {S, "250 ok\r\n"}, Close()};
  ScriptedServer server(script, {GetParam()});
  platform::SocketHandle s = platform::ConnectBlocking(server.host(), server.port());
  ASSERT_NE(s, platform::kInvalidSocket);
  SendAll(s, "HELO me\r\nMAIL FROM:<ann@example.com>\r\n");
  EXPECT_EQ(ReadAll(s), "220 ready\r\n250 hi\r\n250 ok\r\n");
  platform::CloseSocket(s);
  ASSERT_TRUE(server.WaitFinished());
  EXPECT_EQ(server.Received(), "HELO me\r\nMAIL FROM:<ann@example.com>\r\n");
  EXPECT_EQ(ClientText(script), "HELO me\r\n");
  EXPECT_THAT(server.Failures(), ::testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Deliveries, ScriptedServerTest, BothDeliveries(), DeliveryName);

TEST(ScriptedServer, ReportsWrongLineAndHangsUp) {
  ScriptedServer server({{S, "+OK\r\n"}, {C, "USER ann\r\n"}, {S, "+OK never sent\r\n"}});
  platform::SocketHandle s = platform::ConnectBlocking(server.host(), server.port());
  ASSERT_NE(s, platform::kInvalidSocket);
  SendAll(s, "USER bob\r\n");
  EXPECT_EQ(ReadAll(s), "+OK\r\n");
  platform::CloseSocket(s);
  ASSERT_TRUE(server.WaitFinished());
  EXPECT_THAT(server.Failures(),
              ::testing::ElementsAre("connection 0, step 2: expected \"USER ann\\r\\n\", got "
                                     "\"USER bob\\r\\n\""));
}

TEST(ScriptedServer, ManyConnectionsEachWithItsScript) {
  ScriptedServer server(std::vector<std::vector<Step>>{{{S, "first\r\n"}, Close()},
                                                       {{S, "later\r\n"}, Close()}},
                        Options{});
  std::vector<platform::SocketHandle> clients;
  for (int i = 0; i < 3; ++i) {
    clients.push_back(platform::ConnectBlocking(server.host(), server.port()));
    ASSERT_NE(clients.back(), platform::kInvalidSocket);
  }
  std::vector<std::string> got;
  for (auto s : clients) {
    got.push_back(ReadAll(s));
    platform::CloseSocket(s);
  }
  ASSERT_TRUE(server.WaitFinished(3));
  EXPECT_EQ(server.Connections(), 3);
  // Connections are numbered in accept order, which is connect order here.
  EXPECT_THAT(got, ::testing::ElementsAre("first\r\n", "later\r\n", "later\r\n"));
}

TEST(ScriptedServer, BodyUntilTerminatorAndCountedBytes) {
  ScriptedServer server({HearUntil("\r\n.\r\n"), {S, "250 queued\r\n"}, HearBytes(4),
                         {S, "done\r\n"}, ExpectClose()});
  platform::SocketHandle s = platform::ConnectBlocking(server.host(), server.port());
  ASSERT_NE(s, platform::kInvalidSocket);
  SendAll(s, "line 1\r\nline 2\r\n.\r\n");
  char buffer[64];
  ASSERT_EQ(platform::WaitReadable(s, 5000), 1);
  long n = platform::ReceiveBytes(s, buffer, sizeof buffer, false);
  EXPECT_EQ(std::string(buffer, static_cast<size_t>(n)), "250 queued\r\n");
  SendAll(s, "abcd");
  ASSERT_EQ(platform::WaitReadable(s, 5000), 1);
  n = platform::ReceiveBytes(s, buffer, sizeof buffer, false);
  EXPECT_EQ(std::string(buffer, static_cast<size_t>(n)), "done\r\n");
  platform::CloseSocket(s);
  ASSERT_TRUE(server.WaitFinished());
  EXPECT_THAT(server.Failures(), ::testing::IsEmpty());
  EXPECT_EQ(server.Received(), "line 1\r\nline 2\r\n.\r\nabcd");
}

std::string PortLine(int port) {
  char line[64];
  std::snprintf(line, sizeof line, "PORT 127,0,0,1,%d,%d\r\n", port / 256, port % 256);
  return line;
}

TEST(ScriptedServer, DataConnectionsToTheAnnouncedPort) {
  ScriptedServer server({HearLike("PORT [0-9,]+"), SendData("file bytes"), {S, "226 sent\r\n"},
                         HearLike("PORT [0-9,]+"), ReceiveData(), {S, "226 stored\r\n"}, Close()});
  platform::SocketHandle control = platform::ConnectBlocking(server.host(), server.port());
  ASSERT_NE(control, platform::kInvalidSocket);

  int port = 0;
  platform::SocketHandle listener = platform::ListenLoopback(&port, 1);
  SendAll(control, PortLine(port));
  platform::SocketHandle data = platform::AcceptSocket(listener, 5000);
  ASSERT_NE(data, platform::kInvalidSocket);
  EXPECT_EQ(ReadAll(data), "file bytes");
  platform::CloseSocket(data);
  platform::CloseSocket(listener);

  port = 0;
  listener = platform::ListenLoopback(&port, 1);
  SendAll(control, PortLine(port));
  data = platform::AcceptSocket(listener, 5000);
  ASSERT_NE(data, platform::kInvalidSocket);
  SendAll(data, "upload");
  platform::ShutdownSocket(data, 1);
  EXPECT_EQ(ReadAll(control), "226 sent\r\n226 stored\r\n");
  platform::CloseSocket(data);
  platform::CloseSocket(listener);
  platform::CloseSocket(control);
  ASSERT_TRUE(server.WaitFinished());
  EXPECT_EQ(server.ReceivedData(), "upload");
  EXPECT_THAT(server.Failures(), ::testing::IsEmpty());
}

TEST(ScriptedServer, StopEndsASendTheClientNeverTakes) {
  ScriptedServer server({{S, std::string(64 * 1024 * 1024, 'x')}});
  platform::SocketHandle s = platform::ConnectBlocking(server.host(), server.port());
  ASSERT_NE(s, platform::kInvalidSocket);
  platform::SleepMs(300);  // the server is stuck in its send by now
  server.Stop();           // returns: the send was ended
  EXPECT_EQ(server.Connections(), 1);
  platform::CloseSocket(s);
}

TEST(ScriptedServer, RefuseListensNowhere) {
  Options refuse;
  refuse.refuse = true;
  ScriptedServer server({{S, "never\r\n"}}, refuse);
  EXPECT_EQ(platform::ConnectBlocking(server.host(), server.port()), platform::kInvalidSocket);
  EXPECT_EQ(platform::LastNetError(), platform::kErrConnectionRefused);
}

}  // namespace
