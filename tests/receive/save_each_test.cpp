// Saving through VPOP3Each and VIMAPEach: more than an array holds in one
// login, deletion of only what was saved, and a stop from the function.
#include <algorithm>
#include <string>
#include <vector>

#include "receive/imap_script.h"
#include "receive/mailbox.h"
#include "receive/pop3_entry.h"
#include "support/test_support.h"

namespace {

using namespace imap_script;
using testing_support::ReadWholeFile;
using testing_support::TempDir;

constexpr int kMany = 300;  // past the 255 an array call stops at

// Builds the server's side of a run of downloads, in ascending order. Message i has the body "m"
// plus its number, so a test can tell from a saved file which message it holds.
std::vector<Step> Retrs(int first, int last) {
  std::vector<Step> steps;
  for (int i = first; i <= last; ++i) {
    auto retr = Retr(i, "m" + std::to_string(i));
    steps.insert(steps.end(), retr.begin(), retr.end());
  }
  return steps;
}

// Puts only the login in front of the work. The caller's steps must therefore bring the ending
// themselves, either QUIT or an expected close. With stopAfter left at 0 the function does not
// stop the call.
Outcome RunPop3Each(const std::vector<Step>& work, const std::string& command, const std::string& folder,
                    size_t stopAfter = 0) {
  Call call;
  call.command = command;
  call.folder = folder.c_str();
  return RunEach(Join({Login(), work}), Delivery::Whole, call, VPOP3Each, stopAfter);
}

TEST(Pop3Each, EveryMessageInOneLogin) {
  struct Case {
    const char* command;
    std::vector<Step> before, after;
  };
  std::vector<Step> deletes;
  for (int i = 1; i <= kMany; ++i) {
    auto dele = Ask("DELE " + std::to_string(i), "+OK\r\n");
    deletes.insert(deletes.end(), dele.begin(), dele.end());
  }
  // SAVEALL and SAVEALLD must ask STAT first, since only its count tells them how far to go. SAVD
  // names its range, so its script has no STAT. The D forms differ from SAVEALL by the deletions
  // at the end.
  const std::vector<Case> cases = {
      {"SAVEALL", Join({Stat(kMany, 3000), NoCapa()}), {}},
      {"SAVEALLD", Join({Stat(kMany, 3000), NoCapa()}), deletes},
      {"SAVD 1-300", NoCapa(), deletes},
  };
  for (const Case& c : cases) {
    TempDir dir;
    // The order is part of the check: the DELE steps come only after all 300 downloads. A call
    // that deleted each message right after saving it would leave the script at message 1.
    Outcome o = RunPop3Each(Join({c.before, Retrs(1, kMany), c.after, Quit()}), c.command, dir.path());
    ASSERT_EQ(o.count, kMany) << c.command << ": " << o.error;
    EXPECT_EQ(o.connections, 1) << c.command;
    EXPECT_EQ(FilesIn(dir.path()).size(), static_cast<size_t>(kMany)) << c.command;
    EXPECT_EQ(ReadWholeFile(o.items[kMany - 1]), "m300\r\n") << c.command;
    EXPECT_EQ(o.error, "") << c.command;
    EXPECT_FOLLOWED(o) << c.command;
  }
}

TEST(Pop3Each, StopFromTheFunctionDeletesNothing) {
  TempDir dir;
  // The script goes from the tenth download straight to QUIT, although the command names 300
  // messages. A DELE for one of the ten saved messages would not fit it and would show as a
  // failure.
  Outcome o = RunPop3Each(Join({NoCapa(), Retrs(1, 10), Quit()}), "SAVD 1-300", dir.path(), 10);
  EXPECT_EQ(o.count, 10);
  EXPECT_EQ(o.error, "canceled");
  EXPECT_EQ(FilesIn(dir.path()).size(), 10u);
  EXPECT_FOLLOWED(o);
}

TEST(Pop3Each, ListingsAndErrorsAsTheArrayCall) {
  TempDir dir;
  Outcome o = RunPop3Each(Join({Stat(3, 30), Quit()}), "STAT", dir.path());
  EXPECT_EQ(o.items, std::vector<std::string>{"3 30"});
  EXPECT_FOLLOWED(o);
  // A refused count ends the call at once, without QUIT.
  o = RunPop3Each({{C, "STAT\r\n"}, {S, "-ERR locked\r\n"}, ExpectClose()}, "SAVEALL", dir.path());
  EXPECT_EQ(o.count, 0);
  EXPECT_EQ(o.error, "POP3 error -ERR locked");
  EXPECT_FOLLOWED(o);
  // Without a function nothing connects.
  char error[kPop3ErrorSize] = "";
  char user[] = "u", password[] = "p", command[] = "SAVEALL";
  EXPECT_EQ(VPOP3Each("127.0.0.1:1", user, password, command, nullptr, nullptr, nullptr, error), 0);
  EXPECT_STREQ(error, "Invalid RETARRAY field");
}

TEST(ImapEach, SaveAllPastTheArrayInOneLogin) {
  std::vector<std::pair<int, int>> box;
  // Each entry pairs a UID with the exact size of its body: 2 for "m7", 4 for "m300".
  for (int uid = 1; uid <= kMany; ++uid) box.push_back({uid, static_cast<int>(("m" + std::to_string(uid)).size())});
  std::vector<Step> windows;
  int tag = 4;
  // The fetches come in windows of 64: 1-64, 65-128, 129-192, 193-256 and a short 257-300. They
  // take tags 4 to 8, and the loop leaves tag at 9 for the logout.
  for (int first = 1; first <= kMany; first += 64, ++tag) {
    const int last = std::min(kMany, first + 63);
    std::string answer;
    for (int uid = first; uid <= last; ++uid) answer += WindowResponse(uid, uid, "m" + std::to_string(uid));
    auto window = Exchange(tag, WindowFetch(std::to_string(first) + ":" + std::to_string(last)),
                           answer + Tag(tag) + " OK done\r\n");
    windows.insert(windows.end(), window.begin(), window.end());
  }
  TempDir dir;
  ImapCall call;
  call.command = "SAVEALL";
  call.folder = dir.path().c_str();
  // VIMAPEach takes one argument more than RunEach passes, after the password. The lambda fills it
  // with null.
  Outcome o = RunEach(Join({ImapLogin(), Select(box), windows, Logout(tag)}), Delivery::Whole, call,
                      [](const char* server, char* user, char* password, char* command, const char* folder,
                         EachItem each, void* context, char* error) {
                        return VIMAPEach(server, user, password, nullptr, command, folder, each, context, error);
                      });
  ASSERT_EQ(o.count, kMany) << o.error;
  EXPECT_EQ(o.connections, 1);
  EXPECT_EQ(FilesIn(dir.path()).size(), static_cast<size_t>(kMany));
  EXPECT_EQ(ReadWholeFile(o.items[kMany - 1]), "m300");
  EXPECT_EQ(o.error, "");
  EXPECT_FOLLOWED(o);
}

}  // namespace
