// The send entry points as hosts call them: the checks that come before any
// connection, and the batch loops against the scripted server.
#include "send/send_entry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/com_values.h"
#include "platform/com.h"
#include "platform/platform.h"
#include "send/send_request.h"
#include "servers/scripted_server.h"
#include "support/special_paths.h"
#include "support/test_support.h"

namespace {

using testing_support::TempDir;
using testing_support::WriteWholeFile;
using namespace testing_servers;

// These BSTRs hold bytes, not UTF-16, so the length is taken in bytes. Counting characters would
// halve it.
std::string ByteText(com::BSTR text) {
  return text == nullptr ? std::string() : std::string(reinterpret_cast<char*>(text), com::SysStringByteLen(text));
}

TEST(VSendMail, NullErrorBufferDoesNothing) {
  EXPECT_EQ(VSendMail("127.0.0.1:1", "a@x", "f@x", nullptr, nullptr, nullptr, nullptr), 0);
}

// The buffer starts with other text, so the match below proves that the call wrote the message
// itself.
TEST(VSendMail, ChecksBeforeConnecting) {
  char error[kSendErrorSize];
  std::strcpy(error, "untouched");
  EXPECT_EQ(VSendMail("", "a@x", "f@x", nullptr, nullptr, nullptr, error), 0);
  EXPECT_STREQ(error, "BAD Server or TO field");
}

// A host can leave out a field in two ways: a null pointer, or a pointer to a null BSTR. Both must
// end in the same message. The returned BSTR belongs to the caller, which frees it.
TEST(SendMail, AllNullArguments) {
  com::BSTR result = SendMail(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(ByteText(result), "BAD Server or TO field");
  com::SysFreeString(result);
  com::BSTR none = nullptr;
  result = SendMail(&none, &none, &none, &none, &none, &none);
  EXPECT_EQ(ByteText(result), "BAD Server or TO field");
  com::SysFreeString(result);
}

// Without a control file the call returns 0 and leaves the error buffer as it was, so the return
// value is the only sign of the refusal. A record without an error buffer and a null record also
// give 0.
TEST(VSendMail2, RefusesWithoutControlFileOrErrorBuffer) {
  char error[kSendErrorSize] = "untouched";
  BatchSendRecord record = {};
  record.error = error;
  EXPECT_EQ(VSendMail2("127.0.0.1:1", &record), 0);
  EXPECT_STREQ(error, "untouched");
  record.controlFile = const_cast<char*>("x");
  record.error = nullptr;
  EXPECT_EQ(VSendMail2("127.0.0.1:1", &record), 0);
  EXPECT_EQ(VSendMail2("127.0.0.1:1", nullptr), 0);
}

TEST(VSendMail2, MissingControlFile) {
  TempDir dir;
  std::string path = dir.File("missing.txt");
  char error[kSendErrorSize] = "";
  BatchSendRecord record = {};
  record.error = error;
  record.controlFile = &path[0];
  record.perConnection = 0;
  EXPECT_EQ(VSendMail2("127.0.0.1:1", &record), 0);
  // The message carries the whole path, which can be longer than the buffer. The expected text is
  // cut to one character less than the buffer size, leaving room for the terminator.
  EXPECT_EQ(std::string(error), ("cannot open control file " + path).substr(0, kSendErrorSize - 1));
  // Nothing started, so nothing was rewritten.
  EXPECT_EQ(record.perConnection, 0);
}

// A FIFO as the control file used to hold the call in its open for ever.
TEST(VSendMail2, ControlFileThatIsNoRegularFile) {
  TempDir dir;
  const std::vector<testing_support::SpecialPath> paths = testing_support::SpecialPaths(dir.path());
  for (const testing_support::SpecialPath& p : paths) {
    std::string path = p.path;
    char error[kSendErrorSize] = "";
    BatchSendRecord record = {};
    record.error = error;
    record.controlFile = &path[0];
    // Starts at -1 so that the 0 expected below can only come from a call that returned.
    int sent = -1;
    EXPECT_TRUE(testing_support::FinishesWithoutHanging([&] { sent = VSendMail2("127.0.0.1:1", &record); }, paths))
        << p.kind;
    EXPECT_EQ(sent, 0) << p.kind;
    EXPECT_EQ(std::string(error), ("cannot open control file " + path).substr(0, kSendErrorSize - 1)) << p.kind;
  }
}

// A callback that stops at once: nothing is sent, yet the unconnected socket
// still gets its QUIT and the pause still comes.
int stopCalls = 0;
// Holds a copy, because the record's line pointer is no longer usable for this once the call has
// returned.
std::string stopLine;
// A nonzero return stops the batch.
int32_t VEXOR_STDCALL StopAtOnce(BatchSendRecord* record) {
  ++stopCalls;
  stopLine = record->line;
  return 1;
}

TEST(VSendMail2, CallbackStopsBeforeTheFirstMessage) {
  TempDir dir;
  std::string path = dir.File("control.txt");
  ASSERT_TRUE(WriteWholeFile(path, "first@x\r\nsecond@x\r\n"));
  char error[kSendErrorSize] = "";
  BatchSendRecord record = {};
  record.error = error;
  record.controlFile = &path[0];
  record.from = const_cast<char*>("f@x");
  record.to = const_cast<char*>("a@x");
  record.perConnection = 0;
  record.sleepMs = 300;
  // An arbitrary start value: the callback's first call must see phase 0 whatever the host left
  // here, and the check below finds 0.
  record.callPhase = 7;
  record.callback = StopAtOnce;
  stopCalls = 0;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(VSendMail2("127.0.0.1:1", &record), 0);
  auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(stopCalls, 1);
  EXPECT_EQ(record.callPhase, 0);
  EXPECT_EQ(stopLine, "first@x");
  // After the call the line no longer points into the gone reader.
  EXPECT_STREQ(record.line, "");
  EXPECT_EQ(record.result, 0);
  // A perConnection of 0 means no limit, and a started batch writes that back into the record. A
  // batch that never started leaves the 0 alone, as the missing control file shows.
  EXPECT_EQ(record.perConnection, kUnlimitedPerConnection);
  EXPECT_STREQ(error, "");
  // The pause is 300 ms; the bound of 250 leaves room for timer inaccuracy.
  EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count(), 250);
}

// The two codes keep the causes apart: -1 for a missing server, record or control file name, -2
// for a named control file that cannot be opened.
TEST(SendMail2, CannotStart) {
  TempDir dir;
  BatchSendBstrRecord record = {};
  com::BSTR server = AnsiToByteBstr("127.0.0.1:1");
  com::BSTR empty = AnsiToByteBstr("");
  EXPECT_EQ(SendMail2(&server, nullptr, nullptr), -1);
  EXPECT_EQ(SendMail2(&empty, &record, nullptr), -1);
  EXPECT_EQ(SendMail2(nullptr, &record, nullptr), -1);
  // No control file name.
  EXPECT_EQ(SendMail2(&server, &record, nullptr), -1);
  std::string missing = dir.File("missing.txt");
  // The record's strings belong to the host, so the old one is freed before its place is taken.
  // SysFreeString accepts null.
  com::SysFreeString(record.controlFile);
  record.controlFile = AnsiToByteBstr(missing.c_str());
  EXPECT_EQ(SendMail2(&server, &record, nullptr), -2);
  // The host gets its text back in the form it gave it.
  EXPECT_EQ(ByteText(record.controlFile), missing);
  com::SysFreeString(record.controlFile);
  com::SysFreeString(server);
  com::SysFreeString(empty);
}

// One message of a batch as the server sees it, after the greeting.
void AddMessage(std::vector<Step>* script, const std::string& rcpt, const char* rcptReply = "250 ok\r\n") {
  script->push_back(HearLike("MAIL FROM: .*"));
  script->push_back(Say("250 ok\r\n"));
  script->push_back(HearLike("RCPT TO: .*" + rcpt + ".*"));
  script->push_back(Say(rcptReply));
  // A refused recipient ends the message here. With "550 no such user" the script expects no DATA
  // and no RSET, and the next thing heard must be the MAIL FROM of the following message or QUIT.
  if (std::string(rcptReply).compare(0, 3, "250") != 0) return;
  script->push_back(Hear("DATA\r\n"));
  script->push_back(Say("354 go\r\n"));
  script->push_back(HearUntil("\r\n.\r\n"));
  script->push_back(Say("250 queued\r\n"));
}

// A connection that greets and then takes the given messages and QUIT.
std::vector<Step> Connection(const std::vector<std::string>& rcpts) {
  // The greeting and EHLO appear once per connection, however many messages follow. A client that
  // greeted again between two messages would break the script.
  std::vector<Step> script = {Say("220 ready\r\n"), HearLike("EHLO .*"), Say("250 hi\r\n")};
  for (const std::string& r : rcpts) AddMessage(&script, r);
  script.push_back(Hear("QUIT\r\n"));
  script.push_back(Close());
  return script;
}

std::string Server(const ScriptedServer& server) { return "127.0.0.1:" + std::to_string(server.port()) + ":10"; }

TEST(VSendMail, SendsAndSaysQuit) {
  ScriptedServer server(Connection({"to@x"}));
  char error[kSendErrorSize] = "";
  EXPECT_EQ(VSendMail(Server(server).c_str(), "to@x", "me@x", "subject", "body\r\n", nullptr, error), 1) << error;
  EXPECT_TRUE(server.WaitFinished());
  EXPECT_THAT(server.Failures(), testing::IsEmpty());
}

// Five lines at two a connection need three connections, carrying 2, 2 and 1 messages. The record
// has no recipient of its own, so each control line serves as the address.
TEST(VSendMail2, FiveLinesTwoAConnection) {
  ScriptedServer server({Connection({"l1@x", "l2@x"}), Connection({"l3@x", "l4@x"}), Connection({"l5@x"})}, {});
  TempDir dir;
  std::string path = dir.File("control.txt");
  // The file mixes CRLF, LF and a lone CR as line ends, and the last line has none. Each must end
  // a line without adding an empty one, or the count would not be 5.
  ASSERT_TRUE(WriteWholeFile(path, "l1@x\r\nl2@x\nl3@x\rl4@x\r\nl5@x"));
  char error[kSendErrorSize] = "";
  BatchSendRecord record = {};
  record.from = const_cast<char*>("me@x");
  record.subject = const_cast<char*>("batch");
  record.error = error;
  record.controlFile = &path[0];
  record.perConnection = 2;
  record.sleepMs = 200;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(VSendMail2(Server(server).c_str(), &record), 5) << error;
  auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(record.result, 5);
  // The lines lived in the control-file reader, which has gone.
  EXPECT_STREQ(record.line, "");
  EXPECT_TRUE(server.WaitFinished(3));
  EXPECT_EQ(server.Connections(), 3);
  EXPECT_THAT(server.Failures(), testing::IsEmpty());
  // A pause after each of the first two connections, none after the last.
  EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count(), 350);
}

// Three lines with the middle one refused: the call returns 2 and the third message still goes out
// over the same connection. perConnection stays 0, so no limit splits the batch.
TEST(VSendMail2, FailedMessageKeepsTheConnection) {
  std::vector<Step> script = {Say("220 ready\r\n"), HearLike("EHLO .*"), Say("250 hi\r\n")};
  AddMessage(&script, "good@x");
  AddMessage(&script, "bad@x", "550 no such user\r\n");
  AddMessage(&script, "after@x");
  script.push_back(Hear("QUIT\r\n"));
  script.push_back(Close());
  ScriptedServer server(script);
  TempDir dir;
  std::string path = dir.File("control.txt");
  ASSERT_TRUE(WriteWholeFile(path, "good@x\r\nbad@x\r\nafter@x\r\n"));
  char error[kSendErrorSize] = "";
  BatchSendRecord record = {};
  record.from = const_cast<char*>("me@x");
  record.error = error;
  record.controlFile = &path[0];
  EXPECT_EQ(VSendMail2(Server(server).c_str(), &record), 2);
  EXPECT_EQ(record.result, 2);
  // The failure's text stays: only result tells a success.
  EXPECT_NE(std::string(error).find("550 no such user"), std::string::npos) << error;
  EXPECT_TRUE(server.WaitFinished());
  EXPECT_EQ(server.Connections(), 1);
  EXPECT_THAT(server.Failures(), testing::IsEmpty());
}

// A batch over STARTTLS whose upgrade fails on every connection: refused
// (454) or a handshake that breaks. Nothing after the failure may go out
// in the clear on that connection, not even QUIT; each next line connects
// afresh and asks for TLS again.
TEST(VSendMail2, FailedUpgradeEndsTheConnectionAndNothingFollowsInTheClear) {
  // The name before the slash in the server text is what EHLO announces, so the opening bytes are
  // known exactly and can be compared below.
  const std::vector<Step> offer = {Say("220 ready\r\n"), Hear("EHLO me\r\n"), Say("250-x\r\n250 STARTTLS\r\n"),
                                   Hear("STARTTLS\r\n")};
  struct Case {
    const char* name;
    std::vector<Step> ending;
    std::string afterUpgrade;  // what the record holds behind the STARTTLS line
    const char* error;
  } cases[] = {
      {"refused", {Say("454 TLS not available\r\n"), ExpectClose()}, "", "STARTTLS refused 454 TLS not available"},
      {"broken handshake", {Say("220 go ahead\r\n"), HearBytes(3), Say("no TLS here\r\n"), Close()}, "\x16\x03",
       "TLS handshake failed:"},
  };
  for (const Case& c : cases) {
    std::vector<Step> script = offer;
    script.insert(script.end(), c.ending.begin(), c.ending.end());
    // One script serves all three connections, since each line of the control file meets the same
    // failure.
    ScriptedServer server(script);
    TempDir dir;
    std::string path = dir.File("control.txt");
    ASSERT_TRUE(WriteWholeFile(path, "l1@x\r\nl2@x\r\nl3@x\r\n"));
    char error[kSendErrorSize] = "";
    BatchSendRecord record = {};
    record.from = const_cast<char*>("me@x");
    record.error = error;
    record.controlFile = &path[0];
    const std::string text = "me/" + Server(server) + ":starttls";
    EXPECT_EQ(VSendMail2(text.c_str(), &record), 0) << c.name;
    // Only the start is compared, because the handshake message goes on with details that are not
    // fixed here.
    EXPECT_EQ(std::string(error).compare(0, std::strlen(c.error), c.error), 0) << c.name << ": " << error;
    EXPECT_TRUE(server.WaitFinished(3)) << c.name;
    ASSERT_EQ(server.Connections(), 3) << c.name;
    const std::string clear = "EHLO me\r\nSTARTTLS\r\n";
    for (int i = 0; i < 3; ++i) {
      const std::string got = server.Received(i);
      EXPECT_EQ(got.substr(0, clear.size()), clear) << c.name << " " << i;
      // After a refusal this compares two empty strings, and the stricter check below demands that
      // nothing at all followed. After a broken handshake the client's first TLS bytes follow the
      // clear part, so only their start is compared.
      EXPECT_EQ(got.substr(clear.size(), c.afterUpgrade.size()), c.afterUpgrade) << c.name << " " << i;
      if (c.afterUpgrade.empty()) {
        EXPECT_EQ(got, clear) << c.name << " " << i;
      }
      for (const char* command : {"MAIL", "RCPT", "DATA", "QUIT"}) {
        EXPECT_EQ(got.find(command), std::string::npos) << c.name << " " << i << ": " << got;
      }
    }
  }
}

// Sends each line to the address the line names, records what it saw, and
// stops after the second message.
std::vector<std::string> seen;
// Runs twice for each line. In phase 0, before the message, it lends the line to the record as
// recipient; the pointer is good only while the batch runs. In phase 1, after it, result tells how
// this one message went. For three lines, c1 leaves one entry and returns 0, c2 leaves two and
// returns 1, and c3 is never begun.
int32_t VEXOR_STDCALL EveryLine(BatchSendRecord* record) {
  if (record->callPhase == 0) {
    record->to = record->line;
  } else {
    seen.push_back(std::string(record->line) + "=" + std::to_string(record->result));
  }
  return record->callPhase == 1 && seen.size() == 2 ? 1 : 0;
}

TEST(VSendMail2, CallbackSetsFieldsAndStops) {
  ScriptedServer server(Connection({"c1@x", "c2@x"}));
  TempDir dir;
  std::string path = dir.File("control.txt");
  ASSERT_TRUE(WriteWholeFile(path, "c1@x\r\nc2@x\r\nc3@x\r\n"));
  char error[kSendErrorSize] = "";
  BatchSendRecord record = {};
  record.from = const_cast<char*>("me@x");
  record.error = error;
  record.controlFile = &path[0];
  record.callback = EveryLine;
  seen.clear();
  EXPECT_EQ(VSendMail2(Server(server).c_str(), &record), 2) << error;
  // Within the callback result is 1 for each message sent, not a running total, or the second
  // entry would read "c2@x=2".
  EXPECT_EQ(seen, (std::vector<std::string>{"c1@x=1", "c2@x=1"}));
  EXPECT_STREQ(record.line, "");
  EXPECT_TRUE(server.WaitFinished());
  EXPECT_EQ(server.Connections(), 1);
  EXPECT_THAT(server.Failures(), testing::IsEmpty());
}

// The scripting form: the callback reads and replaces UTF-16 fields.
std::vector<std::string> seenWide;
// Gives an empty string for a null BSTR. The -1 makes the conversion run up to the terminating
// zero, and the result has to fit in 512 bytes.
std::string FromWide(com::BSTR text) {
  char out[512] = {0};
  if (text != nullptr) platform::WideToAnsi(text, -1, out, sizeof out);
  return out;
}
// The record owns its strings, so the old recipient is freed and the new one is a copy of the
// line. Storing the line's own BSTR in both fields would have it freed twice in the end.
int32_t VEXOR_STDCALL EveryLineWide(BatchSendBstrRecord* record) {
  if (record->callPhase == 0) {
    seenWide.push_back("subject " + FromWide(record->subject));
    com::SysFreeString(record->to);
    record->to = com::SysAllocString(record->line);
  } else {
    seenWide.push_back(FromWide(record->line) + "=" + std::to_string(record->result) + " error '" +
                       FromWide(record->error) + "'");
  }
  return 0;
}

TEST(SendMail2, CallbackReadsAndReplacesWideFields) {
  ScriptedServer server(Connection({"w1@x", "w2@x"}));
  TempDir dir;
  std::string path = dir.File("control.txt");
  ASSERT_TRUE(WriteWholeFile(path, "w1@x\r\nw2@x\r\n"));
  com::BSTR serverText = AnsiToByteBstr(Server(server).c_str());
  BatchSendBstrRecord record = {};
  record.from = AnsiToByteBstr("me@x");
  // "日本" in Shift_JIS reaches the callback as two UTF-16 characters.
  record.subject = AnsiToByteBstr("\x93\xfa\x96\x7b");
  record.controlFile = AnsiToByteBstr(path.c_str());
  BatchBstrCallback callback = EveryLineWide;
  seenWide.clear();
  EXPECT_EQ(SendMail2(&serverText, &record, &callback), 2);
  EXPECT_EQ(record.result, 2);
  // The subject arrives in UTF-16 both times, so the change back to bytes comes after the whole
  // batch and not between messages. The recipient set for the first line is replaced for the
  // second.
  EXPECT_EQ(seenWide, (std::vector<std::string>{"subject \x93\xfa\x96\x7b", "w1@x=1 error ''",
                                                "subject \x93\xfa\x96\x7b", "w2@x=1 error ''"}));
  // Back in byte form for the host: the texts as the callback left them.
  EXPECT_EQ(ByteText(record.to), "w2@x");
  EXPECT_EQ(ByteText(record.subject), "\x93\xfa\x96\x7b");
  EXPECT_EQ(ByteText(record.controlFile), path);
  // Unlike the fields above, the line is still UTF-16 after the call, so it is read with FromWide
  // and not as bytes.
  EXPECT_EQ(FromWide(record.line), "w2@x");
  EXPECT_TRUE(server.WaitFinished());
  EXPECT_THAT(server.Failures(), testing::IsEmpty());
  // Everything left in the record is the host's to free, including the error and line texts that
  // the call put there. Fields that were never set may be null, which SysFreeString accepts.
  for (com::BSTR* f : {&record.to, &record.from, &record.subject, &record.body, &record.attachments, &record.error,
                       &record.controlFile, &record.line, &serverText}) {
    com::SysFreeString(*f);
  }
}

}  // namespace
