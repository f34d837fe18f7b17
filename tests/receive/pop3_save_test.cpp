// Saving over POP3: the saved-mail file's bytes, the file-name modes, the
// callback, broken transfers, the save-all cap and deletion.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "receive/pop3_script.h"
#include "receive/uid_names.h"
#include "support/test_support.h"

namespace {

using namespace pop3_script;
using testing_support::ReadWholeFile;
using testing_support::TempDir;
using testing_support::WriteWholeFile;

class Pop3Save : public ::testing::TestWithParam<Delivery> {
 protected:
  Outcome Save(const std::string& command, const std::vector<Step>& work, const std::string& folder,
               const std::string& user = "u", const std::string& timeout = "5") {
    Call call;
    call.command = command;
    call.folder = folder.c_str();
    call.user = user;
    call.timeout = timeout;
    return RunPop3(Join({Login(), work}), GetParam(), call);
  }
  TempDir dir;
};

// The message as the server sends it, and as it must be stored: as the
// sender wrote it and the server holds it.
const std::string kWire = "Subject: x\r\n\r\nhello\r\n..\r\n..dots\r\n.x\r\nlast";
const std::string kStored = "Subject: x\r\n\r\nhello\r\n.\r\n.dots\r\nx\r\nlast\r\n";

TEST_P(Pop3Save, FileHoldsTheBytesAfterTheReplyLine) {
  Outcome o = Save("SAVE 1", Join({Retr(1, kWire), Quit()}), dir.path());
  ASSERT_EQ(o.count, 1) << o.error;
  EXPECT_EQ(o.error, "");
  EXPECT_FOLLOWED(o);
  EXPECT_EQ(o.items[0].substr(0, dir.path().size()), dir.path());
  EXPECT_EQ(o.items[0].substr(o.items[0].size() - 4), ".txt");
  // Dot-stuffing undone, the last line end kept, nothing added.
  EXPECT_EQ(ReadWholeFile(o.items[0]), kStored);
}

TEST_P(Pop3Save, EndSequenceInEveryPlace) {
  // The end line alone (an empty message), right after one byte, and split
  // over several sends of the server.
  struct Case {
    const char* name;
    std::string reply;
    std::string stored;
  } cases[] = {
      {"empty", "+OK\r\n.\r\n", ""},
      {"one byte", "+OK\r\nx\r\n.\r\n", "x\r\n"},
      {"a dot line", "+OK\r\n..\r\n.\r\n", ".\r\n"},
      {"a dot and a lone CR", "+OK\r\n.\rx\r\n.\r\n", "\rx\r\n"},
      {"CR before the line end", "+OK\r\na\r\r\n.\r\n", "a\r\r\n"},
  };
  for (const Case& c : cases) {
    TempDir folder;
    Outcome o = Save("SAVE 1", Join({Ask("RETR 1", c.reply), Quit()}), folder.path());
    ASSERT_EQ(o.count, 1) << c.name << ": " << o.error;
    EXPECT_EQ(ReadWholeFile(o.items[0]), c.stored) << c.name;
    EXPECT_FOLLOWED(o) << c.name;
  }
  // The end line and a stuffed dot split between receives.
  std::vector<Step> pieces = {{C, "RETR 1\r\n"},
                              SayInPieces({"+OK\r\nab\r", "\n.", ".c\r\n.", "\r", "\n"}, 30)};
  Outcome o = Save("SAVE 1", Join({pieces, Quit()}), dir.path());
  ASSERT_EQ(o.count, 1) << o.error;
  EXPECT_EQ(ReadWholeFile(o.items[0]), "ab\r\n.c\r\n");
}

TEST_P(Pop3Save, UniqueIdModesSkipAndReport) {
  const std::string kept = dir.path() + "id2";
  ASSERT_TRUE(WriteWholeFile(kept, "saved before"));
  // '<': message 2 was saved before, so 1, 3 and 4 are fetched.
  Outcome o = Save("SAVE 1-3",
                   Join({Uidl(1, "id1"), Retr(1, "one"), Uidl(2, "id2"), Uidl(3, "id3"), Retr(3, "three"),
                         Uidl(4, "id-4"), Retr(4, "four"), Quit()}),
                   "<" + dir.path());
  EXPECT_THAT(o.items, ::testing::ElementsAre(dir.path() + "id1", dir.path() + "id3", dir.path() + "idX2D4"));
  EXPECT_FOLLOWED(o);
  EXPECT_EQ(ReadWholeFile(dir.path() + "idX2D4"), "four\r\n");
  EXPECT_EQ(ReadWholeFile(kept), "saved before");
  // '>': the same request reports the existing file and fetches the rest.
  TempDir other;
  ASSERT_TRUE(WriteWholeFile(other.path() + "id2", "saved before"));
  o = Save("SAVE 1-3", Join({Uidl(1, "id1"), Retr(1, "one"), Uidl(2, "id2"), Uidl(3, "id3"), Retr(3, "three"), Quit()}),
           ">" + other.path());
  EXPECT_THAT(o.items, ::testing::ElementsAre(other.path() + "id1", other.path() + "id2", other.path() + "id3"));
  EXPECT_FOLLOWED(o);
  // An id that is not there (no blank in the reply) saves under a
  // time-stamped name; a refused UIDL fails the message.
  TempDir third;
  o = Save("SAVE 1-2", Join({Ask("UIDL 1", "+OK 1\r\n"), Retr(1, "one"), Ask("UIDL 2", "-ERR no\r\n"), Quit()}),
           ">" + third.path());
  ASSERT_EQ(o.count, 1);
  EXPECT_EQ(o.items[0].substr(o.items[0].size() - 4), ".txt");
  EXPECT_EQ(o.error, "POP3 error -ERR no");
  EXPECT_FOLLOWED(o);
}

// Ids that differ only in letter case shared one file on a disk that
// ignores case, so with SAVD and '<' message 2 counted as saved before and
// was deleted unfetched. Upper-case letters are escaped, and DELU finds
// the message by the decoded id.
TEST_P(Pop3Save, IdsThatDifferInCaseNameTwoFiles) {
  Outcome first = Save("SAVD 1", Join({Uidl(1, "abc"), Retr(1, "one"), Ask("DELE 1", "+OK\r\n"), Quit()}),
                       "<" + dir.path());
  EXPECT_THAT(first.items, ::testing::ElementsAre(dir.path() + "abc"));
  EXPECT_FOLLOWED(first);
  Outcome second = Save("SAVD 1", Join({Uidl(1, "ABC"), Retr(1, "two"), Ask("DELE 1", "+OK\r\n"), Quit()}),
                        "<" + dir.path());
  EXPECT_THAT(second.items, ::testing::ElementsAre(dir.path() + "X41X42X43"));
  EXPECT_FOLLOWED(second);
  EXPECT_EQ(ReadWholeFile(dir.path() + "abc"), "one\r\n");
  EXPECT_EQ(ReadWholeFile(dir.path() + "X41X42X43"), "two\r\n");
  Call delu;
  delu.command = "DELU X41X42X43";
  Outcome d = RunPop3(Join({Login(), Stat(2, 20), Ask("UIDL 1", "+OK 1 abc\r\n"), Ask("UIDL 2", "+OK 2 ABC\r\n"),
                            Ask("DELE 2", "+OK\r\n"), Quit()}),
                      GetParam(), delu);
  EXPECT_EQ(d.error, "1 message(s) deleted");
  EXPECT_FOLLOWED(d);
}

// A range may reach the largest int: the deletes go in pieces and end at
// the first refusal, past the mailbox's end.
TEST_P(Pop3Save, DeletionRangeToTheLargestNumber) {
  Call call;
  call.command = "DELE 2-99999999999";
  Outcome o = RunPop3(
      Join({Login(), NoCapa(), Ask("DELE 2", "+OK\r\n"), Ask("DELE 3", "-ERR no such message\r\n"), Quit()}),
      GetParam(), call);
  EXPECT_EQ(o.error, "1 message(s) deleted");
  EXPECT_FOLLOWED(o);
}

// A link named like the id counted as a message saved before (and, with
// SAVD, the message was deleted unfetched), or led the write elsewhere.
// POSIX only: making links on Windows needs a privilege.
TEST_P(Pop3Save, LinkNamedLikeTheIdIsNoSavedMessage) {
  for (bool dangling : {true, false}) {
    SCOPED_TRACE(dangling ? "dangling" : "to a file");
    TempDir folder, elsewhere;
    const std::string target = dangling ? elsewhere.File("planted") : folder.File("victim");
    if (!dangling) {
      ASSERT_TRUE(WriteWholeFile(target, "victim"));
    }
    if (!platform::MakeSymbolicLink(target.c_str(), (folder.path() + "id1").c_str())) {
      GTEST_SKIP() << "no symbolic links here";
    }
    Outcome o = Save("SAVD 1", Join({Uidl(1, "id1"), Retr(1, "one"), Quit()}), "<" + folder.path());
    EXPECT_EQ(o.count, 0);
    EXPECT_EQ(o.error, "file can't create");
    EXPECT_EQ(o.received.find("DELE"), std::string::npos);
    EXPECT_FOLLOWED(o);
    if (dangling) {
      EXPECT_EQ(GetPathKind(target.c_str()), -1);
    } else {
      EXPECT_EQ(ReadWholeFile(target), "victim");
    }
  }
}

TEST_P(Pop3Save, IdsNeverNameAnythingButAFileOfTheFolder) {
  // Each id saves as a plain file inside the folder, and DELU of its file
  // name deletes that very message.
  const std::vector<std::string> ids = {"NUL", "con.txt", "Com1", "lpt9.x", "aux", "..", ".", "a.", "a ", "../up",
                                        "a\\b", "prn"};
  std::vector<Step> work = {Ask("STAT", "+OK " + std::to_string(ids.size()) + " 100\r\n")};
  for (size_t i = 0; i < ids.size(); ++i) {
    work.push_back(Uidl(static_cast<int>(i + 1), ids[i])[0]);
    work.push_back(Uidl(static_cast<int>(i + 1), ids[i])[1]);
    auto retr = Retr(static_cast<int>(i + 1), "m" + std::to_string(i + 1));
    work.insert(work.end(), retr.begin(), retr.end());
  }
  for (size_t i = 0; i < ids.size(); ++i) {
    work.push_back({C, "DELE " + std::to_string(i + 1) + "\r\n"});
    work.push_back({S, "+OK\r\n"});
  }
  work.push_back(Quit()[0]);
  work.push_back(Quit()[1]);
  work.push_back(Quit()[2]);
  Outcome o = Save("SAVEALLD", work, ">" + dir.path());
  EXPECT_EQ(o.error, "");
  EXPECT_FOLLOWED(o);
  ASSERT_EQ(o.count, static_cast<int>(ids.size()));
  std::vector<std::string> names = FilesIn(dir.path());
  EXPECT_EQ(names.size(), ids.size());
  for (size_t i = 0; i < ids.size(); ++i) {
    const std::string name = UidToFileName(ids[i]);
    EXPECT_EQ(o.items[i], dir.path() + name) << ids[i];
    EXPECT_EQ(ReadWholeFile(o.items[i]), "m" + std::to_string(i + 1) + "\r\n") << ids[i];
    EXPECT_EQ(FileNameToUid(name.c_str()), ids[i]);
  }
  // DELU walks the unique-id listing to the message with that id.
  const std::string name = UidToFileName("NUL");
  Call call;
  call.command = "DELU " + name;
  Outcome d = RunPop3(Join({Login(), Stat(2, 20), Uidl(1, "x"), Uidl(2, "NUL"), Ask("DELE 2", "+OK\r\n"), Quit()}),
                  GetParam(), call);
  EXPECT_EQ(d.error, "1 message(s) deleted");
  EXPECT_FOLLOWED(d);
}

TEST_P(Pop3Save, AnIdNamingAFolderSavesNothingAndDeletesNothing) {
  // The id's name is taken by a folder: nothing is written into it, the
  // message fails and stays on the server.
  ASSERT_TRUE(platform::MakeFolder((dir.path() + "sub").c_str()));
  Outcome o = Save("SAVD 1", Join({Uidl(1, "sub"), Retr(1, "one"), Quit()}), ">" + dir.path());
  EXPECT_EQ(o.count, 0);
  EXPECT_EQ(o.error, "file can't create");
  EXPECT_EQ(o.received.find("DELE"), std::string::npos);
  EXPECT_FOLLOWED(o);
}

TEST(Pop3DeleteByUid, WalksTheListingInChunks) {
  // The id sits in the second chunk of unique ids: 1 to 256, then 257 on.
  std::vector<Step> work = Login();
  auto add = [&work](const std::vector<Step>& steps) { work.insert(work.end(), steps.begin(), steps.end()); };
  add(Stat(300, 3000));
  for (int i = 1; i <= 256; ++i) add(Uidl(i, "u" + std::to_string(i)));
  add(Stat(300, 3000));
  for (int i = 257; i <= 300; ++i) add(Uidl(i, i == 280 ? "wanted-X" : "u" + std::to_string(i)));
  add(Ask("DELE 280", "+OK\r\n"));
  add(Quit());
  Call call;
  call.command = "DELU " + UidToFileName("wanted-X");
  Outcome o = RunPop3(work, Delivery::Whole, call);
  EXPECT_EQ(o.error, "1 message(s) deleted");
  EXPECT_EQ(o.count, 0);
  EXPECT_FOLLOWED(o);
  // Not found: the exhausted listing's error stays.
  work = Join({Login(), Stat(1, 10), Uidl(1, "other"), Stat(1, 10), Quit()});
  o = RunPop3(work, Delivery::Whole, call);
  EXPECT_EQ(o.error, "Over Message number+OK 1 10");
  EXPECT_FOLLOWED(o);
}

// Runs of 16 saves or more are sent ahead where the server pipelines: the
// RETRs of messages first to last as they then arrive, and the answers to
// them (message k holds "mk").
std::vector<Step> AskedAhead(int first, int last) {
  std::vector<Step> steps;
  for (int k = first; k <= last; ++k) steps.push_back({C, "RETR " + std::to_string(k) + "\r\n"});
  return steps;
}
std::string RunAnswers(int first, int last) {
  std::string answers;
  for (int k = first; k <= last; ++k) {
    const std::string body = "m" + std::to_string(k) + "\r\n";
    answers += "+OK " + std::to_string(body.size()) + " octets\r\n" + body + ".\r\n";
  }
  return answers;
}
// A pipelining server: message 1 is asked for alone, and once its size
// proved to count as this side does, the RETRs of 2 to last go out at once.
std::vector<Step> SentAhead(int last) {
  return Join({CapaPipelining(), Ask("RETR 1", RunAnswers(1, 1)), AskedAhead(2, last)});
}
// The proof before deleting that no answer is left over: LIST of the last
// message answered, whose size its answer gave.
std::vector<Step> Confirmed(int k) {
  return Ask("LIST " + std::to_string(k), "+OK " + std::to_string(k) + " " +
                                              std::to_string(std::to_string(k).size() + 3) + "\r\n");
}

int32_t g_cancelAt = 0;
std::vector<std::pair<int32_t, int32_t>> g_progress;

int32_t VEXOR_STDCALL Progress(int32_t index, int32_t bytes) {
  g_progress.emplace_back(index, bytes);
  return index == g_cancelAt ? 1 : 0;
}

std::string WithCallback(const std::string& user) {
  return user + "\t" + std::to_string(static_cast<long long>(reinterpret_cast<intptr_t>(&Progress)));
}

TEST_P(Pop3Save, CallbackSeesProgressAndCancels) {
  g_progress.clear();
  g_cancelAt = 0;
  Outcome o = Save("SAVE 1-2", Join({Retr(1, "12345"), Retr(2, "abc"), Quit()}), dir.path(), WithCallback("u"));
  EXPECT_EQ(o.count, 2) << o.error;
  EXPECT_FOLLOWED(o);
  ASSERT_FALSE(g_progress.empty());
  // The counts grow to the bytes of each transfer, end line included.
  EXPECT_EQ(g_progress.front().first, 1);
  EXPECT_EQ(g_progress.back(), std::make_pair(2, 8));

  // Cancelling at message 2 of SAVD 1-3: message 1 stays saved, the partial
  // file goes, nothing is deleted on the server.
  g_progress.clear();
  g_cancelAt = 2;
  TempDir folder;
  Outcome c = Save("SAVD 1-3", Join({Retr(1, "one"), {{C, "RETR 2\r\n"}, {S, "+OK\r\npart"}}, Quit()}),
                   folder.path(), WithCallback("u"));
  EXPECT_EQ(c.error, "canceled");
  ASSERT_EQ(c.count, 1);
  EXPECT_EQ(ReadWholeFile(c.items[0]), "one\r\n");
  EXPECT_EQ(FilesIn(folder.path()).size(), 1u);
  EXPECT_EQ(c.received.find("DELE"), std::string::npos);
  EXPECT_FOLLOWED(c);

  // The same with the RETRs sent ahead: the answers after the cancelled
  // message are not waited for; QUIT follows at once, as without them.
  g_progress.clear();
  TempDir ahead;
  Outcome p = Save("SAVE 1-16",
                   Join({SentAhead(16), {{S, "+OK 5 octets\r\ntw"}, {C, "QUIT\r\n"}, {S, "o\r\n"}, ExpectClose()}}),
                   ahead.path(), WithCallback("u"));
  EXPECT_EQ(p.error, "canceled");
  ASSERT_EQ(p.count, 1);
  EXPECT_EQ(ReadWholeFile(p.items[0]), "m1\r\n");
  EXPECT_EQ(FilesIn(ahead.path()).size(), 1u);
  EXPECT_FOLLOWED(p);
}

// A capability listing that does not end would be read as the answers to
// the saves: past a bound the connection closes and nothing is saved.
TEST_P(Pop3Save, EndlessCapabilityListingClosesTheConnection) {
  if (GetParam() == Delivery::ByteAtATime) GTEST_SKIP() << "thousands of bytes one at a time";
  std::string listing = "+OK\r\n";
  for (int i = 0; i < 300; ++i) listing += "X-CAPABILITY-" + std::to_string(i) + "\r\n";
  TempDir folder;
  Outcome o = Save("SAVE 1-16", {{C, "CAPA\r\n"}, {S, listing}, ExpectClose()}, folder.path());
  EXPECT_EQ(o.count, 0);
  EXPECT_EQ(o.error, "POP3 error no data");
  EXPECT_TRUE(FilesIn(folder.path()).empty());
  EXPECT_FOLLOWED(o);
}

// With PIPELINING announced, the RETRs of a run of plain saves go out
// before the earlier answers came (the script hears them before it sends
// the second message), and the answers are taken in order however they are
// split: one message's end and the next reply share receives. A refusal in
// the middle ends a range, whose deletion covers only what was saved once
// the answers after it were read and dropped and the proof came; under
// save-all it leaves a null item and the next message is saved.
TEST_P(Pop3Save, PipelinedAnswersInOrder) {
  std::vector<std::string> all;
  for (int k = 1; k <= 16; ++k) all.push_back("m" + std::to_string(k) + "\r\n");
  std::vector<std::string> allButTwo = all;
  allButTwo[1] = "<null>";
  std::vector<Step> deletes;
  for (int k = 3; k <= 16; ++k) deletes = Join({deletes, Ask("DELE " + std::to_string(k), "+OK\r\n")});
  std::vector<Step> oneAtATime;
  for (int k = 2; k <= 16; ++k) oneAtATime = Join({oneAtATime, Ask("RETR " + std::to_string(k), RunAnswers(k, k))});
  struct Case {
    const char* command;
    std::vector<Step> work;
    std::vector<std::string> stored;  // each item's file, "<null>" for none
    const char* error;
  } cases[] = {
      {"SAVE 1-16", Join({SentAhead(16), {{S, RunAnswers(2, 16)}}, Quit()}), all, ""},
      {"SAVD 1-16",
       Join({SentAhead(16), {{S, "-ERR locked\r\n" + RunAnswers(3, 16)}}, Confirmed(16), Ask("DELE 1", "+OK\r\n"),
             Quit()}),
       {all[0]}, "POP3 error -ERR locked"},
      {"SAVEALLD",
       Join({Stat(16, 160), SentAhead(16), {{S, "-ERR locked\r\n" + RunAnswers(3, 16)}}, Confirmed(16),
             Ask("DELE 1", "+OK\r\n"), deletes, Quit()}),
       allButTwo, "POP3 error -ERR locked"},
      // A listing without PIPELINING: one request at a time, as without CAPA.
      {"SAVE 1-16",
       Join({Ask("CAPA", "+OK\r\nUIDL\r\nPIPELINING-NOT\r\n.\r\n"), Ask("RETR 1", RunAnswers(1, 1)), oneAtATime,
             Quit()}),
       all, ""},
      // Sizes counted otherwise than this side does (here without the line
      // ends) cannot tell one answer from another: one at a time.
      {"SAVE 1-16",
       Join({CapaPipelining(), Ask("RETR 1", "+OK 2 octets\r\nm1\r\n.\r\n"), oneAtATime, Quit()}), all, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    TempDir folder;
    Outcome o = Save(c.command, c.work, folder.path());
    ASSERT_EQ(o.items.size(), c.stored.size()) << o.error;
    for (size_t i = 0; i < c.stored.size(); ++i) {
      EXPECT_EQ(o.items[i] == "<null>" ? o.items[i] : ReadWholeFile(o.items[i]), c.stored[i]);
    }
    EXPECT_EQ(o.error, c.error);
    EXPECT_EQ(FilesIn(folder.path()).size(), static_cast<size_t>(std::count_if(
        c.stored.begin(), c.stored.end(), [](const std::string& s) { return s != "<null>"; })));
    EXPECT_FOLLOWED(o);
  }
}

// Answers sent ahead were matched by position alone: one lost, extra or
// glued answer shifted every later file by one, and DELE went out for
// messages that were in no file. Each answer must now give its size and
// have it, every answer asked for must come, and before deleting the
// answer to a LIST must show that none is left over; otherwise the
// connection closes and nothing at all is deleted.
TEST_P(Pop3Save, AnswersSentAheadAreCheckedBeforeDeleting) {
  std::vector<Step> deletes;
  for (int k = 1; k <= 16; ++k) deletes = Join({deletes, Ask("DELE " + std::to_string(k), "+OK\r\n")});
  const std::string glued = "+OK 5 octets\r\nm15\r\n" + RunAnswers(16, 16);
  struct Case {
    const char* name;
    const char* command;
    std::vector<Step> work;
    int count;      // items
    int files;      // files saved
    const char* error;  // the start of the error text
    bool followed = true;
  } cases[] = {
      {"in step", "SAVD 1-16", Join({SentAhead(16), {{S, RunAnswers(2, 16)}}, Confirmed(16), deletes, Quit()}), 16, 16,
       ""},
      {"lost", "SAVD 1-16", Join({SentAhead(16), {{S, RunAnswers(2, 4) + RunAnswers(6, 16)}, ExpectClose()}}), 15, 15,
       "POP3 error no data"},
      {"lost, save-all", "SAVEALLD",
       Join({Stat(16, 100), SentAhead(16), {{S, RunAnswers(2, 4) + RunAnswers(6, 16)}, ExpectClose()}}), 16, 15,
       "POP3 error no data"},
      {"glued", "SAVD 1-16", Join({SentAhead(16), {{S, RunAnswers(2, 14) + glued}, ExpectClose()}}), 14, 14,
       "POP3 error answer out of step"},
      {"another size", "SAVD 1-16",
       Join({SentAhead(16), {{S, RunAnswers(2, 15) + "+OK 9 octets\r\nm16\r\n.\r\n"}, ExpectClose()}}), 15, 15,
       "POP3 error answer out of step"},
      {"no size", "SAVD 1-16",
       Join({SentAhead(16), {{S, RunAnswers(2, 15) + "+OK\r\n"}, ExpectClose()}}), 15, 15,
       "POP3 error answer out of step"},
      {"extra, late", "SAVD 1-16",
       Join({SentAhead(16),
             {{S, RunAnswers(2, 16)}, {C, "LIST 16\r\n"}, {S, "+OK 5 octets\r\n"}, ExpectClose()}}),
       16, 16, "POP3 error answer out of step"},
      // Found at the end line (the bytes after it came) or by the LIST,
      // as the bytes arrive; the client may close before the server sent
      // them all.
      {"extra", "SAVD 1-16", Join({SentAhead(16), {{S, RunAnswers(2, 3) + RunAnswers(3, 16)}}}), 16, 16,
       "POP3 error ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir folder;
    Outcome o = Save(c.command, c.work, folder.path(), "u", "1");
    EXPECT_EQ(o.count, c.count) << o.error;
    EXPECT_EQ(FilesIn(folder.path()).size(), static_cast<size_t>(c.files));
    EXPECT_EQ(o.error.substr(0, std::strlen(c.error)), c.error);
    if (c.error[0] != '\0') {
      EXPECT_EQ(o.received.find("DELE"), std::string::npos) << o.received;
    }
    if (c.followed) {
      EXPECT_FOLLOWED(o);
    }
  }
}

// Where the server pipelines, the DELEs of a long run go out in one write
// (a client waiting for each answer would stall this script); a refusal is
// the error, and the others, answered all the same, are counted.
TEST_P(Pop3Save, DeletesGoOutAheadWherePipelined) {
  std::vector<Step> deletes;
  std::string answers;
  for (int k = 1; k <= 16; ++k) {
    deletes.push_back({C, "DELE " + std::to_string(k) + "\r\n"});
    answers += k == 5 ? "-ERR busy\r\n" : "+OK\r\n";
  }
  TempDir folder;
  Outcome o = Save("SAVD 1-16", Join({SentAhead(16), {{S, RunAnswers(2, 16)}}, Confirmed(16), deletes, {{S, answers}},
                                      Quit()}),
                   folder.path());
  EXPECT_EQ(o.count, 16);
  EXPECT_EQ(o.error, "POP3 error -ERR busy");
  EXPECT_FOLLOWED(o);
  // DELE n-m asks whether the server pipelines, and counts what it took.
  Call call;
  call.command = "DELE 1-16";
  o = RunPop3(Join({Login(), CapaPipelining(), deletes, {{S, answers}}, Quit()}), GetParam(), call);
  EXPECT_EQ(o.error, "15 message(s) deleted");
  EXPECT_FOLLOWED(o);
}

TEST_P(Pop3Save, SaveAndDeleteRemovesOnlyWhatWasSaved) {
  Outcome o = Save("SAVD 2-3", Join({Retr(2, "two"), Retr(3, "three"), Ask("DELE 2", "+OK\r\n"),
                                     Ask("DELE 3", "+OK\r\n"), Quit()}),
                   dir.path());
  EXPECT_EQ(o.count, 2);
  EXPECT_FOLLOWED(o);
  // A refused RETR ends the range: the saved ones before it are deleted.
  TempDir folder;
  o = Save("SAVD 1-3", Join({Retr(1, "one"), Ask("RETR 2", "-ERR locked\r\n"), Ask("DELE 1", "+OK\r\n"), Quit()}),
           folder.path());
  EXPECT_EQ(o.count, 1);
  EXPECT_EQ(o.error, "POP3 error -ERR locked");
  EXPECT_FOLLOWED(o);
  // DELE n-m reports its count, stopping at a refusal.
  Call call;
  call.command = "DELE 1-3";
  o = RunPop3(Join({Login(), Ask("DELE 1", "+OK\r\n"), Ask("DELE 2", "-ERR no\r\n"), Quit()}), GetParam(), call);
  EXPECT_EQ(o.error, "1 message(s) deleted");
  EXPECT_FOLLOWED(o);
}

TEST_P(Pop3Save, TimeOutMidTransferDeletesThePartialFile) {
  // SAVEALLD: message 1 is saved, message 2 stops half way; only message 1
  // may be deleted.
  std::vector<Step> work = Join({Stat(3, 30), Retr(1, "one"), {{C, "RETR 2\r\n"}, {S, "+OK\r\npartial"}, Stall(3000)}});
  Outcome o = Save("SAVEALLD", work, dir.path(), "u", "1");
  EXPECT_EQ(o.count, 3);
  EXPECT_EQ(o.items[1], "<null>");
  EXPECT_EQ(o.items[2], "<null>");
  EXPECT_EQ(o.error, "POP3 error no data");
  std::vector<std::string> names = FilesIn(dir.path());
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(ReadWholeFile(dir.path() + names[0]), "one\r\n");
  EXPECT_EQ(o.received.find("DELE 2"), std::string::npos) << o.received;
}

// The end line was looked for only in the last five bytes of each receive,
// so a server that sent its next answer in the same packet had it saved
// into the message, and the message was then deleted. The file ends at the
// first end line; the rest puts the connection out of step: the message
// stays saved and on the server, and nothing more is asked.
TEST_P(Pop3Save, BytesAfterTheEndLineStopTheCall) {
  // Byte by byte, the end line is complete before the bytes after it come.
  if (GetParam() == Delivery::ByteAtATime) GTEST_SKIP() << "only a packet holding both shows it";
  const std::string both = "+OK 5 octets\r\none\r\n.\r\n+OK 5 octets\r\ntwo\r\n.\r\n";
  struct Case {
    const char* command;
    std::vector<Step> work;
    int count;
  } cases[] = {
      {"SAVD 1-2", {{C, "RETR 1\r\n"}, {S, both}, ExpectClose()}, 1},
      {"SAVE 1-2", {{C, "RETR 1\r\n"}, {S, both}, ExpectClose()}, 1},
      {"SAVEALLD", Join({Stat(2, 20), {{C, "RETR 1\r\n"}, {S, both}, ExpectClose()}}), 1},
      // Out of step at the second message: the first is not deleted either.
      {"SAVD 1-3", Join({Retr(1, "zero"), {{C, "RETR 2\r\n"}, {S, both}, ExpectClose()}}), 2},
      // Sent ahead: bytes after the last answer asked for.
      {"SAVD 1-16", Join({SentAhead(16), {{S, RunAnswers(2, 15) + both}, ExpectClose()}}), 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    TempDir folder;
    Outcome o = Save(c.command, c.work, folder.path());
    EXPECT_EQ(o.count, c.count);
    ASSERT_GE(o.items.size(), static_cast<size_t>(c.count));
    EXPECT_EQ(ReadWholeFile(o.items[c.count - 1]), "one\r\n");
    EXPECT_EQ(o.error, "POP3 error answer out of step");
    EXPECT_EQ(o.received.find("DELE"), std::string::npos) << o.received;
    EXPECT_FOLLOWED(o);
  }
}

// SAVEALL read the count out of a buffer that was never cleared, so a
// short STAT answer took an earlier reply's digits: RETR 1 to 7 for a
// mailbox of 3. Only the answer's own bytes count; a count that is
// missing, negative or beyond 32 bits fails with the answer as the text.
TEST_P(Pop3Save, StatCountComesFromTheAnswerAlone) {
  for (const char* answer : {"+O", "+OK", "+OK -3 30", "+OK 4294967299 10", "+OK x"}) {
    SCOPED_TRACE(answer);
    for (const char* command : {"SAVEALL", "SAVEALLD"}) {
      Outcome o = Save(command, Join({Ask("STAT", std::string(answer) + "\r\n"), Quit()}), dir.path());
      EXPECT_EQ(o.count, 0);
      EXPECT_EQ(o.error, std::string("POP3 error ") + answer);
      EXPECT_FOLLOWED(o);
    }
    Call list;
    list.command = "SIZE";
    Outcome o = RunPop3(Join({Login(), Ask("STAT", std::string(answer) + "\r\n"), Quit()}), GetParam(), list);
    EXPECT_EQ(o.count, 0);
    EXPECT_EQ(o.error, std::string("POP3 error ") + answer);
    EXPECT_FOLLOWED(o);
  }
}

TEST_P(Pop3Save, SaveAllStopsAt255) {
  if (GetParam() == Delivery::ByteAtATime) GTEST_SKIP() << "255 transfers byte by byte take minutes";
  std::vector<Step> work = Join({Stat(300, 3000), NoCapa()});
  for (int i = 1; i <= 255; ++i) {
    auto retr = Retr(i, "m");
    work.insert(work.end(), retr.begin(), retr.end());
  }
  auto quit = Quit();
  work.insert(work.end(), quit.begin(), quit.end());
  Outcome o = Save("SAVEALL", work, dir.path());
  EXPECT_EQ(o.count, 255);
  EXPECT_EQ(FilesIn(dir.path()).size(), 255u);
  EXPECT_FOLLOWED(o);
  // A refused STAT ends the call at once, without QUIT.
  o = Save("SAVEALL", {{C, "STAT\r\n"}, {S, "-ERR locked\r\n"}, ExpectClose()}, dir.path());
  EXPECT_EQ(o.error, "POP3 error -ERR locked");
  EXPECT_FOLLOWED(o);
}

TEST(UidNames, FileNameFormAndBack) {
  struct Case {
    const char* id;
    const char* name;
  } cases[] = {
      {"a-X", "aX2DX58"},       {"abc.def.123", "abc.def.123"}, {"a_b+c/d\\e", "aX5FbX2BcX2FdX5Ce"},
      {"\x82\xa0", "X82XA0"},   {"NUL", "X4EX55X4C"},           {"nul.txt", "X6Eul.txt"},
      // Upper-case letters are escaped, so ids that differ only in case
      // never share a file on a disk that ignores case.
      {"abc", "abc"},           {"ABC", "X41X42X43"},           {"aBc.D", "aX42c.X44"},
      {"COM1", "X43X4FX4D1"},   {"lpt9.a.b", "X6Cpt9.a.b"},     {"com0", "com0"},
      {"console", "console"},   {"..", ".X2E"},                 {".", "X2E"},
      {"a.", "aX2E"},           {"a ", "aX20"},                 {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UidToFileName(c.id), c.name) << c.id;
    EXPECT_EQ(FileNameToUid(c.name), c.id) << c.name;
  }
  // Lowercase hexadecimal digits decode too; an X without two digits stays.
  EXPECT_EQ(FileNameToUid("aX2d"), "a-");
  EXPECT_EQ(FileNameToUid("aXz1X4"), "aXz1X4");
}

INSTANTIATE_TEST_SUITE_P(Deliveries, Pop3Save, BothDeliveries(), DeliveryName);

}  // namespace
