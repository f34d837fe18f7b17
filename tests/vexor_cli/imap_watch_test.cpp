// vexor imap ... watch against a scripted server: IDLE is told the count
// the server gave, not the listing's, so a server whose EXISTS differs from
// its SEARCH still gets a real wait instead of a login again at once.
#include <string>
#include <vector>

#include "platform/platform.h"
#include "receive/imap_script.h"
#include "support/test_support.h"

namespace {

using namespace imap_script;
using testing_support::ReadWholeFile;
using testing_support::TempDir;

// EXAMINE answered with exists messages, then the UID SEARCH with these.
std::vector<Step> Examine(int exists, const std::vector<int>& uids) {
  std::string found = "* SEARCH";
  for (int uid : uids) found += " " + std::to_string(uid);
  return {{C, "A2 EXAMINE \"INBOX\"\r\n"},
          {S, "* " + std::to_string(exists) + " EXISTS\r\n* OK [UIDVALIDITY 7] ok\r\nA2 OK [READ-ONLY] done\r\n"},
          {C, "A3 UID SEARCH ALL\r\n"},
          {S, found + "\r\nA3 OK done\r\n"}};
}

TEST(ImapWatch, IdleKnowsTheServersCountNotTheListings) {
  const std::string message = "Subject: new\r\n\r\nhello\r\n";
  const std::vector<Step> listing = Join({ImapLogin(), Examine(3, {10, 12}), Logout(4)});
  const std::vector<std::vector<Step>> scripts = {
      listing,
      // The listing's two against the server's three: IDLE 2 ends at once.
      Join({ImapLogin("IMAP4rev1 IDLE"), Examine(3, {10, 12}), Logout(4)}),
      // Nothing new: after a pause, IDLE with the server's own count waits.
      listing,
      Join({ImapLogin("IMAP4rev1 IDLE"), Examine(3, {10, 12}),
            {{C, "A4 IDLE\r\n"}, {S, "+ idling\r\n"}, Pause(200), {S, "* 4 EXISTS\r\n"}, {C, "DONE\r\n"},
             {S, "A4 OK done\r\n"}},
            Logout(5)}),
      Join({ImapLogin(), Examine(4, {10, 12, 15}), Logout(4)}),
      Join({ImapLogin(), Examine(4, {10, 12, 15}), FetchBody(4, 3, 15, message), Logout(5)}),
  };
  ScriptedServer server(scripts, Options{});
  TempDir dir;
  const std::string target = "127.0.0.1:" + std::to_string(server.port()) + ":5";
  ASSERT_TRUE(platform::SetEnvironment("VEXOR_IMAP_PASSWORD", "p"));
  const char* args[] = {"imap", target.c_str(), "--user", "u", "--folder", dir.path().c_str(),
                        "watch", "--stop-after", "1", nullptr};
  const std::string vexor = testing_support::HelperProgram("vexor");
  EXPECT_EQ(platform::RunProgram(vexor.c_str(), args, true), 0) << vexor;
  platform::SetEnvironment("VEXOR_IMAP_PASSWORD", nullptr);
  server.WaitFinished(static_cast<int>(scripts.size()));
  EXPECT_THAT(server.Failures(), ::testing::IsEmpty());
  EXPECT_EQ(server.Connections(), static_cast<int>(scripts.size()));
  ASSERT_EQ(FilesIn(dir.path()).size(), 1u);
  EXPECT_EQ(ReadWholeFile(dir.File(FilesIn(dir.path())[0])), message);
}

}  // namespace
