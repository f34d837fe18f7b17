// VIMAP saving and deleting: literals streamed into files byte for byte,
// the folder modes, deletion of exactly the marked messages (with and
// without UIDPLUS), files complete before anything is deleted, and drops,
// BYE, stalls and absurd literals at every step leaving no partial file.
#include <string>
#include <vector>

#include "receive/imap_script.h"
#include "receive/rcv_mail.h"
#include "receive/scripting_values.h"
#include "support/test_support.h"

namespace {

using namespace imap_script;
using testing_support::ReadWholeFile;
using testing_support::TempDir;

class ImapSave : public ::testing::TestWithParam<Delivery> {
 protected:
  Outcome Run(const std::vector<Step>& script, const std::string& command, const std::string& folder,
              const std::string& user = "u", const std::string& timeout = "5") {
    ImapCall call;
    call.command = command;
    call.folder = folder.c_str();
    call.user = user;
    call.timeout = timeout;
    return RunImap(script, GetParam(), call);
  }
};

// The call's one item is the one file in folder and holds saved; an empty
// saved means no item and no file.
void ExpectSaved(const Outcome& o, const std::string& folder, const std::string& saved, const char* name) {
  if (saved.empty()) {
    EXPECT_EQ(o.count, 0) << name;
    EXPECT_THAT(FilesIn(folder), ::testing::IsEmpty()) << name;
    return;
  }
  ASSERT_EQ(o.count, 1) << name;
  EXPECT_EQ(ReadWholeFile(o.items[0]), saved) << name;
  EXPECT_EQ(FilesIn(folder).size(), 1u) << name;
}

// A message whose body looks like protocol: a literal announcement, a
// closing parenthesis, a tagged line, a BYE, no line end at the end.
const std::string kTricky = "Subject: x\r\n\r\n{5}\r\n)\r\nA4 OK done\r\n.\r\n* BYE\r\nno end of line";
const std::string kPlain = "Subject: y\r\n\r\nhello\r\n";
const std::vector<std::pair<int, int>> kBox = {
    {10, static_cast<int>(kTricky.size())}, {12, static_cast<int>(kPlain.size())}, {15, 5}};
const std::string kNoise = "* 3 FETCH (FLAGS (\\Seen))\r\n* 4 EXISTS\r\n";

TEST_P(ImapSave, MessagesGoIntoFilesExactlyAsStored) {
  TempDir dir;
  // Other clients' news comes before and after the bodies' FETCH. The
  // window takes a body only behind its UID: message 1's UID comes behind
  // the literal, so it is asked for alone, where that is known afterwards.
  const std::string uidBehind = "* 1 FETCH (BODY[] {" + std::to_string(kTricky.size()) + "}\r\n" + kTricky +
                                " UID 10 FLAGS ())\r\n";
  Outcome o = Run(Join({ImapLogin(), Select(kBox),
                        Exchange(4, WindowFetch("10:12"),
                                 kNoise + uidBehind + WindowResponse(2, 12, kPlain) + kNoise + "A4 OK done\r\n"),
                        Exchange(5, "UID FETCH 10 (BODY.PEEK[])", kNoise + uidBehind + kNoise + "A5 OK done\r\n"),
                        Logout(6)}),
                  "SAVE 1-2", dir.path());
  ASSERT_EQ(o.count, 2) << o.error;
  EXPECT_EQ(ReadWholeFile(o.items[0]), kTricky);
  EXPECT_EQ(ReadWholeFile(o.items[1]), kPlain);
  EXPECT_EQ(o.error, "");
  EXPECT_FOLLOWED(o);
}

TEST_P(ImapSave, UniqueIdModes) {
  struct Case {
    char mode;
    std::vector<std::string> names;  // the items' file names
  } cases[] = {
      // '>' reports the file saved before; '<' skips it and takes one more.
      {'>', {"1700000000.10", "1700000000.12"}},
      {'<', {"1700000000.10", "1700000000.15"}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    ASSERT_TRUE(testing_support::WriteWholeFile(dir.File("1700000000.12"), "old"));
    std::vector<Step> script = Join({ImapLogin(), Select(kBox), FetchBody(4, 1, 10, kTricky)});
    if (c.mode == '<') script = Join({script, FetchBody(5, 3, 15, "fifth")});
    script = Join({script, Logout(c.mode == '<' ? 6 : 5)});
    Outcome o = Run(script, "SAVE 1-2", std::string(1, c.mode) + dir.path());
    ASSERT_EQ(o.items.size(), c.names.size()) << c.mode << " " << o.error;
    for (size_t i = 0; i < c.names.size(); ++i) EXPECT_EQ(o.items[i], dir.File(c.names[i])) << c.mode;
    EXPECT_EQ(ReadWholeFile(dir.File("1700000000.12")), "old");
    EXPECT_FOLLOWED(o) << c.mode;
  }
  // Fetched ahead, a message's own file waiting for its turn is not one
  // saved before: each comes whole and stays.
  TempDir dir;
  Outcome o = Run(Join({ImapLogin(), Select(kBox),
                        Exchange(4, WindowFetch("10:15"), WindowResponse(1, 10, kTricky) +
                                                              WindowResponse(2, 12, kPlain) +
                                                              WindowResponse(3, 15, "fifth") + "A4 OK\r\n"),
                        Logout(5)}),
                  "SAVE 1-3", ">" + dir.path());
  ASSERT_EQ(o.count, 3) << o.error;
  EXPECT_EQ(ReadWholeFile(dir.File("1700000000.12")), kPlain);
  EXPECT_THAT(FilesIn(dir.path()), ::testing::ElementsAre("1700000000.10", "1700000000.12", "1700000000.15"));
  EXPECT_FOLLOWED(o);
}

// Without UIDVALIDITY an id names no message for sure: the unique-id modes
// save nothing, and a file saved before under "0.10" is not this message.
TEST_P(ImapSave, UniqueIdModesNeedUidValidity) {
  TempDir dir;
  ASSERT_TRUE(testing_support::WriteWholeFile(dir.File("0.10"), "old"));
  const std::vector<Step> select = {{C, "A2 EXAMINE \"INBOX\"\r\n"},
                                    {S, "* 3 EXISTS\r\nA2 OK [READ-ONLY] done\r\n"},
                                    {C, "A3 UID SEARCH ALL\r\n"},
                                    {S, "* SEARCH 10 12 15\r\nA3 OK done\r\n"}};
  for (const char* mode : {">", "<"}) {
    Outcome o = Run(Join({ImapLogin(), select, Logout(4)}), "SAVE 1", mode + dir.path());
    EXPECT_EQ(o.count, 0) << mode;
    EXPECT_EQ(o.error, "IMAP error no UIDVALIDITY for unique-id names") << mode;
    EXPECT_FOLLOWED(o) << mode;
  }
  EXPECT_THAT(FilesIn(dir.path()), ::testing::ElementsAre("0.10"));
  EXPECT_EQ(ReadWholeFile(dir.File("0.10")), "old");
  // A plain folder takes the message under a name of its own.
  Outcome o = Run(Join({ImapLogin(), select, FetchBody(4, 1, 10, kPlain), Logout(5)}), "SAVE 1", dir.path());
  ASSERT_EQ(o.count, 1) << o.error;
  EXPECT_EQ(ReadWholeFile(o.items[0]), kPlain);
  EXPECT_FOLLOWED(o);
}

// SAVU saves the message of that id whatever number it has now, over a
// read-only selection; an id of no message (or of an older mailbox) is
// refused and saves nothing.
TEST_P(ImapSave, SavingByUniqueId) {
  struct Case {
    const char* name;
    std::string command;
    std::vector<Step> work;
    int logoutTag;
    std::string error;
    std::string saved;  // the one item's content, empty for none
  } cases[] = {
      {"third message", "SAVU 1700000000.15", FetchBody(4, 3, 15, "fifth"), 5, "", "fifth"},
      {"command in lower case", "savu 1700000000.12", FetchBody(4, 2, 12, kPlain), 5, "", kPlain},
      {"removed meanwhile", "SAVU 1700000000.11", {}, 4, "Over Message number", ""},
      {"older mailbox", "SAVU 1600000000.15", {}, 4, "Over Message number", ""},
  };
  for (const Case& c : cases) {
    TempDir dir;
    Outcome o = Run(Join({ImapLogin(), Select(kBox), c.work, Logout(c.logoutTag)}), c.command, dir.path());
    EXPECT_EQ(o.error, c.error) << c.name;
    ExpectSaved(o, dir.path(), c.saved, c.name);
    EXPECT_FOLLOWED(o) << c.name;
  }
}

TEST_P(ImapSave, DeletionTouchesOnlyTheMarkedMessages) {
  const std::string store = "UID STORE ";
  const std::string flags = " +FLAGS.SILENT (\\Deleted)";
  struct Case {
    const char* name;
    std::string command;
    std::string capabilities;  // after login
    std::vector<Step> work;
    int logoutTag;
    std::string error;
    size_t files;
  } cases[] = {
      {"save, then delete", "SAVD 1-2", "IMAP4rev1 UIDPLUS",
       Join({Exchange(4, WindowFetch("10:12"), WindowResponse(1, 10, kTricky) + WindowResponse(2, 12, kPlain) + "A4 OK\r\n"),
             Exchange(5, store + "10,12" + flags, "A5 OK\r\n"),
             Exchange(6, "UID EXPUNGE 10,12", "* 1 EXPUNGE\r\n* 1 EXPUNGE\r\nA6 OK\r\n")}),
       7, "", 2},
      // Without UIDPLUS an EXPUNGE would take others' marked messages too:
      // they stay marked.
      {"no UIDPLUS", "DELE 2", "IMAP4rev1", Exchange(4, store + "12" + flags, "A4 OK\r\n"), 5,
       "1 message(s) deleted", 0},
      {"beyond the mailbox", "DELE 4", "IMAP4rev1 UIDPLUS", {}, 4, "0 message(s) deleted", 0},
      // Others' removals come as EXPUNGE lines too: the UIDs asked for count.
      {"others' expunges", "DELE 2", "IMAP4rev1 UIDPLUS",
       Join({Exchange(4, store + "12" + flags, "A4 OK\r\n"),
             Exchange(5, "UID EXPUNGE 12", "* 2 EXPUNGE\r\n* 2 EXPUNGE\r\n* 2 EXPUNGE\r\n* 1 EXPUNGE\r\nA5 OK\r\n")}),
       6, "1 message(s) deleted", 0},
      {"by unique id", "DELU 1700000000.15", "IMAP4rev1 UIDPLUS",
       Join({Exchange(4, store + "15" + flags, "A4 OK\r\n"),
             Exchange(5, "UID EXPUNGE 15", "* 3 EXPUNGE\r\nA5 OK\r\n")}),
       6, "1 message(s) deleted", 0},
      // Another UIDVALIDITY: the id names a message of an older mailbox.
      {"stale unique id", "DELU 1600000000.15", "IMAP4rev1 UIDPLUS", {}, 4, "Over Message number", 0},
      {"store refused", "DELE 1-3", "IMAP4rev1 UIDPLUS", Exchange(4, store + "10,12,15" + flags, "A4 NO read-only\r\n"),
       5, "0 message(s) deleted", 0},
      // A message that failed stays on the server.
      {"save all, then delete", "SAVEALLD", "IMAP4rev1 UIDPLUS",
       Join({Exchange(4, WindowFetch("10:15"),
                      WindowResponse(1, 10, kTricky) + WindowResponse(3, 15, "fifth") + "A4 NO [SERVERBUG] broken\r\n"),
             Exchange(5, "UID FETCH 12 (BODY.PEEK[])", "A5 NO [SERVERBUG] broken\r\n"),
             Exchange(6, store + "10,15" + flags, "A6 OK\r\n"),
             Exchange(7, "UID EXPUNGE 10,15", "* 1 EXPUNGE\r\n* 2 EXPUNGE\r\nA7 OK\r\n")}),
       8, "IMAP error NO [SERVERBUG] broken", 2},
  };
  for (const Case& c : cases) {
    TempDir dir;
    Outcome o = Run(Join({ImapLogin(c.capabilities), Select(kBox, true), c.work, Logout(c.logoutTag)}), c.command,
                    dir.path());
    EXPECT_EQ(o.error, c.error) << c.name;
    EXPECT_EQ(FilesIn(dir.path()).size(), c.files) << c.name;
    EXPECT_FOLLOWED(o) << c.name;
  }
}

// A body counts as the asked message only when its FETCH response names the
// asked UID, before or after the body; any other body is read and dropped,
// and only a message really saved is deleted.
TEST_P(ImapSave, BodiesCountOnlyForTheAskedUid) {
  const std::string store = "UID STORE 10 +FLAGS.SILENT (\\Deleted)";
  auto body = [](int seq, const std::string& before, const std::string& message, const std::string& after) {
    return "* " + std::to_string(seq) + " FETCH (" + before + "BODY[] {" + std::to_string(message.size()) + "}\r\n" +
           message + after + ")\r\n";
  };
  const std::vector<Step> deleted =
      Join({Exchange(5, store, "A5 OK\r\n"), Exchange(6, "UID EXPUNGE 10", "* 1 EXPUNGE\r\nA6 OK\r\n"), Logout(7)});
  struct Case {
    const char* name;
    std::string answer;  // to UID FETCH 10
    std::vector<Step> after;
    std::string saved;  // the one file's content, empty for none
    std::string error;
  } cases[] = {
      {"another message's body", body(2, "UID 12 ", kPlain, "") + "A4 OK done\r\n", Logout(5), "",
       "IMAP error no such message"},
      {"another UID after the body", body(1, "", kPlain, " UID 12") + "A4 OK done\r\n", Logout(5), "",
       "IMAP error no such message"},
      {"no UID at all", body(1, "", kPlain, " FLAGS ()") + "A4 OK done\r\n", Logout(5), "",
       "IMAP error no such message"},
      {"unasked body first", body(2, "UID 12 ", kPlain, "") + body(1, "UID 10 ", kTricky, "") + "A4 OK done\r\n",
       deleted, kTricky, ""},
      {"unasked body after", body(1, "", kTricky, " UID 10") + body(2, "", kPlain, " UID 10") + "A4 OK done\r\n",
       deleted, kTricky, ""},
      {"dropped, then the asked one", body(1, "", kPlain, " UID 12") + body(1, "", kTricky, " UID 10") +
                                          "A4 OK done\r\n",
       deleted, kTricky, ""},
  };
  for (const Case& c : cases) {
    TempDir dir;
    Outcome o = Run(Join({ImapLogin(), Select(kBox, true), Exchange(4, "UID FETCH 10 (BODY.PEEK[])", c.answer), c.after}),
                    "SAVD 1", dir.path());
    EXPECT_EQ(o.error, c.error) << c.name;
    ExpectSaved(o, dir.path(), c.saved, c.name);
    EXPECT_FOLLOWED(o) << c.name;
  }
}

// A window's responses go by their UID, in whatever order they come; a
// response of a UID not asked for, or asked for again, is read and dropped,
// and a message the window did not bring is asked for alone.
TEST_P(ImapSave, WindowRoutesBodiesByUid) {
  TempDir dir;
  const std::string answer = WindowResponse(3, 15, "fifth") + WindowResponse(7, 99, "unasked") +
                             WindowResponse(1, 10, kTricky) + WindowResponse(1, 10, "again") + "A4 OK\r\n";
  Outcome o = Run(Join({ImapLogin(), Select(kBox), Exchange(4, WindowFetch("10:15"), answer),
                        FetchBody(5, 2, 12, kPlain), Logout(6)}),
                  "SAVE 1-3", dir.path());
  ASSERT_EQ(o.count, 3) << o.error;
  EXPECT_EQ(ReadWholeFile(o.items[0]), kTricky);
  EXPECT_EQ(ReadWholeFile(o.items[1]), kPlain);
  EXPECT_EQ(ReadWholeFile(o.items[2]), "fifth");
  EXPECT_EQ(FilesIn(dir.path()).size(), 3u);
  EXPECT_FOLLOWED(o);
  // A window that broke off: what it brought whole is handed out, the rest
  // fails as alone, and no partial file is left.
  TempDir broken;
  o = Run(Join({ImapLogin(), Select(kBox),
                {{C, "A4 " + WindowFetch("10:15") + "\r\n"}, {S, WindowResponse(1, 10, kTricky) + "* 2 FETCH (UID 12 BODY[] {99}\r\nab"},
                 Close()}}),
          "SAVE 1-3", broken.path());
  ASSERT_EQ(o.count, 1) << o.error;
  EXPECT_EQ(ReadWholeFile(o.items[0]), kTricky);
  EXPECT_EQ(o.error, "IMAP error no data");
  EXPECT_EQ(FilesIn(broken.path()).size(), 1u);
}

TEST_P(ImapSave, BrokenTransfersLeaveNoFile) {
  const std::string head = "* 1 FETCH (UID 10 BODY[] {" + std::to_string(kTricky.size()) + "}\r\n";
  const std::vector<Step> upToFetch = Join({ImapLogin(), Select(kBox), {{C, "A4 UID FETCH 10 (BODY.PEEK[])\r\n"}}});
  struct Case {
    const char* name;
    std::vector<Step> script;
    std::string error;
  } cases[] = {
      {"drop after the greeting", {{S, "* OK hi\r\n"}, {C, "A1 CAPABILITY\r\n"}, Close()}, "IMAP error no data"},
      {"drop in the selection", Join({ImapLogin(), {{C, "A2 EXAMINE \"INBOX\"\r\n"}, {S, "* 3 EXI"}, Close()}}),
       "IMAP error no data"},
      {"drop before the body", Join({upToFetch, {Close()}}), "IMAP error no data"},
      {"drop in the FETCH line", Join({upToFetch, {{S, head.substr(0, 20)}, Close()}}), "IMAP error no data"},
      {"drop in the literal", Join({upToFetch, {{S, head + kTricky.substr(0, 20)}, Close()}}), "IMAP error no data"},
      {"drop after the literal", Join({upToFetch, {{S, head + kTricky}, Close()}}), "IMAP error no data"},
      {"bye instead", Join({upToFetch, {{S, "* BYE going down\r\n"}, Close()}}), "IMAP error BYE going down"},
      {"bye after the body", Join({upToFetch, {{S, head + kTricky + ")\r\n* BYE going down\r\n"}, Close()}}),
       "IMAP error BYE going down"},
      {"refused", Join({upToFetch, {{S, "A4 BAD no such thing\r\n"}}, Logout(5)}), "IMAP error BAD no such thing"},
      // A literal that never ends fails at the time-out.
      {"stall in the literal", Join({upToFetch, {{S, head + kTricky.substr(0, 20)}, Stall(2500)}}),
       "IMAP error no data"},
      // A literal no memory could hold is streamed, never allocated whole.
      {"absurd literal", Join({upToFetch, {{S, "* 1 FETCH (BODY[] {99999999999999}\r\nabc"}, Close()}}),
       "IMAP error no data"},
      {"literal of too many digits", Join({upToFetch, {{S, "* 1 FETCH (BODY[] {99999999999999999999999}\r\n"}, Stall(2500)}}),
       "IMAP error no data"},
      {"no body at all", Join({upToFetch, {{S, "A4 OK nothing\r\n"}}, Logout(5)}), "IMAP error no such message"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    Outcome o = Run(c.script, "SAVE 1", dir.path(), "u", "1");
    EXPECT_EQ(o.count, 0) << c.name;
    EXPECT_EQ(o.error, c.error) << c.name;
    EXPECT_THAT(FilesIn(dir.path()), ::testing::IsEmpty()) << c.name;
    EXPECT_FOLLOWED(o) << c.name;
  }
}

TEST_P(ImapSave, HeaderLiteralTooLargeToHoldEndsTheListing) {
  // Kept up to a bound, the rest read and dropped; the drop ends it.
  ImapCall call;
  call.command = "LIST 1";
  call.timeout = "1";
  Outcome o = RunImap(Join({ImapLogin(), Select(kBox),
                            {{C, "A4 UID FETCH 10 (BODY.PEEK[HEADER.FIELDS (SUBJECT FROM DATE)])\r\n"},
                             {S, "* 1 FETCH (BODY[HEADER.FIELDS (SUBJECT FROM DATE)] {99999999999999}\r\nSubject: x\r\n"},
                             Close()}}),
                      GetParam(), call);
  EXPECT_EQ(o.count, 0);
  EXPECT_FOLLOWED(o);
}

int g_cancelAt = 0;
int32_t VEXOR_STDCALL CancelAt(int32_t index, int32_t) { return index == g_cancelAt ? 1 : 0; }

TEST_P(ImapSave, ScriptingEntryPointAndItsCancel) {
  using namespace scripting_values;
  TempDir dir;
  // Message 2's callback cancels: message 1's file stays and is the one
  // item, nothing is deleted, and the connection closes mid-literal.
  g_cancelAt = 2;
  ScriptedServer server(Join({ImapLogin(), Select(kBox, true),
                              {{C, "A4 " + WindowFetch("10:15") + "\r\n"},
                               {S, WindowResponse(1, 10, kTricky) + "* 2 FETCH (UID 12 BODY[] {" +
                                       std::to_string(kPlain.size()) + "}\r\n" + kPlain.substr(0, 1)},
                               ExpectClose()}}),
                        Options{GetParam()});
  Bstrs b;
  CallbackNumber number = static_cast<CallbackNumber>(reinterpret_cast<intptr_t>(&CancelAt));
  com::VARIANT result = RcvImap(b.Make("127.0.0.1:" + std::to_string(server.port()) + ":5"), b.Make("u"),
                                b.Make("p"), b.Make(""), b.Make("SAVD 1-3"), b.Make(dir.path()), &number);
  const std::vector<std::string> items = Strings(result);
  server.WaitFinished();
  EXPECT_THAT(server.Failures(), ::testing::IsEmpty());
  ASSERT_EQ(FilesIn(dir.path()).size(), 1u);
  EXPECT_THAT(items, ::testing::ElementsAre(dir.File(FilesIn(dir.path())[0])));
  EXPECT_EQ(ReadWholeFile(items[0]), kTricky);

  // Without a callback the items come as an array; an empty mailbox
  // argument is INBOX.
  ScriptedServer listing(Join({ImapLogin(), Select(kBox), Logout(4)}), Options{GetParam()});
  number = 0;
  result = RcvImap(b.Make("127.0.0.1:" + std::to_string(listing.port()) + ":5"), b.Make("u"), b.Make("p"),
                   nullptr, b.Make("UIDL 2-3"), nullptr, &number);
  EXPECT_THAT(Strings(result), ::testing::ElementsAre("2 1700000000.12", "3 1700000000.15"));
  listing.WaitFinished();
  EXPECT_THAT(listing.Failures(), ::testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Deliveries, ImapSave, BothDeliveries(), DeliveryName);

}  // namespace
