// The conversation trace: SMTP, POP3, IMAP and FTP sessions against the scripted
// server show both directions, with every password, AUTH answer and token
// as a placeholder and message bodies by their first lines.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "foundation/com_values.h"
#include "digest/sasl.h"
#include "net/trace.h"
#include "net/vsocket.h"
#include "platform/file_access.h"
#include "receive/imap_entry.h"
#include "receive/pop3_entry.h"
#include "receive/pop3_link.h"
#include "send/errors.h"
#include "send/send_entry.h"
#include "servers/scripted_server.h"
#include "support/test_support.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using namespace testing_servers;
using namespace testing_support;

// Plays scripted mail and FTP conversations while a trace is on and then searches what was traced.
// A table pairs each server script with the client call that answers it, the fragments the trace
// must show and the texts it must not. One test runs the whole table through a callback, and the
// file test replays only the table's last entry. The trace is state held outside the test objects:
// it is set before a conversation and turned off before the result is read, and the fixture turns
// it off once more for tests that stop early.
struct Collected {
  std::vector<std::string> lines;  // "> text", "< text", "* text"
};

// The context is the Collected that was handed to SetTrace, so it must live until the trace is
// turned off. The direction arrives as the character itself: '<' with "220 ready" is stored as "<
// 220 ready".
void Collect(void* context, int direction, const char* line) {
  static_cast<Collected*>(context)->lines.push_back(std::string(1, static_cast<char>(direction)) + " " + line);
}

// Gives the encoded form of a secret, which must be kept out of the trace too, since Base64 is
// undone by anyone who reads it.
std::string Base64Of(const std::string& text) { return SaslBase64(text); }

// One conversation of the table. The client call is a function that takes the server, because the
// port to connect to is known only once the server exists.
struct Case {
  const char* name;
  std::vector<Step> script;
  std::function<void(const ScriptedServer&)> run;
  std::vector<std::string> traced;   // lines that must be in the trace, in order
  std::vector<std::string> secrets;  // texts no line may hold
};

// Its 8 characters matter: the literal login case adds one byte and its script expects the length
// {9}. Change the length here and that script has to change too.
const char kPassword[] = "Tr4ce-Pw";

// The "me" before the slash is the name the scripts expect back in "EHLO me".
std::string SmtpTarget(const ScriptedServer& server) {
  return "me/" + std::string(server.host()) + ":" + std::to_string(server.port()) + ":10";
}

// The login travels in the sender argument after a tab, as "tim:" and the password. A second tab
// and "plain" or "cram-md5" asks for that mechanism; without it the script expects AUTH LOGIN.
void SendMail(const ScriptedServer& server, const std::string& login, const char* body) {
  char error[kSendErrorSize] = "";
  const std::string from = "f@x\t" + login;
  EXPECT_EQ(VSendMail(SmtpTarget(server).c_str(), "a@x", from.c_str(), "s", body, nullptr, error), 1) << error;
}

// The steps after greeting and login, shared by the SMTP cases. Addresses are matched by pattern
// and the body is heard up to the lone dot that ends an SMTP message, so the same steps fit every
// body.
std::vector<Step> SmtpMessage() {
  return {{L, "MAIL FROM: .*"}, {S, "250 ok\r\n"}, {L, "RCPT TO: .*"}, {S, "250 ok\r\n"},
          {C, "DATA\r\n"},      {S, "354 go\r\n"}, HearUntil("\r\n.\r\n"), {S, "250 queued\r\n"},
          {C, "QUIT\r\n"},      {S, "221 bye\r\n"}, Close()};
}

// Takes the first list by value and appends to that copy, so a shared list such as kEhlo stays as
// it is when several cases build on it.
std::vector<Step> Join(std::vector<Step> a, const std::vector<Step>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Offers all three mechanisms at once, so which one is used depends on the login text of the case
// and not on the server.
const std::vector<Step> kEhlo = {{S, "220 ready\r\n"}, {C, "EHLO me\r\n"}, {S, "250-x\r\n250 AUTH LOGIN PLAIN CRAM-MD5\r\n"}};

// The start of the password picks the login the script must expect: "A " leads to APOP, "p " to
// AUTH PLAIN, and no prefix to USER and PASS. It is taken by value because the entry point wants a
// writable char pointer.
void RunPop3(const ScriptedServer& server, std::string password) {
  std::string target = std::string(server.host()) + ":" + std::to_string(server.port()) + ":10";
  std::string user = "u", command = "STAT";
  StringArray array;
  array.count = 0;
  char error[kPop3ErrorSize] = "";
  EXPECT_EQ(VPOP3(target.c_str(), &user[0], &password[0], &command[0], nullptr, reinterpret_cast<int*>(&array), error),
            1)
      << error;
  // EXPECT_EQ does not leave the function, so this also runs after a failed call; count was set to
  // 0 beforehand for that reason.
  VFreeArray(reinterpret_cast<int*>(&array));
}

// As in RunPop3, a password that starts with "p " asks for SASL PLAIN, here through AUTHENTICATE;
// without the prefix the scripts expect LOGIN.
void RunImap(const ScriptedServer& server, std::string user, std::string password) {
  std::string target = std::string(server.host()) + ":" + std::to_string(server.port()) + ":10";
  std::string command = "STAT";
  StringArray array;
  array.count = 0;
  char error[kPop3ErrorSize] = "";
  EXPECT_EQ(VIMAP(target.c_str(), &user[0], &password[0], nullptr, &command[0], nullptr, reinterpret_cast<int*>(&array),
                  error),
            1)
      << error;
  VFreeArray(reinterpret_cast<int*>(&array));
}

// After an IMAP login: an empty INBOX and LOGOUT, tags from next on.
std::vector<Step> ImapAfterLogin(int next) {
  // With next 2, EXAMINE is expected as A2 and LOGOUT as A3, because the login used A1. IMAP
  // matches a completion to its command by the tag, so the server's OK lines must repeat the same
  // ones.
  const std::string a = "A" + std::to_string(next), b = "A" + std::to_string(next + 1);
  return {{C, a + " EXAMINE \"INBOX\"\r\n"}, {S, "* 0 EXISTS\r\n" + a + " OK\r\n"}, {C, b + " LOGOUT\r\n"},
          {S, b + " OK\r\n"}, ExpectClose()};
}

// Builds a fresh table on each call. The FTP login must stay last, because the file test takes it
// with back(). Lines that carry a secret are mostly heard by HearLine or a pattern, and the check
// on them is made in the trace. The PLAIN secrets give an explicit length, as in
// std::string("\0tim\0", 5), since a plain C string would end at its first NUL.
std::vector<Case> Cases() {
  const std::string pw = kPassword;
  return {
      {"SmtpAuthLogin",
       Join(Join(kEhlo, {{C, "AUTH LOGIN\r\n"}, {S, "334 VXNlcm5hbWU6\r\n"}, HearLine(), {S, "334 UGFzc3dvcmQ6\r\n"},
                         HearLine(), {S, "235 ok\r\n"}}),
            SmtpMessage()),
       [](const ScriptedServer& s) { SendMail(s, std::string("tim:") + kPassword, "Hi"); },
       {"* connected to 127.0.0.1 port", "< 220 ready", "> EHLO me", "> AUTH LOGIN", "< 334 VXNlcm5hbWU6",
        "> <secret>", "< 334 UGFzc3dvcmQ6", "> <secret>", "< 235 ok", "> DATA", "< 250 queued", "> QUIT"},
       {pw, Base64Of(pw), Base64Of("tim")}},
      {"SmtpAuthPlain", Join(Join(kEhlo, {HearLike("AUTH PLAIN .*"), {S, "235 ok\r\n"}}), SmtpMessage()),
       [](const ScriptedServer& s) { SendMail(s, std::string("tim:") + kPassword + "\tplain", "Hi"); },
       {"> AUTH PLAIN <secret>", "< 235 ok"},
       {pw, Base64Of(std::string("\0tim\0", 5) + pw)}},
      {"SmtpCramMd5",
       Join(Join(kEhlo, {{C, "AUTH CRAM-MD5\r\n"}, {S, "334 PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+\r\n"},
                         HearLine(), {S, "235 ok\r\n"}}),
            SmtpMessage()),
       [](const ScriptedServer& s) { SendMail(s, std::string("tim:") + kPassword + "\tcram-md5", "Hi"); },
       {"> AUTH CRAM-MD5", "< 334 PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+", "> <secret>", "< 235 ok"},
       {pw}},
      {"SmtpBodyByItsFirstLines", Join({{S, "220 ready\r\n"}, {C, "EHLO me\r\n"}, {S, "250 hello\r\n"}}, SmtpMessage()),
       [](const ScriptedServer& s) {
         char error[kSendErrorSize] = "";
         std::string body;
         for (int i = 1; i <= 40; ++i) body += "body line " + std::to_string(i) + "\r\n";
         // Called directly and not through SendMail, which would add a tab and a login to the
         // sender; this script offers no AUTH.
         EXPECT_EQ(VSendMail(SmtpTarget(s).c_str(), "a@x", "f@x", "s", body.c_str(), nullptr, error), 1) << error;
       },
       {"> DATA", "< 354 go", "* body: ", "< 250 queued"},
       {"body line 40", "body line 20"}},
      {"Pop3Pass",
       {{S, "+OK ready\r\n"}, {C, "USER u\r\n"}, {S, "+OK\r\n"}, HearLine(), {S, "+OK in\r\n"}, {C, "STAT\r\n"},
        {S, "+OK 0 0\r\n"}, {C, "QUIT\r\n"}, {S, "+OK bye\r\n"}, ExpectClose()},
       [](const ScriptedServer& s) { RunPop3(s, kPassword); },
       {"< +OK ready", "> USER u", "< +OK", "> PASS <secret>", "< +OK in", "> STAT", "< +OK 0 0"},
       {pw}},
      {"Pop3Apop",
       {{S, "+OK ready <1.2@x>\r\n"}, HearLike("APOP u [0-9a-f]{32}"), {S, "+OK in\r\n"}, {C, "STAT\r\n"},
        {S, "+OK 0 0\r\n"}, {C, "QUIT\r\n"}, {S, "+OK bye\r\n"}, ExpectClose()},
       [](const ScriptedServer& s) { RunPop3(s, std::string("A ") + kPassword); },
       {"> APOP u <secret>", "< +OK in"},
       {pw}},
      {"Pop3AuthPlain",
       {{S, "+OK ready\r\n"}, {C, "CAPA\r\n"}, {S, "+OK\r\nSASL PLAIN\r\n.\r\n"}, HearLike("AUTH PLAIN .*"),
        {S, "+OK in\r\n"}, {C, "STAT\r\n"}, {S, "+OK 0 0\r\n"},
        {C, "QUIT\r\n"}, {S, "+OK bye\r\n"}, ExpectClose()},
       [](const ScriptedServer& s) { RunPop3(s, std::string("p ") + kPassword); },
       {"> AUTH PLAIN <secret>"},
       {pw, Base64Of(std::string("\0u\0", 3) + pw)}},
      {"ImapLoginQuoted",
       Join({{S, "* OK [CAPABILITY IMAP4rev1] hi\r\n"}, HearLike("A1 LOGIN .*"), {S, "A1 OK [CAPABILITY IMAP4rev1] in\r\n"}},
            ImapAfterLogin(2)),
       [](const ScriptedServer& s) { RunImap(s, "u", kPassword); },
       {"< * OK [CAPABILITY IMAP4rev1] hi", "> A1 LOGIN \"u\" <secret>", "< A1 OK"},
       {pw}},
      // A password a quoted string cannot hold goes as a literal.
      {"ImapLoginLiteral",
       Join({{S, "* OK [CAPABILITY IMAP4rev1] hi\r\n"}, {C, "A1 LOGIN \"u\" {9}\r\n"}, {S, "+ go\r\n"},
             HearLine(), {S, "A1 OK [CAPABILITY IMAP4rev1] in\r\n"}},
            ImapAfterLogin(2)),
       [](const ScriptedServer& s) { RunImap(s, "u", std::string(kPassword) + "\x93"); },
       {"> A1 LOGIN \"u\" {9}", "< + go", "> <secret>", "< A1 OK"},
       {pw}},
      {"ImapAuthenticatePlain",
       Join({{S, "* OK [CAPABILITY IMAP4rev1 SASL-IR AUTH=PLAIN] hi\r\n"}, HearLike("A1 AUTHENTICATE PLAIN .*"),
             {S, "A1 OK [CAPABILITY IMAP4rev1] in\r\n"}},
            ImapAfterLogin(2)),
       [](const ScriptedServer& s) { RunImap(s, "u", std::string("p ") + kPassword); },
       {"> A1 AUTHENTICATE PLAIN <secret>"},
       {pw, Base64Of(std::string("\0u\0", 3) + pw)}},
      {"ImapAuthenticateAfterGoAhead",
       Join({{S, "* OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] hi\r\n"}, {C, "A1 AUTHENTICATE PLAIN\r\n"}, {S, "+ \r\n"},
             HearLine(), {S, "A1 OK [CAPABILITY IMAP4rev1] in\r\n"}},
            ImapAfterLogin(2)),
       [](const ScriptedServer& s) { RunImap(s, "u", std::string("p ") + kPassword); },
       {"> A1 AUTHENTICATE PLAIN", "> <secret>", "< A1 OK"},
       {pw, Base64Of(std::string("\0u\0", 3) + pw)}},
      {"FtpPass",
       {{S, "220 ready\r\n"}, {C, "USER ann\r\n"}, {S, "331 password\r\n"}, HearLine(), {S, "230 welcome\r\n"},
        {C, "QUIT\r\n"}, {S, "221 bye\r\n"}, Close()},
       [](const ScriptedServer& s) {
         VSocket socket;
         // Local strings, because Connect and FtpConnect take writable char pointers.
         std::string host = s.host(), user = "ann", password = kPassword;
         // A failed ASSERT returns from this lambda only; the test that called it goes on to wait
         // for the server and report.
         ASSERT_EQ(socket.Connect(&host[0], s.port(), 10), 0);
         EXPECT_EQ(socket.FtpConnect(&user[0], &password[0]), 0) << socket.GetResp();
         // Sends the QUIT that the script waits for and the trace must show.
         socket.FtpClose();
       },
       {"< 220 ready", "> USER ann", "< 331 password", "> PASS <secret>", "< 230 welcome", "> QUIT"},
       {pw}},
  };
}

class Trace : public ::testing::Test {
 protected:
  // Runs after a failed ASSERT as well. The callback's context is a local of the test body, so a
  // trace left on would hand later conversations a pointer to an object that is gone.
  void TearDown() override { net::SetTrace(nullptr, nullptr, nullptr); }
};

// Each case gets its own collector and its own server. The trace is on before the server is made,
// so it covers the connection itself.
TEST_F(Trace, ConversationsWithSecretsMasked) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    Collected collected;
    ASSERT_TRUE(net::SetTrace(Collect, &collected, nullptr));
    {
      ScriptedServer server(c.script);
      c.run(server);
      // The script must have run to its end before its failures are read.
      server.WaitFinished();
      EXPECT_THAT(server.Failures(), ::testing::IsEmpty()) << server.Received();
    }
    // From here on no line can be added, so the collected ones can be read.
    net::SetTrace(nullptr, nullptr, nullptr);
    std::string all;
    // The newline keeps a fragment from matching across the end of one line and the start of the
    // next.
    for (const std::string& line : collected.lines) all += line + "\n";
    size_t at = 0;
    for (const std::string& want : c.traced) {
      size_t found = all.find(want, at);
      EXPECT_NE(found, std::string::npos) << "no '" << want << "' after offset " << at << " in\n" << all;
      // Moving past the hit makes repeated fragments count: AUTH LOGIN lists "> <secret>" twice
      // and so needs two masked lines. After a miss the position stays, so the remaining fragments
      // are still looked for.
      if (found != std::string::npos) at = found + want.size();
    }
    // Searched from the start of the whole text, whatever the direction of the line.
    for (const std::string& secret : c.secrets) {
      EXPECT_EQ(all.find(secret), std::string::npos) << "'" << secret << "' in clear in\n" << all;
    }
  }
}

// A file trace: each line with the time and its direction, appended, to a
// file named in host text that only its owner may read.
TEST_F(Trace, FileTraceWithTimeAndDirection) {
  TempDir dir;
  const std::string path = dir.path() + HostText(u"トレース.txt");
  ASSERT_TRUE(net::SetTrace(nullptr, nullptr, path.c_str()));
  {
    // The last case is the FTP login, which provides the masked PASS line and the welcome reply
    // looked for below.
    ScriptedServer server(Cases().back().script);
    Cases().back().run(server);
    server.WaitFinished();
  }
  // Turned off first, so that the file is read only after the trace has let go of it.
  net::SetTrace(nullptr, nullptr, nullptr);
  std::string text = ReadWholeFile(path);
  // "hh:mm:ss.mmm > PASS <secret>" on a line of its own.
  const size_t at = text.find(" > PASS <secret>\n");
  ASSERT_NE(at, std::string::npos) << text;
  // The stamp has 12 characters. With fewer before the match, at - 12 would wrap round, as size_t
  // is unsigned.
  ASSERT_GE(at, 12u);
  const std::string stamp = text.substr(at - 12, 12);
  // A stamp at the very start of the file has no character before it, so that case is tested first
  // and text[at - 13] is not reached.
  EXPECT_TRUE(at == 12 || text[at - 13] == '\n') << text;
  for (size_t i = 0; i < stamp.size(); ++i) {
    // Positions 2 and 5 must be colons and position 8 a dot; '0' stands for any digit.
    // "09:41:07.250" passes. Only the form is checked, not the range of hours or minutes.
    const char want = i == 2 || i == 5 ? ':' : i == 8 ? '.' : '0';
    EXPECT_TRUE(want == '0' ? stamp[i] >= '0' && stamp[i] <= '9' : stamp[i] == want) << stamp;
  }
  EXPECT_THAT(text, ::testing::HasSubstr(" < 230 welcome\n"));
  EXPECT_EQ(text.find(kPassword), std::string::npos);
  // A negative answer means the question cannot be decided here, and the check is left out.
  const int others = platform::ReadableByOthers(path.c_str());
  if (others >= 0) {
    EXPECT_EQ(others, 0);
  }
  // A folder is no file to append to: the call fails and the trace stays off.
  EXPECT_FALSE(net::SetTrace(nullptr, nullptr, dir.path().c_str()));
  // The trace was turned off above, so this shows that the failed call did not turn it on.
  EXPECT_FALSE(net::Tracing());
}

// The trace file is never reached through a link nor one another user may
// write: such a path is refused with why, and nothing changes behind it.
TEST_F(Trace, FileTraceRefusesPathsOthersControl) {
  TempDir dir;
  const std::string victim = dir.path() + "victim.txt";
  ASSERT_TRUE(WriteWholeFile(victim, "mine\n"));
  struct Refused {
    const char* name;
    std::function<bool(const std::string& path)> plant;  // false: cannot be made here
    const char* why;
  };
  // The lambdas hold victim and the folder's names by reference, so they may be called only while
  // those locals live, as the loop below does.
  const std::vector<Refused> cases = {
      {"a link to another file", [&](const std::string& path) { return platform::MakeSymbolicLink(victim.c_str(), path.c_str()); },
       "is a symbolic link"},
      {"a dangling link",
       [&](const std::string& path) { return platform::MakeSymbolicLink((victim + ".new").c_str(), path.c_str()); },
       "is a symbolic link"},
      {"a second name of another file",
       [&](const std::string& path) {
         // With an error_code the call reports a failure instead of throwing, so a file system
         // without hard links leads to a skip.
         std::error_code failed;
         std::filesystem::create_hard_link(std::filesystem::u8path(victim), std::filesystem::u8path(path), failed);
         return !failed;
       },
       "more than one name"},
      {"a folder", [&](const std::string& path) { return platform::MakeFolder(path.c_str()); }, "trace file"},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.name);
    // The index within the vector gives trace-0.txt to trace-3.txt, so each case plants its
    // obstacle under a name of its own.
    const std::string path = dir.path() + "trace-" + std::to_string(&c - cases.data()) + ".txt";
    // Some systems or accounts cannot make links; the case is then reported as skipped and does
    // not fail the test.
    if (!c.plant(path)) {
      std::printf("skipped: %s (cannot be made here)\n", c.name);
      continue;
    }
    EXPECT_FALSE(net::SetTrace(nullptr, nullptr, path.c_str()));
    EXPECT_FALSE(net::Tracing());
    EXPECT_THAT(net::TraceError(), ::testing::HasSubstr(c.why));
    EXPECT_THAT(net::TraceError(), ::testing::HasSubstr(path));
    EXPECT_EQ(ReadWholeFile(victim), "mine\n");
    // Opening through the dangling link could have created its target; -1 is expected because
    // nothing may exist under that name.
    EXPECT_EQ(platform::NameKind((victim + ".new").c_str()), -1);
  }
  // A file of the caller's, only theirs to write, is appended to.
  const std::string own = dir.path() + "own.txt";
  ASSERT_TRUE(WriteWholeFile(own, "kept\n"));
  ASSERT_TRUE(net::SetTrace(nullptr, nullptr, own.c_str())) << net::TraceError();
  // The refusals above each left a message; a call that succeeds must clear it.
  EXPECT_EQ(net::TraceError(), "");
  net::TraceNote("first");
  // Opens the same file again while the first trace is still on. Both notes and the old text must
  // be there afterwards, so neither opening may truncate.
  ASSERT_TRUE(net::SetTrace(nullptr, nullptr, own.c_str())) << net::TraceError();
  net::TraceNote("second");
  net::SetTrace(nullptr, nullptr, nullptr);
  const std::string text = ReadWholeFile(own);
  EXPECT_EQ(text.compare(0, 5, "kept\n"), 0) << text;
  EXPECT_THAT(text, ::testing::HasSubstr("* first\n"));
  EXPECT_THAT(text, ::testing::HasSubstr("* second\n"));
#if !defined(_WIN32)
  // Mode bits and owners are POSIX's; root can give a file away.
  const std::string shared = dir.path() + "shared.txt";
  // The mode is set by chmod after the file exists, because the umask would take bits from a mode
  // given at creation.
  ASSERT_TRUE(WriteWholeFile(shared, ""));
  ::chmod(shared.c_str(), 0666);
  EXPECT_FALSE(net::SetTrace(nullptr, nullptr, shared.c_str()));
  EXPECT_THAT(net::TraceError(), ::testing::HasSubstr("may be written by others"));
  const std::string foreign = dir.path() + "foreign.txt";
  // With mode 0600 the file is not writable by others, which leaves its owner as the ground for
  // refusal.
  ASSERT_TRUE(WriteWholeFile(foreign, ""));
  ::chmod(foreign.c_str(), 0600);
  // The user is tested first, so the change of owner is tried only as root; if it fails, the case
  // is skipped.
  if (::geteuid() == 0 && ::chown(foreign.c_str(), 65534, 65534) == 0) {
    EXPECT_FALSE(net::SetTrace(nullptr, nullptr, foreign.c_str()));
    EXPECT_THAT(net::TraceError(), ::testing::HasSubstr("belongs to another user"));
    // Still empty: the refusal came before anything was written.
    EXPECT_EQ(ReadWholeFile(foreign), "");
  } else {
    std::printf("skipped: a file of another user (not root)\n");
  }
#endif
}

// A peer's control characters do not reach the reader's terminal as such.
TEST_F(Trace, ControlCharactersEscaped) {
  Collected collected;
  ASSERT_TRUE(net::SetTrace(Collect, &collected, nullptr));
  // The hex escape ends at '[', which is no hex digit, so the string holds one ESC byte followed
  // by "[2Jb".
  const std::string line = "250 a\x1b[2Jb";
  net::TraceReceivedLine(line.c_str());
  net::SetTrace(nullptr, nullptr, nullptr);
  // Guards the index below, and shows that one received line gives one traced line.
  ASSERT_EQ(collected.lines.size(), 1u);
  // The ESC byte becomes the four visible characters \x1B, and the printable rest is unchanged.
  EXPECT_EQ(collected.lines[0], "< 250 a\\x1B[2Jb");
}

}  // namespace
