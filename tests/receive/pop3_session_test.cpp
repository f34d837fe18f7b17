// VPOP3 transcripts: argument checks, login, the command table and the
// listings. Every transcript runs whole and with each byte on its own.
#include <string>
#include <vector>

#include "digest/md5.h"
#include "receive/pop3_script.h"
#include "support/test_support.h"

namespace {

using namespace pop3_script;
using testing_support::TempDir;

// Plays the server's half of a POP3 conversation from a script and checks what VPOP3 returns
// (count, items, error text) as well as what it sends. A transcript is usually joined from login,
// the work under test and QUIT; RunPop3 starts a server of its own for it, makes one call and
// gathers an Outcome. EXPECT_FOLLOWED then requires that the server noted no failure, so a wrong
// conversation shows up even where the result is right. The fixture holds no state: it only
// carries the Delivery that its tests pass on through GetParam(). The plain TESTs run once, with
// Delivery::Whole or by calling VPOP3 directly.
class Pop3Session : public ::testing::TestWithParam<Delivery> {};

TEST(Pop3Checks, ArgumentsAreCheckedInOrderBeforeAnyConnection) {
  // A real listening port, so that the connection count checked further down shows whether a
  // refused call got as far as connecting.
  ScriptedServer server({Stall()}, Options{});
  const std::string target = std::string("127.0.0.1:") + std::to_string(server.port());
  TempDir dir;
  const std::string missing = dir.File("missing");
  const std::string good = dir.path();
  const std::string quoted = ">" + good;
  const std::string both = "><" + good;
  const std::string badQuoted = ">" + missing;
  // Several rows have more than one bad field, and the expected error names the one that must be
  // found first. The first row has a null server, three empty texts and no array, yet only the
  // server may be reported. When adding a check to VPOP3, place its row by that order.
  struct Case {
    const char* server;
    const char* user;
    const char* password;
    const char* command;
    const char* folder;
    bool array;
    const char* error;
  } cases[] = {
      {nullptr, "", "", "", nullptr, false, "Invalid Server field"},
      {target.c_str(), nullptr, "p", "STAT", nullptr, true, "Invalid NAME field"},
      {target.c_str(), "", nullptr, nullptr, nullptr, false, "Invalid NAME field"},
      {target.c_str(), "u", "", "", nullptr, false, "Invalid PASSWORD field"},
      {target.c_str(), "u", "p", "", nullptr, false, "Invalid COMMAND field"},
      {target.c_str(), "u", "p", "STAT", nullptr, false, "Invalid RETARRAY field"},
      {target.c_str(), "u", "p", "STAT", missing.c_str(), true, "Path is not Directory"},
      {target.c_str(), "u", "p", "STAT", badQuoted.c_str(), true, "Path is not Directory"},
      {target.c_str(), "u", "p", "STAT", "", true, "Path is not Directory"},
      {target.c_str(), "u", "p", "RETR 1", nullptr, true, "Invalid COMMAND field"},
      {target.c_str(), "u", "p", "SAVE 3-2", nullptr, true, "Invalid COMMAND field"},
      {target.c_str(), "u", "p", "DELE 0", nullptr, true, "Invalid COMMAND field"},
      {target.c_str(), "u", "p", "LIST -2", nullptr, true, "Invalid COMMAND field"},
      {target.c_str(), "u", "p", "UIDL -2", nullptr, true, "Invalid COMMAND field"},
      {target.c_str(), "u", "p", "SIZE 0--1", nullptr, true, "Invalid COMMAND field"},
      {target.c_str(), "u", "p", "SAVE", nullptr, true, "Invalid COMMAND field"},
      {target.c_str(), "u", "p", "SAVD x", nullptr, true, "Invalid COMMAND field"},
      {target.c_str(), "u", "p", "LIST 1-3", missing.c_str(), true, "Path is not Directory"},
      // A line end in a field would smuggle a command of its own.
      {target.c_str(), "u\r\nDELE 1", "p", "STAT", nullptr, true, "Invalid NAME field"},
      {target.c_str(), "u", "p\nDELE 1", "STAT", nullptr, true, "Invalid PASSWORD field"},
      {target.c_str(), "u", "p", "LIST 1\r\nDELE 1", nullptr, true, "Invalid COMMAND field"},
      {target.c_str(), "u", "p", "DELU aX0DX0ADELE 1", nullptr, true, "Invalid COMMAND field"},
      // Saving by id is IMAP's alone.
      {target.c_str(), "u", "p", "SAVU 1", nullptr, true, "Invalid COMMAND field"},
      {target.c_str(), "u", "p", "DELU aX0a", nullptr, true, "Invalid COMMAND field"},
  };
  for (const Case& c : cases) {
    StringArray array;
    array.count = 0;
    // Starts as "x" so that a call which leaves the buffer untouched can't match an expected text.
    char error[kPop3ErrorSize] = "x";
    // A std::string can't be built from null, so null becomes empty here; the call below looks at
    // the row again and passes null where the row had it. Null and empty thus stay separate
    // inputs.
    std::string user = c.user ? c.user : "", password = c.password ? c.password : "",
                command = c.command ? c.command : "";
    int count = VPOP3(c.server, c.user ? &user[0] : nullptr, c.password ? &password[0] : nullptr,
                      c.command ? &command[0] : nullptr, c.folder, c.array ? reinterpret_cast<int*>(&array) : nullptr,
                      error);
    EXPECT_EQ(count, 0) << c.error;
    EXPECT_STREQ(error, c.error) << (c.command ? c.command : "") << " " << (c.folder ? c.folder : "");
  }
  // A command of 64 characters is too long; without an error buffer nothing
  // is written and nothing happens.
  StringArray array;
  char error[kPop3ErrorSize];
  // 4 characters plus 60 blanks make the 64.
  std::string user = "u", password = "p", command = "STAT" + std::string(60, ' ');
  EXPECT_EQ(VPOP3(target.c_str(), &user[0], &password[0], &command[0], nullptr, reinterpret_cast<int*>(&array), error), 0);
  EXPECT_STREQ(error, "Invalid COMMAND field");
  EXPECT_EQ(VPOP3(target.c_str(), &user[0], &password[0], &command[0], nullptr, reinterpret_cast<int*>(&array), nullptr), 0);
  // Covers the whole table and both calls above. The runs below don't disturb it, as RunPop3
  // starts another server for each.
  EXPECT_EQ(server.Connections(), 0);
  // The accepted folder forms.
  for (const std::string& folder : {good, quoted, both, std::string(" anything")}) {
    // Call keeps only the pointer, so folder has to live until the run is over. Of the four forms
    // the last names no directory: a leading blank is accepted, while the empty string in the
    // table is refused.
    Call call;
    call.folder = folder.c_str();
    Outcome o = RunPop3(Join({Login(), Stat(0, 0), Quit()}), Delivery::Whole, call);
    EXPECT_EQ(o.error, "") << folder;
    EXPECT_FOLLOWED(o);
  }
}

TEST(Pop3Checks, ServerTextAndConnection) {
  StringArray array;
  char error[kPop3ErrorSize];
  std::string user = "u", password = "p", command = "STAT";
  // 0 and 65536 lie just outside the valid ports 1 to 65535; the third text has a name where the
  // number belongs, set off by a tab.
  for (const char* server : {"127.0.0.1:0", "127.0.0.1:65536", "127.0.0.1\tpop3"}) {
    EXPECT_EQ(VPOP3(server, &user[0], &password[0], &command[0], nullptr, reinterpret_cast<int*>(&array), error), 0);
    EXPECT_STREQ(error, "Invalid port number") << server;
  }
  const std::string refused = "127.0.0.1:" + std::to_string(ScriptedServer::UnusedPort()) + ":5";
  EXPECT_EQ(VPOP3(refused.c_str(), &user[0], &password[0], &command[0], nullptr, reinterpret_cast<int*>(&array), error), 0);
  // "Cant connect Server " is 20 characters long. What follows it is left open except that it must
  // not be a bare 0, which would mean that the cause of the failure was lost.
  EXPECT_EQ(std::string(error).substr(0, 20), "Cant connect Server ");
  EXPECT_NE(std::string(error), "Cant connect Server 0");
}

TEST_P(Pop3Session, StatAndRefusals) {
  Call stat;
  Outcome o = RunPop3(Join({Login(), Stat(2, 900), Quit()}), GetParam(), stat);
  EXPECT_EQ(o.count, 1);
  EXPECT_THAT(o.items, ::testing::ElementsAre("2 900"));
  EXPECT_EQ(o.error, "");
  EXPECT_FOLLOWED(o);

  // 75 characters, of which the error text quotes the first 60: "-ERR " and 55 of the 70 r's.
  const std::string longReply = "-ERR " + std::string(70, 'r');
  // A refusal during login is followed by a close without QUIT, whereas a refused STAT comes after
  // a good login and the session still ends with QUIT.
  struct Case {
    const char* name;
    std::vector<Step> script;
    std::string error;
  } cases[] = {
      {"greeting", {{S, longReply + "\r\n"}, ExpectClose()}, "POP3 error " + longReply.substr(0, 60)},
      {"user", {{S, "+OK\r\n"}, {C, "USER u\r\n"}, {S, "-ERR who\r\n"}, ExpectClose()}, "POP3 error -ERR who"},
      {"password",
       {{S, "+OK\r\n"}, {C, "USER u\r\n"}, {S, "+OK\r\n"}, {C, "PASS p\r\n"}, {S, longReply + "\r\n"}, ExpectClose()},
       "POP3 error " + longReply.substr(0, 60)},
      {"stat", Join({Login(), Ask("STAT", "-ERR busy\r\n"), Quit()}), "POP3 error -ERR busy"},
      // A greeting that never comes fails at the time-out, without QUIT.
      {"silence", {Stall(2500)}, "POP3 error "},
  };
  for (const Case& c : cases) {
    Call call;
    // Shortened from the default 5 so that the silence case reaches its time-out while the server
    // is still stalling.
    call.timeout = "1";
    Outcome r = RunPop3(c.script, GetParam(), call);
    EXPECT_EQ(r.count, 0) << c.name;
    EXPECT_EQ(r.error, c.error) << c.name;
    EXPECT_FOLLOWED(r) << c.name;
  }
}

// The first two characters of the password choose the login: "a " tries APOP and falls back to
// USER and PASS, "A " allows APOP alone. The marker is never part of the password sent or
// digested.
TEST_P(Pop3Session, ApopAndItsFallbacks) {
  // The stamp sits far into a greeting longer than the quoted 60 characters.
  const std::string stamp = "<1896.697170952@dbc.mtview.ca.us>";
  // The stamp begins at offset 4 + 100 + 1 = 105, so it is found only if the search runs over the
  // full greeting and not over the part kept for error texts.
  const std::string greeting = "+OK " + std::string(100, 'g') + " " + stamp + " ready";
  char digest[33];
  // The digest covers the stamp with its angle brackets, directly followed by the password without
  // its marker. The buffer holds 32 hex digits and the ending null.
  Md5Hex((stamp + "tanstaaf").c_str(), digest);
  const std::string apop = std::string("APOP mrose ") + digest + "\r\n";
  // Falling back after a refused APOP goes on over the same connection, without a new greeting. In
  // the last "A " case the greeting has a '<' but no '>', which doesn't count as a stamp, so the
  // client closes before sending any command.
  struct Case {
    const char* name;
    std::string password;
    std::vector<Step> script;
    std::string error;
  } cases[] = {
      {"apop", "a tanstaaf", Join({{{S, greeting + "\r\n"}, {C, apop}, {S, "+OK maildrop\r\n"}}, Stat(1, 5), Quit()}),
       ""},
      {"apop only", "A tanstaaf", Join({{{S, greeting + "\r\n"}, {C, apop}, {S, "+OK maildrop\r\n"}}, Stat(1, 5), Quit()}),
       ""},
      {"refused, then user and pass", "a tanstaaf",
       Join({{{S, greeting + "\r\n"}, {C, apop}, {S, "-ERR no\r\n"}, {C, "USER mrose\r\n"}, {S, "+OK\r\n"},
              {C, "PASS tanstaaf\r\n"}, {S, "+OK\r\n"}},
             Stat(1, 5), Quit()}),
       ""},
      {"refused, apop only", "A tanstaaf", {{S, greeting + "\r\n"}, {C, apop}, {S, "-ERR denied\r\n"}, ExpectClose()},
       "APOP error -ERR denied"},
      {"no stamp", "a tanstaaf",
       Join({{{S, "+OK ready\r\n"}, {C, "USER mrose\r\n"}, {S, "+OK\r\n"}, {C, "PASS tanstaaf\r\n"}, {S, "+OK\r\n"}},
             Stat(1, 5), Quit()}),
       ""},
      {"no stamp, apop only", "A tanstaaf", {{S, "+OK <no stamp here\r\n"}, ExpectClose()},
       "POP3 error  no APOP supported"},
      // Only the APOP marker comes off: "1 2345" is a password of its own.
      {"blank second", "1 2345",
       Join({{{S, greeting + "\r\n"}, {C, "USER mrose\r\n"}, {S, "+OK\r\n"}, {C, "PASS 1 2345\r\n"}, {S, "+OK\r\n"}},
             Stat(1, 5), Quit()}),
       ""},
  };
  for (const Case& c : cases) {
    Call call;
    call.user = "mrose";
    call.password = c.password;
    Outcome o = RunPop3(c.script, GetParam(), call);
    EXPECT_EQ(o.error, c.error) << c.name;
    // A good login is followed by STAT, which gives one item; a failed one gives none.
    EXPECT_EQ(o.count, c.error.empty() ? 1 : 0) << c.name;
    EXPECT_FOLLOWED(o) << c.name;
  }
}

TEST_P(Pop3Session, CommandTableMatchesPrefixes) {
  // work is what must pass between login and QUIT, so an empty one means that the command sends
  // nothing of its own and still ends without an error. SIZE asks STAT first and then LIST for
  // each number, and a refused LIST becomes an item instead of ending the call. The range is cut
  // at STAT's count: 2-9 of 3 messages asks for 2 and 3.
  struct Case {
    std::string command;
    std::vector<Step> work;
    std::vector<std::string> items;
  } cases[] = {
      // STATUS passes the table as STAT but is no form a handler takes.
      {"STATUS", {}, {}},
      {"SAVEALLX", {}, {}},
      {"stat", Stat(3, 30), {"3 30"}},
      {"size 2-3", Join({Stat(3, 30), Ask("LIST 2", "+OK 2 10\r\n"), Ask("LIST 3", "-ERR gone\r\n")}),
       {"2 10", "-ERR gone"}},
      {"UIDL", Join({Stat(2, 20), Ask("UIDL 1", "+OK 1 a\r\n"), Ask("UIDL 2", "+OK 2 b\r\n")}), {"1 a", "2 b"}},
      {"UIDL 2", Join({Stat(2, 20), Ask("UIDL 2", "+OK 2 b\r\n")}), {"2 b"}},
      {"SIZEX", Join({Stat(1, 20), Ask("LIST 1", "+OK 1 20\r\n")}), {"1 20"}},
      // Ranges: LIST 5 of 3 is refused, an empty range lists nothing.
      {"SIZE 3-2", Stat(3, 30), {}},
      {"SIZE 2-9", Join({Stat(3, 30), Ask("LIST 2", "+OK 2 10\r\n"), Ask("LIST 3", "+OK 3 10\r\n")}),
       {"2 10", "3 10"}},
  };
  for (const Case& c : cases) {
    Call call;
    call.command = c.command;
    Outcome o = RunPop3(Join({Login(), c.work, Quit()}), GetParam(), call);
    EXPECT_EQ(o.items, c.items) << c.command;
    EXPECT_EQ(o.error, "") << c.command;
    EXPECT_FOLLOWED(o) << c.command;
  }
  // These errors end with STAT's reply, as in "Over Message number" + "+OK 3 30". A range that
  // starts past the count is an error, unlike 2-9 above, which only ends past it. "+OK 3" fails
  // despite its +OK because the size is missing. Each session still closes with QUIT.
  struct Refusal {
    std::string command;
    std::vector<Step> work;
    std::string error;
  } refusals[] = {
      {"LIST 5", Stat(3, 30), "Over Message number+OK 3 30"},
      {"UIDL", Stat(0, 0), "No Message+OK 0 0"},
      {"SIZE", Ask("STAT", "+OK 3\r\n"), "POP3 error +OK 3"},
      {"SIZE", Ask("STAT", "-ERR\r\n"), "POP3 error -ERR"},
  };
  for (const Refusal& r : refusals) {
    Call call;
    call.command = r.command;
    Outcome o = RunPop3(Join({Login(), r.work, Quit()}), GetParam(), call);
    EXPECT_EQ(o.count, 0) << r.command;
    EXPECT_EQ(o.error, r.error) << r.command;
    EXPECT_FOLLOWED(o) << r.command;
  }
}

TEST_P(Pop3Session, HeaderListing) {
  // Continuation lines are joined to their header with one blank in place of the line end and tab.
  // X-Subject must not pass for Subject, and the Subject after the empty line belongs to the body
  // and must not replace the header's.
  const std::string first =
      "+OK top\r\n"
      "Received: from x\r\n"
      "\tby y\r\n"
      "Subject: =?ISO-2022-JP?B?GyRCJEYkOSRIGyhC?=\r\n"
      " and more\r\n"
      "X-Subject: not this\r\n"
      "From: Taro\r\n"
      "\t<taro@example.jp>\r\n"
      "Date: Tue, 5 Dec 2000 10:20:30 +0900\r\n"
      "\r\n"
      "Subject: a body line\r\n"
      ".\r\n";
  // Header names match in any case. The body line ".." is a stuffed dot and not the end of the
  // answer; taking it for the end would leave the real "." to be read as the reply to TOP 3.
  const std::string second =
      "+OK\r\n"
      "date: 1 Jan 2001 00:00:00 GMT\r\n"
      "subject: lower\r\n"
      "\r\n"
      "..\r\n"
      ".\r\n";
  const std::string third = "+OK\r\nX-Other: 1\r\n\r\n.\r\n";
  auto work = Join({Stat(4, 400), Ask("TOP 1 1", first), Ask("TOP 2 1", second), Ask("TOP 3 1", "-ERR no\r\n"),
                    Ask("TOP 4 1", third)});
  Call call;
  call.command = "LIST";
  // Dates are listed in local time, so the zone is fixed for the run: 10:20:30 +0900 stays as it
  // is, and 00:00:00 GMT becomes 09:00:00. It is set back before the checks.
  platform::UseTimeZone("Asia/Tokyo", "Tokyo Standard Time");
  Outcome o = RunPop3(Join({Login(), work, Quit()}), GetParam(), call);
  platform::UseTimeZone(nullptr, nullptr);
  const std::string japanese = "Subject: \x82\xc4\x82\xb7\x82\xc6 and more";
  // The refused TOP 3 leaves a null item, so an item's place still gives its message number. A
  // message without the three headers gets the bare labels.
  EXPECT_THAT(o.items, ::testing::ElementsAre(japanese + "\tFrom: Taro <taro@example.jp>\tDate: 2000/12/05 10:20:30",
                                              "subject: lower\tFrom:\tDate: 2001/01/01 09:00:00", "<null>",
                                              "Subject:\tFrom:\tDate:"));
  EXPECT_EQ(o.error, "");
  EXPECT_FOLLOWED(o);
}

// Headers as today's mailers write them: UTF-8 and Big5 words become
// Shift_JIS, '?' where it has no form.
TEST_P(Pop3Session, HeaderListingOtherCharsets) {
  // The two encoded words of the subject stand on separate lines, and the white space between them
  // is dropped when they are joined; the blank between an encoded word and plain text, as after
  // the From name, is kept.
  const std::string top =
      "+OK\r\n"
      "Subject: =?utf-8?b?5pel5pys6Kqe44Gu?=\r\n"
      " =?utf-8?q?caf=C3=A9?=\r\n"
      "From: =?big5?b?pKSk5Q==?= <c@example.tw>\r\n"
      "\r\n"
      ".\r\n";
  Call call;
  call.command = "LIST";
  Outcome o = RunPop3(Join({Login(), Stat(1, 100), Ask("TOP 1 1", top), Quit()}), GetParam(), call);
  // The literal is split after \xcc because c, a and f are hex digits too and would be read as
  // part of the escape.
  EXPECT_THAT(o.items, ::testing::ElementsAre("Subject: \x93\xfa\x96\x7b\x8c\xea\x82\xcc" "caf?\t"
                                              "From: \x92\x86\x95\xb6 <c@example.tw>\tDate:"));
  EXPECT_EQ(o.error, "");
  EXPECT_FOLLOWED(o);
}

// Where the server pipelines, the TOPs of a long listing go out in one
// write, and LIST's answer, which names the message, shows afterwards that
// no answer was left over; an answer sent twice drops the listing.
TEST_P(Pop3Session, HeaderListingSentAhead) {
  std::vector<Step> tops;
  std::string answers;
  std::vector<std::string> items;
  for (int k = 1; k <= 20; ++k) {
    // All 20 commands come before the single server step with the answers, so a client that waits
    // for the first answer before sending the second TOP can't follow this script.
    tops.push_back({C, "TOP " + std::to_string(k) + " 1\r\n"});
    // Message 4's refusal is one line without a closing ".", so the reader must not look for an
    // end line after -ERR, or it would swallow the answer to TOP 5.
    answers += k == 4 ? "-ERR gone\r\n" : "+OK\r\nSubject: s" + std::to_string(k) + "\r\n\r\n.\r\n";
    items.push_back(k == 4 ? "<null>" : "Subject: s" + std::to_string(k) + "\tFrom:\tDate:");
  }
  Call call;
  call.command = "LIST";
  Outcome o = RunPop3(Join({Login(), Stat(20, 2000), CapaPipelining(), tops, {{S, answers}},
                            Ask("LIST 20", "+OK 20 100\r\n"), Quit()}),
                      GetParam(), call);
  EXPECT_EQ(o.items, items);
  EXPECT_EQ(o.error, "");
  EXPECT_FOLLOWED(o);

  const std::string twice = "+OK\r\nSubject: s3\r\n\r\n.\r\n";
  // The server sends 21 answers to 20 TOPs. The client takes the extra one for message 1, so each
  // later answer is one place off and the one for message 20 is left over. LIST 20 then reads that
  // in place of its own reply, finds no 20 in it, and the call closes without QUIT and returns no
  // items.
  o = RunPop3(Join({Login(), Stat(20, 2000), CapaPipelining(), tops, {{S, twice + answers}}, {{C, "LIST 20\r\n"}},
                    {ExpectClose()}}),
              GetParam(), call);
  EXPECT_EQ(o.count, 0);
  EXPECT_EQ(o.error, "POP3 error answer out of step");
  // A byte at a time, the client may close before the server said all.
  if (GetParam() == Delivery::Whole) {
    EXPECT_FOLLOWED(o);
  }

  // Without PIPELINING one TOP at a time, as before.
  std::vector<Step> oneByOne;
  // Ask puts each reply before the next command. All 16 are refused, yet the count stays 16, since
  // null items are counted too.
  for (int k = 1; k <= 16; ++k) oneByOne = Join({oneByOne, Ask("TOP " + std::to_string(k) + " 1", "-ERR gone\r\n")});
  o = RunPop3(Join({Login(), Stat(16, 1600), NoCapa(), oneByOne, Quit()}), GetParam(), call);
  EXPECT_EQ(o.count, 16);
  EXPECT_FOLLOWED(o);
}

TEST(Pop3Listing, TopAnswerWithoutEndStopsTheListing) {
  // Header lines without stop: the listing gives up at its bound instead of
  // reading for ever, keeps what it found and closes the connection.
  std::string endless = "+OK\r\nSubject: endless\r\n";
  // 25,000 lines of 14 bytes, some 350,000 bytes, with no empty line and no "." among them. The
  // script then expects a close, with neither TOP 2 nor QUIT.
  for (int i = 0; i < 25000; ++i) endless += "X-More: line\r\n";
  Call call;
  call.command = "LIST";
  Outcome o = RunPop3(Join({Login(), Stat(2, 20), {{C, "TOP 1 1\r\n"}, {S, endless}, ExpectClose()}}), Delivery::Whole,
                      call);
  EXPECT_THAT(o.items, ::testing::ElementsAre("Subject: endless\tFrom:\tDate:"));
  EXPECT_FOLLOWED(o);
}

// A reply line without end was kept whole and the call never returned:
// every single-line reply is read within 1 MiB, then the connection is
// closed and the call fails.
TEST(Pop3Replies, OneLineWithoutEndEndsTheCall) {
  // Passes 1 MiB by 14 bytes, the 4 of "+OK " and 10 more, and has no CR LF.
  const std::string endless = "+OK " + std::string((1 << 20) + 10, 'x');
  // What the caller sees depends on how far the call got. In the greeting or STAT the error is the
  // bare "POP3 error ", with none of the long line quoted. In SIZE and UIDL, once STAT has
  // succeeded, the list is just empty and so is the error. DELE reports its tally through the
  // error text, here 0.
  struct Case {
    const char* command;
    std::vector<Step> script;
    const char* error;
  } cases[] = {
      {"STAT", {{S, endless}, ExpectClose()}, "POP3 error "},
      {"STAT", Join({Login(), {{C, "STAT\r\n"}, {S, endless}, ExpectClose()}}), "POP3 error "},
      {"SIZE 1", Join({Login(), Stat(1, 10), {{C, "LIST 1\r\n"}, {S, endless}, ExpectClose()}}), ""},
      {"UIDL 1", Join({Login(), Stat(1, 10), {{C, "UIDL 1\r\n"}, {S, endless}, ExpectClose()}}), ""},
      {"DELE 1", Join({Login(), {{C, "DELE 1\r\n"}, {S, endless}, ExpectClose()}}), "0 message(s) deleted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    Call call;
    call.command = c.command;
    Outcome o = RunPop3(c.script, Delivery::Whole, call);
    EXPECT_EQ(o.count, 0);
    EXPECT_EQ(o.error, c.error);
    EXPECT_FOLLOWED(o);
  }
}

// Without this no TEST_P above would run. The plain TESTs aren't affected by it.
INSTANTIATE_TEST_SUITE_P(Deliveries, Pop3Session, BothDeliveries(), DeliveryName);

}  // namespace
