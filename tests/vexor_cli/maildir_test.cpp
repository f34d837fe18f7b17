// vexor pop3 SAVD and SAVEALLD with --maildir against the scripted server:
// the deleting commands delete a message only once it lies in new/.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/text_files.h"
#include "platform/platform.h"
#include "receive/pop3_script.h"
#include "support/test_support.h"

#if !defined(_WIN32)
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using namespace pop3_script;
using testing_support::ReadWholeFile;
using testing_support::TempDir;

std::string VexorProgram() {
  char folder[1024];
  if (!platform::ModuleFolder(folder, sizeof folder)) return "";
#if defined(_WIN32)
  return std::string(folder) + "vexor.exe";
#else
  return std::string(folder) + "vexor";
#endif
}

std::vector<std::string> VexorArgs(const ScriptedServer& server, const std::string& command, const std::string& md) {
  std::vector<std::string> args = {"pop3", server.hostText() + ":" + std::to_string(server.port()) + ":5", "--user",
                                   "u"};
  size_t from = 0;
  for (size_t blank; (blank = command.find(' ', from)) != std::string::npos; from = blank + 1) {
    args.push_back(command.substr(from, blank - from));
  }
  args.push_back(command.substr(from));
  args.push_back("--maildir");
  args.push_back(md);
  return args;
}

// The saving connection: each message's unique id, then the message; no
// DELE.
std::vector<Step> SaveConnection() {
  return Join({Login(), Uidl(1, "id1"), Retr(1, "one"), Uidl(2, "id2"), Retr(2, "two"), Quit()});
}
// A DELU connection: the listing walked to the id, its DELE; left: the
// ids still on the server, in order.
std::vector<Step> DeleteConnection(const std::vector<std::string>& left, int which) {
  std::vector<Step> steps = Join({Login(), Stat(static_cast<int>(left.size()), 10)});
  for (size_t i = 0; i < left.size(); ++i) steps = Join({steps, Uidl(static_cast<int>(i + 1), left[i])});
  return Join({steps, Ask("DELE " + std::to_string(which), "+OK\r\n"), Quit()});
}

std::vector<std::string> NewMail(const std::string& md) {
  std::vector<std::string> bodies;
  for (const std::string& name : FilesIn(md + "new/")) bodies.push_back(ReadWholeFile(md + "new/" + name));
  std::sort(bodies.begin(), bodies.end());
  return bodies;
}

class MaildirDelivery : public ::testing::Test {
 protected:
  void SetUp() override { platform::SetEnvironment("VEXOR_POP3_PASSWORD", "p"); }
  void TearDown() override { platform::SetEnvironment("VEXOR_POP3_PASSWORD", nullptr); }
};

// The library deleted (DELE, then QUIT) before vexor moved the files into
// new/: a process killed in between left the mail in tmp/ alone. Now the
// save deletes nothing, and each message is deleted by its unique id after
// its delivery.
TEST_F(MaildirDelivery, DeletesByUniqueIdAfterDelivery) {
  for (const char* command : {"SAVD 1-2", "SAVEALLD"}) {
    SCOPED_TRACE(command);
    const bool all = std::string(command) == "SAVEALLD";
    std::vector<std::vector<Step>> scripts;
    std::vector<Step> save = SaveConnection();
    const std::vector<Step> stat = Stat(2, 10);
    if (all) save.insert(save.begin() + Login().size(), stat.begin(), stat.end());
    scripts.push_back(save);
    scripts.push_back(DeleteConnection({"id1", "id2"}, 1));
    scripts.push_back(DeleteConnection({"id2"}, 1));
    ScriptedServer server(scripts, Options{});
    TempDir dir;
    const std::string md = dir.File("md") + (dir.path().back() == '/' ? "/" : "\\");
    std::vector<std::string> args = VexorArgs(server, command, dir.File("md"));
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    EXPECT_EQ(platform::RunProgram(VexorProgram().c_str(), argv.data(), true), 0);
    ASSERT_TRUE(server.WaitFinished(3));
    EXPECT_THAT(server.Failures(), ::testing::IsEmpty());
    EXPECT_EQ(server.Received(0).find("DELE"), std::string::npos);
    EXPECT_THAT(NewMail(md), ::testing::ElementsAre("one\r\n", "two\r\n"));
    EXPECT_THAT(FilesIn(md + "tmp/"), ::testing::IsEmpty());
  }
}

#if !defined(_WIN32)
// POSIX: killed at each QUIT in turn, every message is still on the server
// (no DELE went out before a QUIT) or in new/; and new/ holds messages for
// their owner alone.
TEST_F(MaildirDelivery, KilledAtAnyQuitLosesNoMessage) {
  for (int killedAt = 0; killedAt < 3; ++killedAt) {
    SCOPED_TRACE("killed at the QUIT of connection " + std::to_string(killedAt));
    std::vector<std::vector<Step>> scripts = {SaveConnection(), DeleteConnection({"id1", "id2"}, 1),
                                              DeleteConnection({"id2"}, 1)};
    // The killed connection stops at its QUIT, as the process dies there.
    scripts[killedAt].erase(scripts[killedAt].end() - 2, scripts[killedAt].end());
    scripts[killedAt].push_back(Stall(-1));
    ScriptedServer server(scripts, Options{});
    TempDir dir;
    std::vector<std::string> args = VexorArgs(server, "SAVD 1-2", dir.File("md"));
    const std::string program = VexorProgram();
    const pid_t child = ::fork();
    if (child == 0) {
      std::vector<char*> argv = {const_cast<char*>(program.c_str())};
      for (std::string& a : args) argv.push_back(&a[0]);
      argv.push_back(nullptr);
      ::execv(program.c_str(), argv.data());
      ::_exit(127);
    }
    ASSERT_GT(child, 0);
    for (int waited = 0; server.Received(killedAt).find("QUIT\r\n") == std::string::npos && waited < 1000; ++waited) {
      platform::SleepMs(10);
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    server.Stop();
    const std::string md = dir.File("md/");
    std::vector<std::string> mail = NewMail(md);
    // Message k went when a finished connection (one before the killed
    // one) sent DELE for it: the DELU connections delete id1, then id2.
    for (int k = 1; k <= 2; ++k) {
      const bool deleted = killedAt > k;
      const std::string body = k == 1 ? "one\r\n" : "two\r\n";
      const bool delivered = std::find(mail.begin(), mail.end(), body) != mail.end();
      EXPECT_TRUE(!deleted || delivered) << "message " << k << " is neither on the server nor in new/";
    }
    EXPECT_EQ(server.Received(0).find("DELE"), std::string::npos);
    for (const std::string& name : FilesIn(md + "new/")) {
      struct stat st;
      ASSERT_EQ(::stat((md + "new/" + name).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    }
  }
}
#endif

}  // namespace
