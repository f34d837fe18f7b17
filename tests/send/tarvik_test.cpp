// The background sender program as SendMailEx starts it: "/d" and a
// hand-off file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "foundation/text_files.h"
#include "foundation/vcstr.h"
#include "platform/platform.h"
#include "send/handoff.h"
#include "servers/scripted_server.h"
#include "support/test_support.h"

namespace {

using testing_support::ReadWholeFile;
using testing_support::TempDir;
using testing_support::WriteWholeFile;
using namespace testing_servers;

std::string Sender() {
  char folder[1024];
  if (!platform::ModuleFolder(folder, sizeof folder)) return "";
  return std::string(folder) + BackgroundSenderName();
}

std::string WriteHandoff(const TempDir& dir, const std::string& log, const std::string& server,
                         const char* from) {
  VCStr content;
  BuildHandoff(log.c_str(), server.c_str(), "a@x", from, "hello", "", "body\r\n", content);
  std::string path = dir.File("handoff.txt");
  WriteWholeFile(path, std::string(content.GetBuffer(), static_cast<size_t>(content.GetLength())));
  return path;
}

TEST(Tarvik, SendsLogsAndDeletesTheHandoff) {
  const std::vector<Step> script = {
      Say("220 ready\r\n"), HearLike("EHLO .*"), Say("250-hi\r\n250 AUTH LOGIN\r\n"),
      Hear("AUTH LOGIN\r\n"), Say("334 VXNlcm5hbWU6\r\n"), Hear("dXNlcg==\r\n"),
      Say("334 UGFzc3dvcmQ6\r\n"), Hear("c2VjcmV0\r\n"), Say("235 ok\r\n"),
      HearLike("MAIL FROM: .*"), Say("250 ok\r\n"), HearLike("RCPT TO: .*a@x.*"), Say("250 ok\r\n"),
      Hear("DATA\r\n"), Say("354 go\r\n"), HearUntil("\r\n.\r\n"), Say("250 queued\r\n"),
      Hear("QUIT\r\n"), Close()};
  ScriptedServer server(script);
  TempDir dir;
  std::string log = dir.File("log.txt");
  std::string handoff = WriteHandoff(dir, log, "127.0.0.1:" + std::to_string(server.port()),
                                     "me@x\tuser:secret\tlogin");
  const char* args[] = {"/d", handoff.c_str(), nullptr};
  EXPECT_EQ(platform::RunProgram(Sender().c_str(), args, true), 0);
  EXPECT_TRUE(server.WaitFinished());
  EXPECT_THAT(server.Failures(), testing::IsEmpty());
  EXPECT_EQ(GetPathKind(handoff.c_str()), -1) << "the hand-off file holds the login";
  std::string text = ReadWholeFile(log);
  EXPECT_NE(text.find("end   127.0.0.1:"), std::string::npos) << text;
  EXPECT_NE(text.find(" hello me@x"), std::string::npos) << text;
  EXPECT_EQ(text.find("secret"), std::string::npos) << text;
}

TEST(Tarvik, LogsAFailureAndKeepsTheFileWithoutSlashD) {
  TempDir dir;
  std::string log = dir.File("log.txt");
  std::string handoff =
      WriteHandoff(dir, log, "127.0.0.1:" + std::to_string(ScriptedServer::UnusedPort()) + ":5",
                   "me@x\tuser:secret");
  const char* args[] = {handoff.c_str(), nullptr};
  EXPECT_EQ(platform::RunProgram(Sender().c_str(), args, true), 1);
  EXPECT_EQ(GetPathKind(handoff.c_str()), 1);
  std::string text = ReadWholeFile(log);
  EXPECT_NE(text.find("failed "), std::string::npos) << text;
  EXPECT_EQ(text.find("secret"), std::string::npos) << text;
}

TEST(Tarvik, RefusesAHandoffItCannotRead) {
  TempDir dir;
  ASSERT_TRUE(WriteWholeFile(dir.File("short.txt"), "only\none line end short"));
  std::string path = dir.File("short.txt");
  const char* args[] = {"/d", path.c_str(), nullptr};
  EXPECT_EQ(platform::RunProgram(Sender().c_str(), args, true), 3);
  EXPECT_EQ(GetPathKind(path.c_str()), -1);
}

}  // namespace
