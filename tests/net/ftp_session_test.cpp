// The FTP client's control connection against the scripted server: replies
// of one and many lines, the logins, commands and what the log shows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/ftp_client.h"

namespace {

using namespace ftp_testing;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Plays whole FTP sessions from scripts in which S steps are the server's lines and C steps the
// lines it expects from the client. A test starts the server, connects an FtpClient, logs in and
// sends commands, checking return values, reply text and public fields on the way. Where the full
// exchange matters it ends the session, waits for the server to finish and only then compares
// Received with the script's client lines. LogTexts closes the log, so it comes after the last
// command whose line is wanted.
const std::vector<Step> kQuit = QuitSteps();

// The parameter goes to the server as its delivery option, so each login script must give the same
// result under both deliveries.
class FtpLogin : public ::testing::TestWithParam<Delivery> {};

// The greeting opens with "220-" and ends only at "220 ", so the two lines between them, which
// carry no code, belong to it. USER must wait for that last line. The log shows every line of the
// reply, but the password only as xxxxx.
TEST_P(FtpLogin, GreetingOfManyLinesThenUserAndPassword) {
  const std::vector<Step> script = Join(
      {{S, "220-Welcome\r\n"}, {S, "  to the test server\r\n"}, {S, "no code here\r\n"},
       {S, "220 ready\r\n"}, {C, "USER ann\r\n"}, {S, "331 password\r\n"},
       {C, "PASS secret\r\n"}, {S, "230 welcome\r\n"}},
      kQuit);
  ScriptedServer server(script, {GetParam()});
  // Declared after the server and therefore destroyed before it, so the client's connection ends
  // while the server object still exists.
  FtpClient c;
  ASSERT_EQ(c.Connect(server), 0);
  EXPECT_EQ(c.Login(), 0);
  EXPECT_EQ(c.socket().ftpOpen, 1);
  EXPECT_EQ(c.socket().ftpType, 'A');
  EXPECT_STREQ(c.socket().GetResp(), "230 welcome\r\n");
  EXPECT_STREQ(c.socket().ftpUser, "ann");
  c.socket().FtpClose();
  EXPECT_EQ(c.socket().ftpOpen, 0);
  ASSERT_TRUE(server.WaitFinished());
  EXPECT_EQ(server.Received(), ClientText(script));
  EXPECT_THAT(server.Failures(), IsEmpty());
  EXPECT_THAT(c.LogTexts(),
              ElementsAre("220-Welcome", "  to the test server", "no code here", "220 ready",
                          "USER ann", "331 password", "PASS xxxxx", "230 welcome", "QUIT",
                          "221 bye"));
}

// A 230 in answer to USER completes the login. The password passed in appears nowhere in the
// script, so a PASS line sent anyway would make Received differ.
TEST_P(FtpLogin, UserAnsweredWith230NeedsNoPassword) {
  const std::vector<Step> script = Join(
      {{S, "220 ready\r\n"}, {C, "USER ann\r\n"}, {S, "230 no password needed\r\n"}}, kQuit);
  ScriptedServer server(script, {GetParam()});
  FtpClient c;
  ASSERT_EQ(c.Connect(server), 0);
  EXPECT_EQ(c.Login("ann", "never sent"), 0);
  c.socket().FtpClose();
  ASSERT_TRUE(server.WaitFinished());
  EXPECT_EQ(server.Received(), ClientText(script));
  EXPECT_THAT(server.Failures(), IsEmpty());
}

// UTF-8 host text asks the server for its features after the login and
// turns UTF-8 names on where they are listed; Shift_JIS mode asks nothing.
TEST_P(FtpLogin, Utf8HostTextTurnsUtf8NamesOnWhereOffered) {
  const std::vector<Step> login = {{S, "220 ready\r\n"}, {C, "USER ann\r\n"}, {S, "331 password\r\n"},
                                   {C, "PASS secret\r\n"}, {S, "230 welcome\r\n"}};
  const std::vector<Step> feat = {{C, "FEAT\r\n"}};
  struct Case {
    const char* charset;
    std::vector<Step> after;
  };
  // In the first case UTF8 is listed and OPTS must follow. UTF8X must not count as UTF8, so the
  // second case goes straight to QUIT. A server that does not know FEAT must not fail the login,
  // and the Shift_JIS case has no steps between login and QUIT.
  const Case cases[] = {
      {"UTF-8", Join(feat, {{S, "211-Features:\r\n MDTM\r\n UTF8\r\n211 End\r\n"}, {C, "OPTS UTF8 ON\r\n"},
                            {S, "200 always in UTF8 mode\r\n"}})},
      {"UTF-8", Join(feat, {{S, "211-Features:\r\n MDTM\r\n UTF8X\r\n211 End\r\n"}})},
      {"UTF-8", Join(feat, {{S, "500 unknown command\r\n"}})},
      {"Shift_JIS", {}},
  };
  for (const Case& c : cases) {
    // Set before the login, because the login is where the charset decides whether FEAT is sent.
    testing_support::ScopedHostCharset mode(c.charset);
    const std::vector<Step> script = Join(Join(login, c.after), kQuit);
    ScriptedServer server(script, {GetParam()});
    FtpClient client;
    ASSERT_EQ(client.Connect(server), 0);
    EXPECT_EQ(client.Login(), 0);
    client.socket().FtpClose();
    ASSERT_TRUE(server.WaitFinished());
    EXPECT_EQ(server.Received(), ClientText(script));
    EXPECT_THAT(server.Failures(), IsEmpty());
  }
}

INSTANTIATE_TEST_SUITE_P(Deliveries, FtpLogin, BothDeliveries(), DeliveryName);

// A refusal in the greeting ends the login before USER: the result is 1, ftpOpen stays 0 and the
// server receives nothing. The middle line has no code and is still kept in the reply text.
TEST(FtpReply, ClassFourGreetingRefusesTheLoginWithoutUser) {
  const char* const greeting = "421-too many users\r\ntry again\r\n421 later\r\n";
  ScriptedServer server({{S, greeting}, Stall(500), Close()});
  FtpClient c;
  ASSERT_EQ(c.Connect(server), 0);
  EXPECT_EQ(c.Login(), 1);
  EXPECT_EQ(c.socket().ftpOpen, 0);
  EXPECT_STREQ(c.socket().GetResp(), greeting);
  // Close rather than FtpClose, since no login is open and the script expects no QUIT.
  c.socket().Close();
  ASSERT_TRUE(server.WaitFinished());
  EXPECT_EQ(server.Received(), "");
}

// A login can fail and still leave ftpOpen at 1. The field therefore tells that the session is
// owed a QUIT, not that the user was accepted.
TEST(FtpReply, RefusedPasswordKeepsTheLoginOpenForQuit) {
  const std::vector<Step> script = Join(
      {{S, "220 ready\r\n"}, {C, "USER ann\r\n"}, {S, "331 password\r\n"},
       {C, "PASS secret\r\n"}, {S, "530 Login incorrect\r\n"}},
      kQuit);
  ScriptedServer server(script);
  {
    // The inner block destroys the client before the wait below; the script's QUIT comes from the
    // destructor, so waiting inside the block would wait for a line not yet sent.
    FtpClient c;
    ASSERT_EQ(c.Connect(server), 0);
    EXPECT_EQ(c.Login(), 1);
    EXPECT_EQ(c.socket().ftpOpen, 1);  // the destructor sends QUIT
  }
  ASSERT_TRUE(server.WaitFinished());
  EXPECT_EQ(server.Received(), ClientText(script));
}

// The reply is 1331 bytes: 12 for the first line, ten lines of 32, thirty of 33 and 9 for the
// last. The stored text is cut, but the client must still read to "211 End", or the leftover lines
// would be taken for the answer to NOOP.
TEST(FtpReply, LongReplyKeepsItsFirstLinesAndIsReadToItsEnd) {
  std::string reply = "211-Status\r\n";
  for (int i = 0; i < 40; ++i) reply += " line " + std::to_string(i) + " of a long status reply\r\n";
  reply += "211 End\r\n";
  const std::vector<Step> script =
      Join(Join(LoginSteps(), {{C, "STAT\r\n"}, {S, reply}, {C, "NOOP\r\n"}, {S, "200 ok\r\n"}}),
           kQuit);
  ScriptedServer server(script);
  FtpClient c;
  ASSERT_EQ(c.Connect(server), 0);
  ASSERT_EQ(c.Login(), 0);
  EXPECT_EQ(c.Command("STAT"), 2);
  // Copied now because the NOOP below replaces the reply text.
  std::string text = c.socket().GetResp();
  // Lines are kept whole while the text stays below 1024 bytes; the
  // short last line still fits.
  std::string kept;
  for (size_t at = 0; at < reply.size();) {
    size_t end = reply.find("\r\n", at) + 2;
    if (kept.size() + (end - at) < 1024) kept += reply.substr(at, end - at);
    at = end;
  }
  EXPECT_EQ(text, kept);
  // Guards the test itself: the reply must really have come close to the limit.
  EXPECT_GT(text.size(), 900u);
  EXPECT_EQ(c.Command("NOOP"), 2);  // the next reply, not the rest of this one
  EXPECT_STREQ(c.socket().GetResp(), "200 ok\r\n");
  c.socket().FtpClose();
  ASSERT_TRUE(server.WaitFinished());
  EXPECT_THAT(server.Failures(), IsEmpty());
}

// After "214-" only a line with the same code and a space ends the reply. "200 not the end" looks
// like a final line but has another code, so it is kept as text and ftpCode stays 214.
TEST(FtpReply, LaterLineWithAnotherCodeContinuesTheReply) {
  const std::vector<Step> script = Join(
      Join(LoginSteps(), {{C, "HELP\r\n"}, {S, "214-Commands\r\n200 not the end\r\n214 End\r\n"}}),
      kQuit);
  ScriptedServer server(script);
  FtpClient c;
  ASSERT_EQ(c.Connect(server), 0);
  ASSERT_EQ(c.Login(), 0);
  EXPECT_EQ(c.Command("HELP"), 2);
  EXPECT_STREQ(c.socket().GetResp(), "214-Commands\r\n200 not the end\r\n214 End\r\n");
  EXPECT_EQ(c.socket().ftpCode, 214);
  c.socket().FtpClose();
}

// A server that never finishes its reply must not hold the client forever. Command gives 0, which
// is no reply class, and drops the connection, because the unread lines would otherwise answer the
// next command.
TEST(FtpReply, EndlessContinuationStopsAtTheBound) {
  std::string flood;
  // 1200 lines of 10 bytes, 12000 in all, only have to exceed the client's bound. If that bound
  // were raised beyond them, the reply would end normally and Command would return 2.
  for (int i = 0; i < 1200; ++i) flood += "250-more\r\n";
  ScriptedServer server(Join(LoginSteps(), {{C, "STAT\r\n"}, {S, flood + "250 end\r\n"}}));
  FtpClient c;
  ASSERT_EQ(c.Connect(server), 0);
  ASSERT_EQ(c.Login(), 0);
  EXPECT_EQ(c.Command("STAT"), 0);
  // The rest of the reply is never read: the connection is out of step.
  EXPECT_EQ(c.socket().IsConnected(), 0);
  EXPECT_THAT(c.LogTexts(), Contains("reply too long"));
}

TEST(FtpReply, TimeOutIsLoggedAndSticky) {
  // The stall has to outlast the one second given to Connect below, or the server would close
  // before the time-out and the result would be another one.
  ScriptedServer server(Join(LoginSteps(), {{C, "NOOP\r\n"}, Stall(1500), Close()}));
  FtpClient c;
  ASSERT_EQ(c.Connect(server, 1), 0);
  ASSERT_EQ(c.Login(), 0);
  EXPECT_EQ(c.Command("NOOP"), -2);
  EXPECT_EQ(c.socket().abortState, 1);
  EXPECT_EQ(c.Command("NOOP"), -2);  // at once: the time-out is sticky
  EXPECT_THAT(c.LogTexts(), Contains("Timeout!"));
}

// The client handles "pasv" itself, in lower case too: it sets passive and returns 2 as if a
// server had agreed. The script has no PASV step, and the NOOP after it shows that the replies are
// still in step.
TEST(FtpCommand, PasvSendsNothingAndSwitchesMode) {
  const std::vector<Step> script = Join(Join(LoginSteps(), {{C, "NOOP\r\n"}, {S, "200 ok\r\n"}}), kQuit);
  ScriptedServer server(script);
  FtpClient c;
  ASSERT_EQ(c.Connect(server), 0);
  ASSERT_EQ(c.Login(), 0);
  EXPECT_EQ(c.socket().passive, 0);
  EXPECT_EQ(c.Command("pasv"), 2);
  EXPECT_EQ(c.socket().passive, 1);
  EXPECT_EQ(c.Command("NOOP"), 2);
  c.socket().FtpClose();
  ASSERT_TRUE(server.WaitFinished());
  EXPECT_EQ(server.Received(), ClientText(script));
}

// Command returns the first digit of the reply code, so 150 gives 1, 350 gives 3 and 550 gives 5.
// It returns on a 1xx reply without waiting for a final one, which is why B can follow A at once.
TEST(FtpCommand, ReplyClassesAndCodesOutsideTheRange) {
  const std::vector<Step> script =
      Join(Join(LoginSteps(), {{C, "A\r\n"}, {S, "150 one\r\n"}, {C, "B\r\n"}, {S, "350 three\r\n"},
                               {C, "C\r\n"}, {S, "550 five\r\n"}, {C, "D\r\n"},
                               {S, "999 odd\r\n099 odd too\r\n"}, {S, "200 ok\r\n"}}),
           kQuit);
  ScriptedServer server(script);
  FtpClient c;
  ASSERT_EQ(c.Connect(server), 0);
  ASSERT_EQ(c.Login(), 0);
  EXPECT_EQ(c.Command("A"), 1);
  EXPECT_EQ(c.Command("B"), 3);
  EXPECT_EQ(c.Command("C"), 5);
  // Lines whose code is outside 100 to 599 continue the reply.
  EXPECT_EQ(c.Command("D"), 2);
  EXPECT_STREQ(c.socket().GetResp(), "999 odd\r\n099 odd too\r\n200 ok\r\n");
  c.socket().FtpClose();
  ASSERT_TRUE(server.WaitFinished());
  EXPECT_THAT(server.Failures(), IsEmpty());
}

// A line break in any text would send a second command of the caller's
// making (or the server's, or whoever wrote the text); too long a line
// would not fit the line buffer. Both are refused and nothing goes out.
TEST(FtpCommand, LineBreaksAndOverlongLinesAreRefused) {
  // Only the commands that may go out are listed. A refused line that reached the server would
  // break the script and show up in Received.
  const std::vector<Step> script = Join(Join(LoginSteps(), {{C, "NOOP\r\n"}, {S, "200 ok\r\n"},
                                                            {C, std::string(509, 'x') + "\r\n"},
                                                            {S, "500 what\r\n"}}),
                                        kQuit);
  ScriptedServer server(script);
  FtpClient c;
  ASSERT_EQ(c.Connect(server), 0);
  ASSERT_EQ(c.Login(), 0);
  // A lone CR or LF counts as a break just like the pair, also at the end of the line or as its
  // only character.
  for (const char* line : {"DELE a\r\nDELE b", "DELE a\nDELE b", "DELE a\r", "\n"}) {
    SCOPED_TRACE(line);
    EXPECT_EQ(c.Command(line), -1);
  }
  // With CR LF and a terminating zero, 509 characters make 512 bytes; 510 would make 513.
  EXPECT_EQ(c.Command(std::string(510, 'x')), -1);
  // The refusals return -1 without touching the connection, so the next good command gets its own
  // reply.
  EXPECT_EQ(c.Command("NOOP"), 2);
  EXPECT_EQ(c.Command(std::string(509, 'x')), 5);  // the longest line that fits
  c.socket().FtpClose();
  ASSERT_TRUE(server.WaitFinished());
  EXPECT_EQ(server.Received(), ClientText(script));
  EXPECT_THAT(c.LogTexts(), Contains("command refused: it holds a line break"));
}

// Each of the five texts is checked before the first line goes out, not when its turn comes. With
// a break in the first password even the harmless "USER fw" must not be sent.
TEST(FtpLoginChecks, LineBreakInAnyLoginTextRefusesBeforeAnythingIsSent) {
  // A null text stands for an argument the case does not use.
  struct Case {
    const char* what;
    const char* firstUser;
    const char* firstPassword;
    const char* command;
    const char* user;
    const char* password;
  };
  const Case cases[] = {
      {"user", nullptr, nullptr, nullptr, "ann\r\nDELE x", "secret"},
      {"password", nullptr, nullptr, nullptr, "ann", "secret\nDELE x"},
      {"first user", "fw\r\nDELE x", "p", nullptr, "ann", "secret"},
      {"first password", "fw", "p\rDELE x", nullptr, "ann", "secret"},
      {"intermediate command", "fw", "p", "SITE host\r\nDELE x", "ann", "secret"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ScriptedServer server({{S, "220 ready\r\n"}, Stall(300), Close()});
    FtpClient c;
    ASSERT_EQ(c.Connect(server), 0);
    // Null becomes an empty string, so that taking the address of its first character is valid.
    auto copy = [](const char* text) { return text ? std::string(text) : std::string(); };
    std::string a = copy(k.firstUser), b = copy(k.firstPassword), m = copy(k.command),
                u = copy(k.user), p = copy(k.password);
    // The first user and the intermediate command are passed as null when unused; the first
    // password is then an empty string.
    EXPECT_EQ(c.socket().FtpConnect2(k.firstUser ? &a[0] : nullptr, &b[0],
                                     k.command ? &m[0] : nullptr, &u[0], &p[0]),
              1);
    EXPECT_EQ(c.socket().ftpOpen, 0);
    c.socket().Close();
    ASSERT_TRUE(server.WaitFinished());
    EXPECT_EQ(server.Received(), "");
  }
}

// Two logins on one connection: first the firewall's, then the intermediate command, then the real
// server's. ftpUser ends up with the second name.
TEST(FtpLoginChecks, FirewallLoginMasksBothPasswords) {
  const std::vector<Step> script = Join(
      {{S, "220 firewall\r\n"}, {C, "USER fw\r\n"}, {S, "331 password\r\n"},
       {C, "PASS fwsecret\r\n"}, {S, "230 through\r\n"}, {C, "SITE ftp.example\r\n"},
       {S, "220 connected\r\n"}, {C, "USER ann\r\n"}, {S, "331 password\r\n"},
       {C, "PASS secret\r\n"}, {S, "230 welcome\r\n"}},
      kQuit);
  ScriptedServer server(script);
  FtpClient c;
  ASSERT_EQ(c.Connect(server), 0);
  std::string fu = "fw", fp = "fwsecret", cmd = "SITE ftp.example", u = "ann", p = "secret";
  EXPECT_EQ(c.socket().FtpConnect2(&fu[0], &fp[0], &cmd[0], &u[0], &p[0]), 0);
  EXPECT_STREQ(c.socket().ftpUser, "ann");
  c.socket().FtpClose();
  ASSERT_TRUE(server.WaitFinished());
  EXPECT_EQ(server.Received(), ClientText(script));
  std::vector<std::string> log = c.LogTexts();
  EXPECT_THAT(log, Contains("PASS xxxxx"));
  for (const std::string& line : log) {
    // "fwsecret" contains "secret", so this one search covers both passwords.
    EXPECT_THAT(line, Not(HasSubstr("secret")));
  }
}

// The mask changes the log only: the server still gets the line as typed. Any spelling of PASS is
// logged in capitals with xxxxx, while "PASSWORD x" is another command and is shown whole.
TEST(FtpLog, PasswordLinesAreMaskedInAnyCase) {
  const std::vector<Step> script =
      Join(Join(LoginSteps(), {{C, "pass again1\r\n"}, {S, "503 no\r\n"}, {C, "Pass again2\r\n"},
                               {S, "503 no\r\n"}, {C, "PASSWORD x\r\n"}, {S, "500 what\r\n"}}),
           kQuit);
  ScriptedServer server(script);
  FtpClient c;
  ASSERT_EQ(c.Connect(server), 0);
  ASSERT_EQ(c.Login(), 0);
  EXPECT_EQ(c.Command("pass again1"), 5);
  EXPECT_EQ(c.Command("Pass again2"), 5);
  EXPECT_EQ(c.Command("PASSWORD x"), 5);  // not a password line
  c.socket().FtpClose();
  std::vector<std::string> log = c.LogTexts();
  std::vector<std::string> commands;
  for (const std::string& line : log) {
    // Server lines such as "331 password" begin with their code, so this picks out client lines
    // only. The first one found is the login's own PASS.
    if (line.compare(0, 4, "PASS") == 0 || line.compare(0, 4, "pass") == 0 ||
        line.compare(0, 4, "Pass") == 0) {
      commands.push_back(line);
    }
  }
  EXPECT_THAT(commands, ElementsAre("PASS xxxxx", "PASS xxxxx", "PASS xxxxx", "PASSWORD x"));
}

// Uses VSocket directly because FtpClient opens its log with 0, whereas 1 keeps the existing
// content.
TEST(FtpLog, AppendKeepsWhatIsThere) {
  ScriptedServer server({{S, "421 busy\r\n"}, Close()});
  testing_support::TempDir dir;
  std::string path = dir.File("append.log");
  ASSERT_TRUE(testing_support::WriteWholeFile(path, "earlier\r\n"));
  {
    VSocket s;
    ASSERT_EQ(s.OpenLog(&path[0], 1), 0);
    char host[] = "127.0.0.1", user[] = "ann", password[] = "secret";
    ASSERT_EQ(s.Connect(host, server.port(), 5), 0);
    EXPECT_EQ(s.FtpConnect(user, password), 1);
  }
  std::string log = testing_support::ReadWholeFile(path);
  // Checked first because substr throws when its start lies beyond the end. The 9 is the length of
  // the earlier line, the 21 that of the time stamp with its two blanks.
  ASSERT_GE(log.size(), 9u + 21u);
  EXPECT_EQ(log.substr(0, 9), "earlier\r\n");
  EXPECT_EQ(log.substr(9 + 21), "421 busy\r\n");
  // The folder does not exist, so the log cannot be created; OpenLog gives -1 and leaves no file
  // handle behind.
  std::string missing = dir.File("no-such-folder") + testing_support::Separator() + "x.log";
  VSocket t;
  EXPECT_EQ(t.OpenLog(&missing[0], 0), -1);
  EXPECT_EQ(t.logFile, platform::kInvalidFile);
}

// One script for each connection. The strings Login passed are gone by the time ReConnect runs, so
// the second USER and PASS can only come from copies the socket keeps.
TEST(FtpReconnect, ClosesConnectsAgainAndLogsIn) {
  const std::vector<Step> first = Join(LoginSteps(), {ExpectClose()});
  const std::vector<Step> second = Join(Join(LoginSteps(), {{C, "NOOP\r\n"}, {S, "200 ok\r\n"}}), kQuit);
  ScriptedServer server(std::vector<std::vector<Step>>{first, second}, Options{});
  FtpClient c;
  ASSERT_EQ(c.Connect(server), 0);
  ASSERT_EQ(c.Login(), 0);
  c.socket().Close();
  EXPECT_EQ(c.socket().ReConnect(), 0);
  EXPECT_EQ(c.Command("NOOP"), 2);
  c.socket().FtpClose();
  ASSERT_TRUE(server.WaitFinished(2));
  EXPECT_EQ(server.Connections(), 2);
  // Connections count from 0, so this is the second one.
  EXPECT_EQ(server.Received(1), ClientText(second));
  EXPECT_THAT(server.Failures(), IsEmpty());
  EXPECT_THAT(c.LogTexts(), Contains("reconnect"));
}

TEST(FtpReconnect, RefusedConnectionGivesItsCode) {
  ScriptedServer server(Join(LoginSteps(), {Stall()}));
  FtpClient c;
  ASSERT_EQ(c.Connect(server), 0);
  ASSERT_EQ(c.Login(), 0);
  // ReConnect reads the port from this public field. A failed connection gives the platform's
  // error code, not the 1 of a refused login.
  c.socket().port = ScriptedServer::UnusedPort();
  EXPECT_EQ(c.socket().ReConnect(), platform::kErrConnectionRefused);
}

// The same as after a refused password, but with a login that succeeded: destroying the client
// sends QUIT and the server sees a proper end.
TEST(FtpDestructor, EndsAnOpenLogin) {
  const std::vector<Step> script = Join(LoginSteps(), kQuit);
  ScriptedServer server(script);
  {
    FtpClient c;
    ASSERT_EQ(c.Connect(server), 0);
    ASSERT_EQ(c.Login(), 0);
  }
  ASSERT_TRUE(server.WaitFinished());
  EXPECT_EQ(server.Received(), ClientText(script));
  EXPECT_THAT(server.Failures(), IsEmpty());
}

}  // namespace
