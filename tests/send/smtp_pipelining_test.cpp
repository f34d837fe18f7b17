// SMTP with the server's extensions: PIPELINING sends the envelope and DATA
// in one write and reads the replies in order, SIZE declares the message in
// MAIL FROM. Each refusal gives the text it gives one command at a time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "net/vsocket.h"
#include "send/send_request.h"
#include "send/smtp_script.h"
#include "support/test_support.h"

namespace {

using namespace smtp_script;
using testing_support::TempDir;
using testing_support::WriteWholeFile;

const std::vector<Step> kPipelining = {{S, "220 ready\r\n"}, {C, "EHLO me\r\n"},
                                       {S, "250-mail.example\r\n250-PIPELINING\r\n250 8BITMIME\r\n"}};

// The envelope as one write: every command heard before any reply is said
// (a client waiting for a reply would stall the script), then the replies.
std::vector<Step> Pipelined(const std::vector<std::string>& commands, const std::string& replies) {
  std::vector<Step> steps;
  for (const std::string& command : commands) steps.push_back({C, command + "\r\n"});
  steps.push_back({S, replies});
  return steps;
}

const std::vector<std::string> kTwoRecipients = {"MAIL FROM: <f@x>", "RCPT TO: <a@x>", "RCPT TO: <b@x>", "DATA"};

class SmtpPipelining : public ::testing::TestWithParam<Delivery> {
 protected:
  Outcome Send(const std::vector<Step>& script, const std::string& to = "a@x\tb@x", const char* attachments = nullptr) {
    return RunSend(script, GetParam(), to, "f@x", "s", "Hi", attachments);
  }
  TempDir dir;
};

TEST_P(SmtpPipelining, EnvelopeAndDataInOneWrite) {
  auto script = Join({kPipelining,
                      Pipelined(kTwoRecipients, "250 sender ok\r\n250-recipient\r\n250 ok\r\n250 ok\r\n354 go ahead\r\n"),
                      {{C, "To: a@x,\r\n"}, {C, "  b@x\r\n"}}, OwnLines(), PlainBodyAndEnd()});
  Outcome o = Send(script);
  EXPECT_EQ(o.result, 1) << o.error;
  EXPECT_FOLLOWED(o);
}

// The first refusal decides, wherever it stands; the replies behind it are
// read so the connection stays in step, and nothing of the message goes out.
TEST_P(SmtpPipelining, RefusalAtEachPosition) {
  struct Case {
    const char* name;
    std::string replies;
    std::string error;
  } cases[] = {
      {"sender", "553 no relay\r\n503 no sender\r\n503 no sender\r\n503 no recipients\r\n", "553 no relay from f-x"},
      {"first recipient, the other taken",
       "250 ok\r\n550 unknown\r\n250 ok\r\n354 go ahead\r\n", "550 unknown to a@x"},
      {"second recipient", "250 ok\r\n250 ok\r\n550-no such\r\n550 user\r\n554 no\r\n", "550-no such to b@x"},
      {"every recipient, data taken all the same",
       "250 ok\r\n550 unknown a\r\n550 unknown b\r\n354 go ahead\r\n", "550 unknown a to a@x"},
      {"data", "250 ok\r\n250 ok\r\n250 ok\r\n451 later\r\n", "451 later data"},
  };
  for (const Case& c : cases) {
    Outcome o = Send(Join({kPipelining, Pipelined(kTwoRecipients, c.replies), {ExpectClose()}}));
    EXPECT_EQ(o.result, 0) << c.name;
    EXPECT_EQ(o.error, c.error) << c.name;
    EXPECT_FOLLOWED(o) << c.name;
  }
}

// An address found bad here ends the envelope: the commands before it go
// out, no DATA, and the error is the address's.
TEST_P(SmtpPipelining, BadAddressSendsNoData) {
  const std::string longAddress = std::string(1100, 'l') + "@x";
  Outcome o = Send(Join({kPipelining, Pipelined({"MAIL FROM: <f@x>", "RCPT TO: <a@x>"}, "250 ok\r\n250 ok\r\n"),
                         {ExpectClose()}}),
                   "a@x\t" + longAddress);
  EXPECT_EQ(o.result, 0);
  EXPECT_EQ(o.error, ("TO field invalid " + longAddress).substr(0, 79));
  EXPECT_FOLLOWED(o);
}

// Past a window of commands the next goes out once its replies are read.
TEST_P(SmtpPipelining, LongBccFileInWindows) {
  std::string bcc;
  std::vector<std::string> first = {"MAIL FROM: <f@x>", "RCPT TO: <a@x>"}, second;
  for (int i = 0; i < 130; ++i) {
    const std::string address = "b" + std::to_string(i) + "@x";
    bcc += address + "\r\n";
    (first.size() < 100 ? first : second).push_back("RCPT TO: <" + address + ">");
  }
  second.push_back("DATA");
  std::string firstReplies, secondReplies;
  for (size_t i = 0; i < first.size(); ++i) firstReplies += "250 ok\r\n";
  for (size_t i = 1; i < second.size(); ++i) secondReplies += "250 ok\r\n";
  ASSERT_TRUE(WriteWholeFile(dir.File("bcc.txt"), bcc));
  auto script = Join({kPipelining, Pipelined(first, firstReplies), Pipelined(second, secondReplies + "354 go\r\n"),
                      {{C, "To: a@x\r\n"}}, OwnLines(), PlainBodyAndEnd()});
  Outcome o = Send(script, "a@x\t>#bcc " + dir.File("bcc.txt"));
  EXPECT_EQ(o.result, 1) << o.error;
  EXPECT_FOLLOWED(o);
}

// SIZE announced: MAIL FROM declares the bytes that follow DATA, so a
// server's limit refuses the message before its upload.
TEST_P(SmtpPipelining, SizeDeclared) {
  std::string data(20000, 'x');
  ASSERT_TRUE(WriteWholeFile(dir.File("data.bin"), data));
  const std::vector<Step> size = {{S, "220 ready\r\n"}, {C, "EHLO me\r\n"},
                                  {S, "250-mail.example\r\n250 SIZE 10000\r\n"}};
  // Without PIPELINING one command at a time, as always.
  Outcome o = Send(Join({size, {{L, "MAIL FROM: <f@x> SIZE=\\d+"}, {S, "552 message too big\r\n"}, ExpectClose()}}),
                   "a@x", dir.File("data.bin").c_str());
  EXPECT_EQ(o.result, 0);
  EXPECT_EQ(o.error, "552 message too big from f-x");
  EXPECT_FOLLOWED(o);

  // The declared size is what goes out between DATA and the end of data.
  o = Send(Join({size,
                 {{L, "MAIL FROM: <f@x> SIZE=\\d+"}, {S, "250 ok\r\n"}, {C, "RCPT TO: <a@x>\r\n"}, {S, "250 ok\r\n"},
                  {C, "DATA\r\n"}, {S, "354 go\r\n"}, HearUntil("\r\n.\r\n"), {S, "250 queued\r\n"}, ExpectClose()}}),
           "a@x", dir.File("data.bin").c_str());
  EXPECT_EQ(o.result, 1) << o.error;
  EXPECT_FOLLOWED(o);
  const size_t declared = o.received.find(" SIZE=");
  const size_t body = o.received.find("DATA\r\n");
  ASSERT_NE(declared, std::string::npos);
  ASSERT_NE(body, std::string::npos);
  EXPECT_EQ(std::strtoull(o.received.c_str() + declared + 6, nullptr, 10), o.received.size() - (body + 6) - 5);
}

// A batch's later messages on the same connection pipeline too.
TEST(SmtpPipeliningBatch, ConnectionKeepsItsExtensions) {
  const std::vector<std::string> envelope = {"MAIL FROM: <f@x>", "RCPT TO: <a@x>", "DATA"};
  std::vector<Step> script = kPipelining;
  for (const char* queued : {"250 one\r\n", "250 two\r\n"}) {
    script = Join({script, Pipelined(envelope, "250 ok\r\n250 ok\r\n354 go\r\n"), {HearUntil("\r\n.\r\n"), {S, queued}}});
  }
  script.push_back(ExpectClose());
  ScriptedServer server(script);
  const std::string target = "me/127.0.0.1:" + std::to_string(server.port());
  char error[kSendErrorSize] = "";
  {
    VSocket socket;
    EXPECT_EQ(RunSendRequest(target.c_str(), "a@x", "f@x", "s", "Hi", nullptr, error, &socket), 1) << error;
    EXPECT_EQ(RunSendRequest(target.c_str(), "a@x", "f@x", "s", "Hi", nullptr, error, &socket), 1) << error;
  }
  server.WaitFinished();
  EXPECT_THAT(server.Failures(), ::testing::IsEmpty()) << server.Received();
  EXPECT_EQ(server.Connections(), 1);
}

INSTANTIATE_TEST_SUITE_P(Deliveries, SmtpPipelining, BothDeliveries(), DeliveryName);

}  // namespace
