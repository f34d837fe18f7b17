// SMTP transcripts: what the server says, the exact bytes the client sent,
// what the send request returns. Every transcript runs with each reply
// whole and with every byte arriving on its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "foundation/text_files.h"
#include "net/vsocket.h"
#include "platform/platform.h"
#include "send/send_request.h"
#include "send/smtp_script.h"
#include "send/smtp_session.h"
#include "servers/scripted_server.h"
#include "support/test_support.h"

namespace {

using namespace smtp_script;
using testing_support::ReadWholeFile;
using testing_support::TempDir;
using testing_support::WriteWholeFile;

// std::regex_match has to consume the whole text, so a log with one line too many or too few
// fails. That is how the log tests prove the line count as well as the wording.
bool Matches(const std::string& text, const std::string& regex) {
  return std::regex_match(text, std::regex(regex));
}

// True when a file of the temporary folder named like a unique file name
// holds marker: a message file or transfer copy left behind.
bool TempFileHolds(const std::string& marker) {
  // The folder is put directly in front of a file name further down, so TempFolder has to deliver
  // it with its trailing separator.
  char folder[512];
  platform::TempFolder(folder, sizeof folder);
  std::vector<std::string> names;
  // The callback captures nothing, so it converts to a plain function pointer; the list of names
  // reaches it through the void pointer instead. The files are read after the listing has ended,
  // not inside it.
  platform::ListFolder(
      folder,
      [](const platform::FolderEntry& e, void* c) {
        std::string name = e.name;
        // The length test comes first because size() - 4 is unsigned and would wrap for a shorter
        // name. "7.txt" passes, while ".txt" and "a1.txt" do not.
        if (!e.directory && name.size() > 4 && name.compare(name.size() - 4, 4, ".txt") == 0 && name[0] >= '0' &&
            name[0] <= '9') {
          static_cast<std::vector<std::string>*>(c)->push_back(name);
        }
        // True is returned for skipped entries too, so the listing goes on past them.
        return true;
      },
      &names);
  for (const std::string& name : names) {
    if (ReadWholeFile(folder + name).find(marker) != std::string::npos) return true;
  }
  return false;
}

// Tick count and thread id together make a text that a file from an earlier run or a test running
// beside this one is unlikely to hold, for instance "marker-81234-77". It is plain ASCII, so it
// can be found unchanged in a file or in the received bytes.
std::string UniqueMarker() {
  return "marker-" + std::to_string(platform::TickCount()) + "-" + std::to_string(platform::ThreadId());
}

// Each TEST_P body below runs once per Delivery value. A script must therefore not depend on how
// the server's bytes are grouped, unless the test asks GetParam() as the STARTTLS one does.
class SmtpTranscript : public ::testing::TestWithParam<Delivery> {
 protected:
  // Adds the delivery of the current run to RunSend. The default arguments have to be written out
  // again, and should stay equal to RunSend's, because a forwarding method does not inherit them.
  Outcome Send(const std::vector<Step>& script, const std::string& to, const std::string& from,
               const char* subject = "s", const char* body = "Hi", const char* attachments = nullptr,
               const std::string& helo = "me/", const std::string& rest = ":20") {
    return RunSend(script, GetParam(), to, from, subject, body, attachments, helo, rest);
  }
  // googletest builds a new fixture object for each test, so files written here are not seen by
  // the next test. The path ends in a separator, which the tests passing a bare folder name cut
  // off.
  TempDir dir;
};

TEST_P(SmtpTranscript, PlainMessage) {
  // The To line stands between the envelope and OwnLines because it depends on the recipients,
  // whereas OwnLines holds what follows from sender and subject. The order of the parts is the
  // order on the wire, so changing it breaks the transcript.
  auto script = Join({Greeting(), Envelope("f@x", {"a@x"}), {{C, "To: a@x\r\n"}}, OwnLines(), PlainBodyAndEnd()});
  Outcome o = Send(script, "a@x", "f@x");
  EXPECT_EQ(o.result, 1) << o.error;
  EXPECT_EQ(o.error, "");
  EXPECT_FOLLOWED(o);
}

// The text before the slash chooses the EHLO name. With a tilde in it, what follows the first
// tilde is sent: "a~b" gives "b", and "x~y~z" gives "y~z" because later tildes belong to the name.
TEST_P(SmtpTranscript, HeloNames) {
  struct Case {
    std::string helo, command;
  } cases[] = {{"relay/", "EHLO relay"}, {"a~b/", "EHLO b"}, {"x~y~z/", "EHLO y~z"}};
  for (const Case& c : cases) {
    auto script = Join({Greeting(c.command), Envelope("f@x", {"a@x"}), {{C, "To: a@x\r\n"}}, OwnLines(),
                        PlainBodyAndEnd()});
    Outcome o = Send(script, "a@x", "f@x", "s", "Hi", nullptr, c.helo);
    EXPECT_EQ(o.result, 1) << c.helo << ": " << o.error;
    EXPECT_FOLLOWED(o);
  }
  // Without a name: the host's own name, or VEXOR.DLL.
  auto script = Join({{{S, "220 ready\r\n"}, {L, "EHLO [^ ]+"}, {S, "250 hello\r\n"}}, Envelope("f@x", {"a@x"}),
                      {{C, "To: a@x\r\n"}}, OwnLines(), PlainBodyAndEnd()});
  // With an empty helo the target starts at the server's address. The name sent then depends on
  // the machine, so the script matches that line by a pattern of one or more characters without a
  // blank.
  Outcome o = Send(script, "a@x", "f@x", "s", "Hi", nullptr, "");
  EXPECT_EQ(o.result, 1) << o.error;
  EXPECT_FOLLOWED(o);
}

// The first half calls RunSendRequest directly, since no server is needed when the port is refused
// while the text is still being read. The second half needs a server that accepts and stays
// silent.
TEST_P(SmtpTranscript, ServerTextErrors) {
  // A bad port fails before any connection.
  for (const char* target : {"me/127.0.0.1:0", "me/127.0.0.1:65536", "127.0.0.1\tsmtp\t5", "h:-25"}) {
    char error[kSendErrorSize] = "";
    VSocket socket;
    EXPECT_EQ(RunSendRequest(target, "a@x", "f@x", "s", "Hi", nullptr, error, &socket), 0);
    EXPECT_STREQ(error, "Invalid port number") << target;
    EXPECT_EQ(socket.IsConnected(), 0);
  }
  // The time-out of the server text governs the waits: a greeting that
  // never comes reads as "time out" after one second.
  Outcome o = Send({Stall(1500)}, "a@x", "f@x", "s", "Hi", nullptr, "me/", ":1");
  // The stall of 1500 ms outlasts the one second given as ":1", so the client gives up first.
  EXPECT_EQ(o.result, 0);
  EXPECT_EQ(o.error, "time out");
}

// A refused step returns 0, and its error is the server's reply with the step's own words behind
// it. ExpectClose at the end of a script demands that the client hangs up without another command.
TEST_P(SmtpTranscript, Refusals) {
  // The reply to EHLO decides what follows. 550 leads to HELO with the same name, 501 to HELO
  // VEXOR.DLL, and 421 ends the session at once. The step words follow the reply without a blank
  // there, so "550 no" and "helo me" become "550 nohelo me".
  struct Case {
    const char* name;
    std::vector<Step> script;
    std::string error;
  } cases[] = {
      {"greeting", {{S, "554 go away\r\n"}, ExpectClose()}, "554 go away"},
      // A refused EHLO is tried again as HELO, whose refusal is the error.
      {"helo",
       {{S, "220 ready\r\n"}, {C, "EHLO me\r\n"}, {S, "550 no\r\n"}, {C, "HELO me\r\n"}, {S, "550 no\r\n"},
        ExpectClose()},
       "550 nohelo me"},
      {"ehlo refused for now",
       {{S, "220 ready\r\n"}, {C, "EHLO me\r\n"}, {S, "421 busy\r\n"}, ExpectClose()}, "421 busyhelo me"},
      {"helo fallback refused",
       {{S, "220 ready\r\n"}, {C, "EHLO me\r\n"}, {S, "501 syntax\r\n"}, {C, "HELO VEXOR.DLL\r\n"},
        {S, "501 bad\r\n"}, ExpectClose()},
       "501 badhelo VEXOR.DLL"},
      {"sender",
       Join({Greeting(), {{C, "MAIL FROM: <f@x>\r\n"}, {S, "553 no relay\r\n"}, ExpectClose()}}),
       "553 no relay from f-x"},
      {"recipient",
       Join({Greeting(), {{C, "MAIL FROM: <f@x>\r\n"}, {S, "250 ok\r\n"}, {C, "RCPT TO: <a@x>\r\n"},
                          {S, "550 unknown\r\n"}, ExpectClose()}}),
       "550 unknown to a@x"},
      {"data",
       Join({Greeting(), {{C, "MAIL FROM: <f@x>\r\n"}, {S, "250 ok\r\n"}, {C, "RCPT TO: <a@x>\r\n"},
                          {S, "250 ok\r\n"}, {C, "DATA\r\n"}, {S, "451 later\r\n"}, ExpectClose()}}),
       "451 later data"},
      // The server's verdict on the message decides: a refusal is no success.
      {"end of data", Join({Greeting(), Envelope("f@x", {"a@x"}), {{C, "To: a@x\r\n"}}, OwnLines(),
                            PlainBodyAndEnd("554 rejected: spam\r\n")}),
       "554 rejected: spam"},
      {"server hangs up after the data",
       Join({Greeting(), Envelope("f@x", {"a@x"}), {{C, "To: a@x\r\n"}}, OwnLines(),
             {{HearUntil("\r\n.\r\n")}, Close()}}),
       "connection closed by the server"},
  };
  for (const Case& c : cases) {
    // Sender, recipient and subject are the same for the whole table, so the cases differ in the
    // server's replies alone. The sender appears as "f-x" in its error, with the @ replaced, while
    // the recipient keeps its "a@x".
    Outcome o = Send(c.script, "a@x", "f@x");
    EXPECT_EQ(o.result, 0) << c.name;
    EXPECT_EQ(o.error, c.error) << c.name;
    // The result and the error alone would not show a command sent after the refusal; the
    // transcript check does.
    EXPECT_FOLLOWED(o) << c.name;
  }
}

// Both halves must end in success: a client that falls back to HELO, or lags one reply behind,
// still delivers the message and still takes its result from the last reply.
TEST_P(SmtpTranscript, HeloFallbackAndLateReplies) {
  // A 501 to EHLO: HELO VEXOR.DLL, and on with a 250.
  auto fallback = Join({{{S, "220 ready\r\n"}, {C, "EHLO me\r\n"}, {S, "501 syntax\r\n"},
                         {C, "HELO VEXOR.DLL\r\n"}, {S, "250 hello\r\n"}},
                        Envelope("f@x", {"a@x"}), {{C, "To: a@x\r\n"}}, OwnLines(), PlainBodyAndEnd()});
  Outcome o = Send(fallback, "a@x", "f@x");
  EXPECT_EQ(o.result, 1) << o.error;
  EXPECT_FOLLOWED(o);

  // A greeting of two lines: every reply is taken one step late, DATA
  // takes the late 250, the late 354 comes after the text, and the reply
  // to the end of data still decides.
  auto late = Join({{{S, "220-one\r\n220 two\r\n"}, {C, "EHLO me\r\n"}, {S, "250 hello\r\n"},
                     {C, "MAIL FROM: <f@x>\r\n"}, {S, "250 ok\r\n"}, {C, "RCPT TO: <a@x>\r\n"}, {S, "250 ok\r\n"},
                     {C, "DATA\r\n"}, {S, "354 go ahead\r\n"}, {C, "To: a@x\r\n"}},
                    OwnLines(), PlainBodyAndEnd()});
  // Trace of the lag: EHLO is answered by "220 two", MAIL by the 250 to EHLO, RCPT by the 250 to
  // MAIL, and DATA by the 250 to RCPT. The 354 is still unread when the text goes out, so it has
  // to be passed over before "250 queued" can count.
  o = Send(late, "a@x", "f@x");
  EXPECT_EQ(o.result, 1) << o.error;
  EXPECT_FOLLOWED(o);
}

// The login follows the sender after a tab, as user and password with an optional mechanism behind
// another tab. Without a mechanism LOGIN is used here, even though the server offers CRAM-MD5 as
// well.
TEST_P(SmtpTranscript, AuthLoginAfterEhlo) {
  auto script = Join({{{S, "220 ready\r\n"}, {C, "EHLO me\r\n"}, {S, "250-first\r\n250-AUTH LOGIN CRAM-MD5\r\n250 last\r\n"},
                       {C, "AUTH LOGIN\r\n"}, {S, "334 VXNlcm5hbWU6\r\n"}, {C, "dXNlcg==\r\n"},
                       {S, "334 UGFzc3dvcmQ6\r\n"}, {C, "cGFzczp3b3Jk\r\n"}, {S, "235 ok\r\n"}},
                      Envelope("f@x", {"a@x"}), {{C, "To: a@x\r\n"}}, OwnLines(), PlainBodyAndEnd()});
  // The login is split at its first colon, so a password may contain colons: "user" is the first
  // base64 answer and "pass:word" the second.
  Outcome o = Send(script, "a@x", "f@x\tuser:pass:word");
  EXPECT_EQ(o.result, 1) << o.error;
  EXPECT_FOLLOWED(o);
  // LOGIN is named here, and it is tried although this EHLO reply lists no AUTH line; PLAIN
  // behaves differently, as the tests further down show. The 535 comes after the user name, so the
  // password must not follow.
  o = Send(Join({{{S, "220 ready\r\n"}, {C, "EHLO me\r\n"}, {S, "250 ok\r\n"}, {C, "AUTH LOGIN\r\n"},
                  {S, "334 VXNlcm5hbWU6\r\n"}, {C, "dXNlcg==\r\n"}, {S, "535 bad\r\n"}, ExpectClose()}}),
           "a@x", "f@x\tuser:pass\tLOGIN");
  EXPECT_EQ(o.result, 0);
  EXPECT_EQ(o.error, "AUTH LOGIN error 535 bad");
  EXPECT_FOLLOWED(o);
}

TEST_P(SmtpTranscript, AuthCramMd5) {
  // The example exchange of RFC 2195.
  const std::string challenge = "PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+";
  // A CRAM-MD5 answer is the base64 form of the user name, a blank and the HMAC-MD5 of the decoded
  // challenge in hex, keyed with the password. The password itself does not travel.
  const std::string answer = "dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw\r\n";
  // The challenge may share the line with the 334, come on a line of its own, or come there behind
  // blanks. The three spellings have to lead to the same answer.
  const std::vector<std::string> offers = {"334 " + challenge + "\r\n", "334\r\n" + challenge + "\r\n",
                                           "334 \r\n  " + challenge + "\r\n"};
  for (const std::string& offer : offers) {
    auto script = Join({{{S, "220 ready\r\n"}, {C, "EHLO me\r\n"}, {S, "250 ok\r\n"}, {C, "AUTH CRAM-MD5\r\n"},
                         {S, offer}, {C, answer}, {S, "235 ok\r\n"}},
                        Envelope("f@x", {"a@x"}), {{C, "To: a@x\r\n"}}, OwnLines(), PlainBodyAndEnd()});
    // The mechanism is recognised in mixed case, while the command on the wire is written in
    // capitals.
    Outcome o = Send(script, "a@x", "f@x\ttim:tanstaaftanstaaf\tcram-MD5");
    EXPECT_EQ(o.result, 1) << o.error;
    EXPECT_FOLLOWED(o);
  }
  // A refusal in place of a challenge ends the login: the script expects the close right after the
  // 504, so no answer may be computed from that reply.
  Outcome o = Send({{S, "220 ready\r\n"}, {C, "EHLO me\r\n"}, {S, "250 ok\r\n"}, {C, "AUTH CRAM-MD5\r\n"},
                    {S, "504 unknown\r\n"}, ExpectClose()},
                   "a@x", "f@x\ttim:pw\tCRAM-MD5");
  EXPECT_EQ(o.error, "AUTH CRAM-MD5 error 504 unknown");
  EXPECT_FOLLOWED(o);
}

TEST_P(SmtpTranscript, AddressesAndMessageId) {
  auto script = Join({Greeting(), Envelope("<t@d.example>", {"<a@x>"}), {{C, "To: Ann <a@x>\r\n"}},
                      {{L, MessageIdRegex("t-d\\.example")}, {L, kDate}, {C, "From: Taro <t@d.example>\r\n"},
                       {C, "Subject: s\r\n"}},
                      PlainBodyAndEnd()});
  Outcome o = Send(script, "Ann <a@x>", "Taro <t@d.example>");
  EXPECT_EQ(o.result, 1) << o.error;
  EXPECT_FOLLOWED(o);
  // A bare address goes into angle brackets, its comment cut off.
  script = Join({Greeting(),
                 {{C, "MAIL FROM: <t@d.example>\r\n"}, {S, "250 ok\r\n"}, {C, "RCPT TO: <a@x>\r\n"}, {S, "250 ok\r\n"},
                  {C, "DATA\r\n"}, {S, "354 go ahead\r\n"}},
                 {{C, "To: a@x (Ann)\r\n"}},
                 {{L, MessageIdRegex("t-d\\.example")}, {L, kDate}, {C, "From: t@d.example (Taro)\r\n"},
                  {C, "Subject: s\r\n"}},
                 PlainBodyAndEnd()});
  // The comment in parentheses is missing from MAIL and RCPT but stays in the header lines, and
  // the Message-ID is built from the address without it.
  o = Send(script, "a@x (Ann)", "t@d.example (Taro)");
  EXPECT_EQ(o.result, 1) << o.error;
  EXPECT_FOLLOWED(o);
}

TEST_P(SmtpTranscript, JapaneseSubjectNamesAndBody) {
  // The brace is no typing error: it is 0x7B, the second byte of the middle character, 0x96 0x7B.
  // Code that looks at single bytes of such text can mistake a trail byte for ASCII.
  const std::string nihongo = "\x93\xfa\x96{\x8c\xea";  // three kanji in Shift_JIS
  // In the names the blank before the bracket is encoded along with the kanji, so "<a@x>" follows
  // the encoded word directly. The subject has no such blank, and its encoded word is shorter by
  // that one character.
  auto script = Join({Greeting(), Envelope("<f@x>", {"<a@x>"}),
                      {{C, "To: =?ISO-2022-JP?B?GyRCRnxLXDhsGyhCIA==?=<a@x>\r\n"}, {L, MessageIdRegex("f-x")},
                       {L, kDate}, {C, "From: =?ISO-2022-JP?B?GyRCRnxLXDhsGyhCIA==?=<f@x>\r\n"},
                       {C, "Subject: =?ISO-2022-JP?B?GyRCRnxLXDhsGyhC?=\r\n"}, {C, "MIME-Version: 1.0\r\n"},
                       {C, kAgent}, {C, "Content-Type: text/plain; charset=ISO-2022-JP\r\n"}, {C, "\r\n"},
                       {C, "\x1b$BF|K\\8l\x1b(B\r\n"}, {C, "..\r\n"}, {C, ".\r\n"}, {S, "250 queued\r\n"},
                       ExpectClose()}});
  // The body uses a bare line feed and ends in a lone dot. On the wire the line feed becomes CR LF
  // and the dot is doubled, since a line of one dot would end the data. The kanji line returns to
  // ASCII by its escape sequence before the line ends.
  Outcome o = Send(script, nihongo + " <a@x>", nihongo + " <f@x>", nihongo.c_str(), (nihongo + "\n.").c_str());
  EXPECT_EQ(o.result, 1) << o.error;
  EXPECT_FOLLOWED(o);
}

TEST_P(SmtpTranscript, RecipientKindsAndHeaderLines) {
  // The header differs from the envelope on purpose. d@x is a bcc and gets a RCPT but no header
  // line, r@x stands in Reply-To without a RCPT, and Members is shown in the To list without being
  // a recipient. Further To entries go on folded lines, indented by two blanks.
  auto script = Join({Greeting(), Envelope("f@x", {"a@x", "b@x", "c@x", "d@x"}),
                      {{C, "To: a@x,\r\n"}, {C, "  b@x,\r\n"}, {C, "  Members\r\n"}, {C, "Cc: c@x\r\n"},
                       {C, "Reply-To: r@x\r\n"}, {C, "Message-ID: <mine@x>\r\n"}, {C, "X-Priority: 1\r\n"},
                       {L, kDate}, {C, "From: f@x\r\n"}, {C, "Subject: s\r\n"}},
                      {{C, "MIME-Version: 1.0\r\n"}, {C, kAgent}, {C, "Content-Type: text/html; charset=ISO-2022-JP\r\n"},
                       {C, "\r\n"}, {C, "Hi\r\n"}, {C, ".\r\n"}, {S, "250 queued\r\n"}, ExpectClose()}});
  // A word such as cc sets the kind of the address behind it, and entries starting with ">" are
  // header lines or, with ">#", options. The caller's Message-ID replaces the generated one. The
  // content type turns the body into text/html, with the charset added although "Hi" is ASCII.
  const std::string to = "a@x\tb@x\tcc\tc@x\tbcc\td@x\treply-to\tr@x\t>Message-ID: <mine@x>\t@Members\t"
                         ">X-Priority: 1\t>content-type: text/html\t>#test go\t>#save " + dir.path().substr(0, dir.path().size() - 1);
  Outcome o = Send(script, to, "f@x");
  EXPECT_EQ(o.result, 1) << o.error;
  EXPECT_FOLLOWED(o);
}

TEST_P(SmtpTranscript, BccFile) {
  // The file mixes what the reader has to cope with: a comment line, an empty line, both kinds of
  // line end, bare and bracketed addresses, and a last line without an end. Three recipients come
  // out of it.
  ASSERT_TRUE(WriteWholeFile(dir.File("bcc.txt"), "# hidden\r\n\r\nb@x\r\n<c@x>\nd@x"));
  auto script = Join({Greeting(), Envelope("f@x", {"a@x", "<b@x>", "<c@x>", "<d@x>"}), {{C, "To: a@x\r\n"}},
                      OwnLines(), PlainBodyAndEnd()});
  // The addresses from the file join the envelope behind a@x. They must not show in the header,
  // which is why the script has a single To line.
  Outcome o = Send(script, "a@x\t>#bcc " + dir.File("bcc.txt"), "f@x");
  EXPECT_EQ(o.result, 1) << o.error;
  EXPECT_FOLLOWED(o);
}

TEST_P(SmtpTranscript, TransferFile) {
  // The Received field runs over two lines, so removing it has to take the tab-indented line
  // along. The lone dot in the body is there to be doubled.
  ASSERT_TRUE(WriteWholeFile(dir.File("mail.eml"),
                             "Received: x\r\n\ty\r\nTo: old@x\r\nFrom: Old <o@x>\r\nDate: then\r\nSubject: old\r\n"
                             "X-Keep: 1\r\n\r\nbody\r\n.\r\nend\r\n"));
  // To and Subject come from the call, From, Date and X-Keep from the file, and a Message-ID is
  // generated because the file has none. The agent line is added but no MIME-Version or
  // Content-Type, and the "Hi" passed as body does not appear.
  auto script = Join({Greeting(), Envelope("f@x", {"a@x"}),
                      {{C, "To: a@x\r\n"}, {L, MessageIdRegex("f-x")}, {C, "From: Old <o@x>\r\n"}, {C, "Date: then\r\n"},
                       {C, "Subject: s\r\n"}, {C, "X-Keep: 1\r\n"}, {C, kAgent}, {C, "\r\n"}, {C, "body\r\n"},
                       {C, "..\r\n"}, {C, "end\r\n"}, {C, "\r\n"}, {C, ".\r\n"}, {S, "250 queued\r\n"}, ExpectClose()}});
  // The header name behind ">#d" is written in lower case and still removes "Received:".
  Outcome o = Send(script, "a@x\t>#dreceived:\t>#xfr " + dir.File("mail.eml"), "f@x");
  EXPECT_EQ(o.result, 1) << o.error;
  EXPECT_FOLLOWED(o);
}

TEST_P(SmtpTranscript, AttachmentFileIsStreamed) {
  std::string data(5000, '\0');
  // 31 is odd, so i * 31 + 7 runs through the 256 byte values before it repeats. The file thus
  // holds zero bytes, line ends and bytes above 127, which shows that it is read as binary data.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31 + 7);
  ASSERT_TRUE(WriteWholeFile(dir.File("data.bin"), data));
  // The boundary is generated and the base64 text is long, so the server just listens up to the
  // end of data and the parts are looked up in the received bytes. Base64 contains no dots, so the
  // attachment cannot end the listening early.
  auto script = Join({Greeting(), Envelope("f@x", {"a@x"}), {{C, "To: a@x\r\n"}}, OwnLines(),
                      {{HearUntil("\r\n.\r\n")}, {S, "250 queued\r\n"}, ExpectClose()}});
  Outcome o = Send(script, "a@x", "f@x", "s", "Hi", dir.File("data.bin").c_str());
  EXPECT_EQ(o.result, 1) << o.error;
  EXPECT_FOLLOWED(o);
  const std::string& r = o.received;
  size_t start = r.find("MIME-Version: 1.0\r\n");
  // This has to stop the test: the searches below begin at start, and with npos they would fail
  // too and hide the real cause.
  ASSERT_NE(start, std::string::npos);
  EXPECT_NE(r.find("Content-Type: multipart/mixed; boundary=\"DoRoVuVuVuD", start), std::string::npos);
  EXPECT_NE(r.find("name=\"data.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n", start), std::string::npos);
  // The file's last line, the closing boundary, then the end of data.
  EXPECT_THAT(r, ::testing::EndsWith("--\r\n\r\n.\r\n"));
}

TEST_P(SmtpTranscript, SaveCopyPastCounter99AndLog) {
  const std::string folder = dir.path().substr(0, dir.path().size() - 1);
  // Every name of this minute is taken up to counter 99 (far enough from
  // the minute's end that the send happens within it).
  while (platform::Now().second >= 50) platform::SleepMs(500);
  const platform::LocalTime now = platform::Now();
  char stamp[32];
  // The stamp is the date and the minute: 7 March 2024, 9:05 gives "20240307-0905". The counter
  // follows without a separator, so the first name is "20240307-090500.txt".
  std::snprintf(stamp, sizeof stamp, "%d%02d%02d-%02d%02d", now.year, now.month, now.day, now.hour, now.minute);
  // Names 00 to 99 use up the two-digit counters, so the copy has to go on to 100 with three
  // digits and leave the existing files alone.
  for (int counter = 0; counter < 100; ++counter) {
    char name[64];
    std::snprintf(name, sizeof name, "%s%02d.txt", stamp, counter);
    ASSERT_TRUE(WriteWholeFile(dir.File(name), "taken"));
  }
  // The old content is there to be overwritten: the log option below has a second ">" before the
  // path, and the pattern for the log leaves no room for "old line".
  ASSERT_TRUE(WriteWholeFile(dir.File("send.log"), "old line\r\n"));
  auto script = Join({Greeting(), Envelope("f@x", {"a@x", "b@x"}), {{C, "To: a@x\r\n"}, {C, "Cc: b@x\r\n"}},
                      OwnLines(), PlainBodyAndEnd()});
  Outcome o = Send(script, "a@x\tcc\tb@x\t>#save " + folder + "\t>#log >" + dir.File("send.log"), "f@x");
  EXPECT_EQ(o.result, 1) << o.error;
  EXPECT_FOLLOWED(o);
  const std::string copy = ReadWholeFile(dir.File(std::string(stamp) + "100.txt"));
  ASSERT_FALSE(copy.empty());
  // Twenty characters are the To line with 9, the Cc line with 9, and "Me", the start of
  // Message-ID. The rest of that line changes with each send and is not compared.
  EXPECT_EQ(copy.substr(0, 20), "To: a@x\r\nCc: b@x\r\nMe");
  // The saved copy ends with the body itself. The line end after "Hi" and the closing dot belong
  // to the transfer and are not in the file.
  EXPECT_THAT(copy, ::testing::EndsWith("Content-Type: text/plain\r\n\r\nHi"));
  const std::string log = ReadWholeFile(dir.File("send.log"));
  // The begin line lists the recipients joined by commas, cc included; the end line leaves them
  // out and is padded so that the targets stand in the same column.
  EXPECT_TRUE(Matches(log,
                       "\\d{6} \\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}  begin me/127\\.0\\.0\\.1:\\d+:20 s f@x "
                       "a@x,b@x\r\n"
                       "\\d{6} \\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}  end   me/127\\.0\\.0\\.1:\\d+:20 s f@x\r\n"))
      << log;
}

TEST_P(SmtpTranscript, FailedLogLineAndNothingSentOnBadInput) {
  auto script = Join({Greeting(), {{C, "MAIL FROM: <f@x>\r\n"}, {S, "553 no\r\n"}, ExpectClose()}});
  // The subject is null here. The log keeps its place empty, which is why the patterns have two
  // blanks between the target and the sender.
  Outcome o = Send(script, "a@x\t>#log " + dir.File("send.log"), "f@x", nullptr);
  EXPECT_EQ(o.error, "553 no from f-x");
  const std::string log = ReadWholeFile(dir.File("send.log"));
  // The first part of each pattern excludes CR and LF, so the time stamp cannot swallow a line and
  // the log must consist of exactly two. The failed line carries the error in front of the target.
  EXPECT_TRUE(Matches(log, "[^\r\n]*  begin me/\\S+  f@x a@x\r\n[^\r\n]*  failed 553 no from f-x me/\\S+  f@x\r\n"))
      << log;
  // Line breaks in the fields: refused before any connection.
  o = Send({Close()}, "a@x\r\nRCPT TO: <b@x>", "f@x");
  EXPECT_EQ(o.error, "TO field invalid a@x\r\nRCPT TO: <b@x>");
  // No command could be slipped in behind the address, because the field is refused before the
  // server is contacted. RunSend skips its wait for the server in this case, as a server without a
  // client would not finish.
  EXPECT_EQ(o.connections, 0);
}

TEST_P(SmtpTranscript, TemporaryFilesGoOnEveryPath) {
  // A private folder: on Windows a test of another process reading a
  // shared temporary file at the wrong moment would keep it from being
  // deleted, and this test would see it left behind.
  testing_support::PrivateTempFolder temp;
  const std::string marker = UniqueMarker();
  ASSERT_TRUE(WriteWholeFile(dir.File("a.bin"), "abc"));
  // The marker is in the mail file as well as in the body, so a transfer copy and a composed
  // message can both be recognised. These originals lie in the test's own folder under names not
  // starting with a digit, so TempFileHolds does not take them for leftovers.
  ASSERT_TRUE(WriteWholeFile(dir.File("mail.eml"), "From: o@x\r\n\r\n" + marker + "\r\n"));
  const std::string body = marker + "\r\n";
  const std::string attachment = dir.File("a.bin");
  // The listening step accepts whatever text comes, so one script serves both the composed message
  // and the transferred file.
  const auto sent = Join({Greeting(), Envelope("f@x", {"a@x"}), {{C, "To: a@x\r\n"}}, {{HearUntil("\r\n.\r\n")}},
                          {{S, "250 queued\r\n"}, ExpectClose()}});
  const auto refused = Join({Greeting(), {{C, "MAIL FROM: <f@x>\r\n"}, {S, "553 no\r\n"}, ExpectClose()}});
  struct Case {
    const char* name;
    std::vector<Step> script;
    std::string to;
    int result;
  } cases[] = {
      {"attachment sent", sent, "a@x", 1},
      {"attachment refused", refused, "a@x", 0},
      {"transfer copy sent", sent, "a@x\t>#xfr " + dir.File("mail.eml"), 1},
      {"transfer copy refused", refused, "a@x\t>#xfr " + dir.File("mail.eml"), 0},
  };
  for (const Case& c : cases) {
    Outcome o = Send(c.script, c.to, "f@x", "s", body.c_str(), attachment.c_str());
    EXPECT_EQ(o.result, c.result) << c.name << ": " << o.error;
    EXPECT_FOLLOWED(o) << c.name;
    EXPECT_NE(o.received.find(marker), c.result == 1 ? std::string::npos : 0u) << c.name;
    // Checked after every case, so a leftover is reported under the case that caused it.
    EXPECT_FALSE(TempFileHolds(marker)) << c.name;
  }
  // Checks that fail after the message was composed.
  char error[kSendErrorSize] = "";
  // With a null socket the call fails without touching the network, at a point where the temporary
  // file already exists. The second call does the same for a transfer copy, and the check below
  // covers both.
  EXPECT_EQ(RunSendRequest("host", "a@x", "f@x", "s", body.c_str(), attachment.c_str(), error, nullptr), 0);
  EXPECT_STREQ(error, "no socket");
  EXPECT_EQ(RunSendRequest("host", ("a@x\t>#xfr " + dir.File("mail.eml")).c_str(), "f@x", "s", body.c_str(),
                           nullptr, error, nullptr),
            0);
  EXPECT_FALSE(TempFileHolds(marker));
}

TEST_P(SmtpTranscript, AuthPlainWhereOffered) {
  // The mechanism is offered in lower case and as the last word of the last line, so the search
  // has to ignore case and accept the end of the line as the end of a word.
  const std::vector<Step> ehlo = {{S, "220 ready\r\n"}, {C, "EHLO me\r\n"},
                                  {S, "250-mail.example\r\n250 AUTH LOGIN plain\r\n"}};
  // PLAIN sends the login in one step: base64 of a zero byte, the user, another zero byte and the
  // password, the part before the first zero byte being empty. No 334 is waited for.
  auto plain = Join({ehlo, {{C, "AUTH PLAIN AHVzZXIAcGFzcw==\r\n"}, {S, "235 ok\r\n"}}, Envelope("f@x", {"a@x"}),
                     {{C, "To: a@x\r\n"}}, OwnLines(), PlainBodyAndEnd()});
  Outcome o = Send(plain, "a@x", "f@x\tuser:pass\tPLAIN");
  EXPECT_EQ(o.result, 1) << o.error;
  EXPECT_FOLLOWED(o);
  // The same login with the mechanism in lower case, refused by the server. The error names the
  // mechanism in capitals regardless of how the caller wrote it.
  o = Send(Join({ehlo, {{C, "AUTH PLAIN AHVzZXIAcGFzcw==\r\n"}, {S, "535 no\r\n"}, ExpectClose()}}), "a@x",
           "f@x\tuser:pass\tplain");
  EXPECT_EQ(o.error, "AUTH PLAIN error 535 no");
  EXPECT_FOLLOWED(o);
  // The old form of the AUTH line counts as well.
  o = Send(Join({{{S, "220 ready\r\n"}, {C, "EHLO me\r\n"}, {S, "250-x\r\n250-AUTH=PLAIN\r\n250 8BITMIME\r\n"},
                  {C, "AUTH PLAIN AHVzZXIAcGFzcw==\r\n"}, {S, "235 ok\r\n"}},
                 Envelope("f@x", {"a@x"}), {{C, "To: a@x\r\n"}}, OwnLines(), PlainBodyAndEnd()}),
           "a@x", "f@x\tuser:pass\tplain");
  EXPECT_EQ(o.result, 1) << o.error;
  EXPECT_FOLLOWED(o);
}

// A password or token goes only to a mechanism the server offers, and a
// bearer token never over a connection without TLS: refused before
// anything of the login is sent.
TEST_P(SmtpTranscript, CredentialsNotSentWhereNotOffered) {
  // PLAINX is in the list because a search for the bare text would find PLAIN in it. When the
  // server offers STARTTLS, the error points there even if the mechanism is listed already, as
  // with the second token case.
  struct Case {
    const char* name;
    std::string offer;
    std::string login;
    std::string error;
  } cases[] = {
      {"plain, no AUTH", "250-mail.example\r\n250 8BITMIME\r\n", "user:pass\tplain",
       "AUTH PLAIN not offered by the server"},
      {"plain, other mechanisms", "250-mail.example\r\n250 AUTH LOGIN CRAM-MD5 PLAINX\r\n", "user:pass\tplain",
       "AUTH PLAIN not offered by the server"},
      {"plain after STARTTLS", "250-mail.example\r\n250 STARTTLS\r\n", "user:pass\tplain",
       "the server offers this login only after STARTTLS"},
      {"token in the clear", "250-mail.example\r\n250 AUTH XOAUTH2 PLAIN\r\n", "u@x:tok\txoauth2",
       "AUTH XOAUTH2 only over TLS"},
      {"token after STARTTLS", "250-mail.example\r\n250-AUTH XOAUTH2\r\n250 STARTTLS\r\n", "u@x:tok\txoauth2",
       "the server offers this login only after STARTTLS"},
      // A ^A in the token would end its field.
      {"token field", "250 AUTH XOAUTH2\r\n", "u@x:to\x01k\txoauth2", "SMTP AUTH password invalid"},
  };
  for (const Case& c : cases) {
    // After the offer the script allows nothing but the close, so an AUTH line of any kind would
    // show up as a failure.
    Outcome o = Send({{S, "220 ready\r\n"}, {C, "EHLO me\r\n"}, {S, c.offer}, ExpectClose()}, "a@x", "f@x\t" + c.login);
    EXPECT_EQ(o.result, 0) << c.name;
    EXPECT_EQ(o.error, c.error) << c.name;
    EXPECT_FOLLOWED(o) << c.name;
  }
}

// STARTTLS as a plain server plays it: every failure comes before a login.
TEST_P(SmtpTranscript, StartTlsRefusals) {
  // The TLS word is the last field of the server text, behind the time-out. Once it is set, a
  // server that lacks or refuses STARTTLS ends the send; going on unencrypted is no fallback.
  const std::string greet = "220 ready\r\n";
  struct Case {
    const char* name;
    std::vector<Step> script;
    std::string error;
  } cases[] = {
      {"not offered",
       {{S, greet}, {C, "EHLO me\r\n"}, {S, "250-mail.example\r\n250 AUTH PLAIN\r\n"}, ExpectClose()},
       "STARTTLS not offered"},
      {"refused",
       {{S, greet}, {C, "EHLO me\r\n"}, {S, "250-mail.example\r\n250 STARTTLS\r\n"}, {C, "STARTTLS\r\n"},
        {S, "454 TLS not available\r\n"}, ExpectClose()},
       "STARTTLS refused 454 TLS not available"},
  };
  for (const Case& c : cases) {
    // A login is passed in both cases although none is expected on the wire, so a client that
    // carried on in the clear would break the script.
    Outcome o = Send(c.script, "a@x", "f@x\tuser:pass", "s", "Hi", nullptr, "me/", ":20:starttls");
    EXPECT_EQ(o.result, 0) << c.name;
    EXPECT_EQ(o.error, c.error) << c.name;
    EXPECT_FOLLOWED(o) << c.name;
  }
  // A text too long for its area, its TLS field at the end: cut, it would
  // connect in the clear; it is refused whole and connects nowhere.
  Outcome o = Send({ExpectClose()}, "a@x", "f@x\tuser:pass", "s", "Hi", nullptr, "me/",
                   ":" + std::string(570, '0') + "20:starttls");
  EXPECT_EQ(o.error, "Invalid Server field");
  EXPECT_EQ(o.connections, 0);
  // An unknown word in the TLS field never connects.
  char error[kSendErrorSize] = "";
  VSocket socket;
  // The word lacks a letter of "starttls". It has to be an error, since ignoring it would mean a
  // connection without TLS to a caller who asked for it.
  EXPECT_EQ(RunSendRequest("127.0.0.1:25:20:startls", "a@x", "f@x", "s", "Hi", nullptr, error, &socket), 0);
  EXPECT_STREQ(error, "Invalid TLS field");
  EXPECT_EQ(socket.IsConnected(), 0);
}

TEST_P(SmtpTranscript, StartTlsInjectionAndCleartextRecord) {
  // Replies sent behind the go-ahead, before any handshake, would be read
  // as the encrypted server's: the call fails and no login goes out.
  const std::vector<Step> offer = {{S, "220-mail.example\r\n220 ready\r\n"}, {C, "EHLO me\r\n"},
                                   {S, "250-mail.example\r\n250 STARTTLS\r\n"}, {C, "STARTTLS\r\n"}};
  // The extra lines travel in the same step as the go-ahead. The stall keeps the connection open
  // behind them, so the failure does not come from a hang-up.
  auto injected = Join({offer, {{S, "220 go ahead\r\n250-fake\r\n250 AUTH PLAIN\r\n"}, Stall(1000), Close()}});
  Outcome o = Send(injected, "a@x", "f@x\tuser:pass", "s", "Hi", nullptr, "me/", ":20:starttls");
  EXPECT_EQ(o.result, 0);
  // One byte at a time, the rest arrives after the go-ahead was read: it
  // then reaches the handshake, which fails on it.
  if (GetParam() == Delivery::Whole) {
    // Delivered whole, the extra lines are already there when the go-ahead is read, so the client
    // can name the cause itself.
    EXPECT_EQ(o.error, "STARTTLS reply followed by unexpected bytes");
  } else {
    // Delivered bytewise, it depends on timing whether the client notices the extra bytes or the
    // handshake stumbles over them. Both messages are accepted by their first four characters.
    EXPECT_EQ(o.error.compare(0, 4, "STAR") == 0 || o.error.compare(0, 4, "TLS ") == 0, true) << o.error;
  }
  EXPECT_EQ(o.received.find("AUTH"), std::string::npos);

  // The record of what went in the clear: the EHLO, the STARTTLS and then
  // nothing but a TLS handshake record.
  auto handshake = Join({offer, {{S, "220 go ahead\r\n"}, HearBytes(3), Close()}});
  // The server hears three bytes after its go-ahead and closes, enough to see what kind of record
  // the client began with.
  o = Send(handshake, "a@x", "f@x\tuser:pass", "s", "Hi", nullptr, "me/", ":20:starttls");
  EXPECT_EQ(o.result, 0);
  // 21 is the length of "TLS handshake failed:". The reason behind the colon is left out of the
  // comparison.
  EXPECT_EQ(o.error.compare(0, 21, "TLS handshake failed:"), 0) << o.error;
  const std::string clear = "EHLO me\r\nSTARTTLS\r\n";
  // The clear part has 9 + 10 = 19 bytes, so at least 22 must have arrived. Stopping here keeps
  // the comparisons below from working on a text that is too short.
  ASSERT_GE(o.received.size(), clear.size() + 3) << o.received;
  EXPECT_EQ(o.received.substr(0, clear.size()), clear);
  EXPECT_EQ(o.received.substr(clear.size(), 2), std::string("\x16\x03"));  // a TLS handshake record
  // This is the base64 form of "user" without its padding, as AUTH LOGIN would send it.
  EXPECT_EQ(o.received.find("dXNlcg"), std::string::npos);
  EXPECT_FOLLOWED(o);
}

TEST_P(SmtpTranscript, ImplicitTlsToAPlainServer) {
  // TLS from the first byte: a server greeting in the clear ends the
  // handshake, and nothing of the mail or the login went out.
  Outcome o = Send({{S, "220 ready\r\n"}, HearBytes(3), Stall(500), Close()}, "a@x", "f@x\tuser:pass", "s", "Hi",
                   nullptr, "me/", ":20:tls");
  EXPECT_EQ(o.result, 0);
  EXPECT_EQ(o.error.compare(0, 21, "TLS handshake failed:"), 0) << o.error;
  // The very first bytes are a TLS record, so not even an EHLO went out in the clear.
  EXPECT_EQ(o.received.substr(0, 2), std::string("\x16\x03"));
}

// ">#utf8": UTF-8 words and body; ASCII addresses need no extension, so
// the greeting asks for none.
TEST_P(SmtpTranscript, Utf8MessageWithAsciiAddresses) {
  const std::string nihongo = "\x93\xfa\x96{\x8c\xea";  // three kanji in Shift_JIS
  // The plain greeting and a MAIL without a parameter are part of the check: encoded words are
  // ASCII on the wire and need no SMTPUTF8. Unlike in the ISO-2022-JP header, the blank before the
  // bracket stays outside the encoded word.
  auto script = Join({Greeting(), Envelope("<f@x>", {"<a@x>"}),
                      {{C, "To: =?UTF-8?B?5pel5pys6Kqe?= <a@x>\r\n"}, {L, MessageIdRegex("f-x")}, {L, kDate},
                       {C, "From: Taro <f@x>\r\n"}, {C, "Subject: =?UTF-8?B?5pel5pys6Kqe?=\r\n"},
                       {C, "MIME-Version: 1.0\r\n"}, {C, kAgent},
                       {C, "Content-Type: text/plain; charset=UTF-8\r\n"},
                       {C, "Content-Transfer-Encoding: quoted-printable\r\n"}, {C, "\r\n"},
                       {C, "Hello =E2=91=A0 world\r\n"}, {C, "..x\r\n"}, {C, ".\r\n"}, {S, "250 queued\r\n"},
                       ExpectClose()}});
  // 0x87 0x40 is the circled digit one in the Windows form of Shift_JIS, U+2460, whose UTF-8 bytes
  // E2 91 A0 appear as "=E2=91=A0". The dot before x is doubled because it begins a line, even
  // though more text follows it.
  Outcome o = Send(script, nihongo + " <a@x>\t>#utf8", "Taro <f@x>", nihongo.c_str(), "Hello \x87\x40 world\n.x");
  EXPECT_EQ(o.result, 1) << o.error;
  EXPECT_FOLLOWED(o);
}

TEST_P(SmtpTranscript, Utf8AddressesUseSmtpUtf8WhenOffered) {
  const std::string taro = "\x91\xbe\x98Y@\x97\xe1\x82\xa6.jp";       // 太郎@例え.jp in Shift_JIS
  const std::string utf8 = "\xe5\xa4\xaa\xe9\x83\x8e@\xe4\xbe\x8b\xe3\x81\x88.jp";
  // One address beyond ASCII is enough to put the parameter on MAIL, though the sender and b@x are
  // ASCII. In the header the name becomes an encoded word, while the address stands there as raw
  // UTF-8.
  auto script = Join({{{S, "220 ready\r\n"}, {C, "EHLO me\r\n"},
                       {S, "250-mail.test\r\n250-8BITMIME\r\n250-SMTPUTF8\r\n250 HELP\r\n"}},
                      Envelope("<f@x> SMTPUTF8", {"<" + utf8 + ">", "b@x"}),
                      {{C, "To: =?UTF-8?B?5bGx55Sw?= <" + utf8 + ">,\r\n"}, {C, "  b@x\r\n"}, {L, MessageIdRegex("f-x")},
                       {L, kDate}, {C, "From: <f@x>\r\n"}, {C, "Subject: s\r\n"}},
                      {{HearUntil("\r\n.\r\n")}, {S, "250 queued\r\n"}, ExpectClose()}});
  // The literal is split after \x93 because the following c is a hex digit and would be read as
  // part of the escape. R and c are the second bytes of the two characters.
  Outcome o = Send(script, "\x8eR\x93" "c <" + taro + ">\tb@x\t>#UTF8", "<f@x>");
  EXPECT_EQ(o.result, 1) << o.error;
  EXPECT_FOLLOWED(o);

  // A server without the extension gets no envelope at all.
  for (const std::string& reply : {std::string("250-mail.test\r\n250 8BITMIME\r\n"), std::string("250 ok\r\n")}) {
    // The first reply lists other extensions, the second none. In both cases the send stops before
    // MAIL, so the server does not see a sender whose message cannot be delivered.
    o = Send({{S, "220 ready\r\n"}, {C, "EHLO me\r\n"}, {S, reply}, ExpectClose()}, taro + "\t>#utf8", "f@x");
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.error, "server offers no SMTPUTF8 for an address beyond ASCII");
    EXPECT_FOLLOWED(o);
  }
  // Without the option an address is not looked at (as before).
  o = Send(Join({Greeting(), {{C, "MAIL FROM: <f@x>\r\n"}, {S, "550 no\r\n"}, ExpectClose()}}), taro, "f@x");
  EXPECT_EQ(o.result, 0);
}

// UTF-8 host text: what ISO-2022-JP carries goes out as before, each other
// text (subject, text part) as ">#utf8" sends it.
TEST_P(SmtpTranscript, Utf8HostTextChoosesTheWireCharset) {
  // The setting lasts for this scope and changes how the texts of the caller are read: they are
  // UTF-8 from here on, without the option in the recipient field.
  testing_support::ScopedHostCharset mode("UTF-8");
  using testing_support::Utf8;
  struct Case {
    std::u16string subject, body;
    bool utf8Body;
    std::string subjectLine;
  };
  // Subject and body are judged separately, so one message may carry both charsets, as the third
  // case does. A single character that ISO-2022-JP cannot carry moves its whole text to UTF-8: the
  // accents, dash and tick in the second body do so although its kanji would fit.
  const Case cases[] = {
      {u"会議資料", u"本文です", false, "Subject: =?ISO-2022-JP?B?GyRCMnE1RDtxTkEbKEI=?=\r\n"},
      {u"会議", u"Résumé – 会議 ✓", true, "Subject: =?ISO-2022-JP?B?GyRCMnE1RBsoQg==?=\r\n"},
      {u"Résumé", u"本文です", false, "Subject: =?UTF-8?B?UsOpc3Vtw6k=?=\r\n"},
      {u"ｱﾝｹｰﾄ", u"本文", false, "Subject: =?UTF-8?B?772x776d7725772w776E?=\r\n"},   // half-width kana
      {u"①", u"本文", false, "Subject: =?UTF-8?B?4pGg?=\r\n"},                      // NEC row 13
      {u"～", u"本文", false, "Subject: =?UTF-8?B?772e?=\r\n"},                      // read back as WAVE DASH
      {u"𠮷野家 😀", u"本文", false, "Subject: =?UTF-8?B?8KCut+mHjuWutiDwn5iA?=\r\n"},
  };
  for (const Case& c : cases) {
    // The strings are kept in variables because Send takes plain pointers, which have to stay
    // valid during the call.
    const std::string subject = Utf8(c.subject), body = Utf8(c.body);
    auto script = Join({Greeting(), Envelope("f@x", {"a@x"}),
                        {{HearUntil("\r\n.\r\n")}, {S, "250 queued\r\n"}, ExpectClose()}});
    Outcome o = Send(script, "a@x", "f@x", subject.c_str(), body.c_str());
    EXPECT_EQ(o.result, 1) << o.error;
    EXPECT_FOLLOWED(o);
    EXPECT_NE(o.received.find(c.subjectLine), std::string::npos) << o.received;
    // The charset is looked for in the Content-Type form, without the encoded-word prefix, so a
    // subject in the other charset cannot satisfy the check.
    const char* charset = c.utf8Body ? "charset=UTF-8" : "charset=ISO-2022-JP";
    EXPECT_NE(o.received.find(charset), std::string::npos) << o.received;
  }
  // An address beyond ASCII asks for SMTPUTF8, with the host's bytes.
  const std::string taro = Utf8(u"太郎@例え.jp");
  // Here MAIL carries SMTPUTF8 without ">#utf8" being given: the host charset alone makes the
  // address UTF-8, and its bytes go into RCPT unchanged.
  auto script = Join({{{S, "220 ready\r\n"}, {C, "EHLO me\r\n"}, {S, "250-mail.test\r\n250 SMTPUTF8\r\n"}},
                      Envelope("f@x SMTPUTF8", {taro}),
                      {{HearUntil("\r\n.\r\n")}, {S, "250 queued\r\n"}, ExpectClose()}});
  Outcome o = Send(script, taro, "f@x");
  EXPECT_EQ(o.result, 1) << o.error;
  EXPECT_FOLLOWED(o);
}

// This supplies the two deliveries to the fixture's tests; without an instantiation their bodies
// would not run.
INSTANTIATE_TEST_SUITE_P(Deliveries, SmtpTranscript, BothDeliveries(), DeliveryName);

// One socket carries three messages. The second begins at MAIL without a new greeting, so the
// session state has to live on in the socket between calls. PlainBodyAndEnd cannot be used here,
// as it expects the close after the first message.
TEST(SmtpSession, ConnectedSocketGoesStraightToTheEnvelope) {
  const std::vector<Step> script = Join({Greeting(), Envelope("f@x", {"a@x"}), {{C, "To: a@x\r\n"}}, OwnLines(),
                                         {{HearUntil("\r\n.\r\n")}, {S, "250 one\r\n"}},
                                         Envelope("f@x", {"b@x"}), {{C, "To: b@x\r\n"}}, OwnLines(),
                                         {{HearUntil("\r\n.\r\n")}, {S, "250 two\r\n"}},
                                         // A UTF-8 address asks again what the server offers.
                                         {{C, "EHLO me\r\n"}, {S, "250-again\r\n250 SMTPUTF8\r\n"}},
                                         Envelope("f@x SMTPUTF8", {"\xe5\xa4\xaa@x"}),
                                         {{HearUntil("\r\n.\r\n")}, {S, "250 three\r\n"}, ExpectClose()}});
  ScriptedServer server(script);
  const std::string target = "me/127.0.0.1:" + std::to_string(server.port());
  char error[kSendErrorSize] = "";
  {
    // The inner scope closes the socket by ending its life. That has to happen before
    // WaitFinished, because the script's last step waits for the close.
    VSocket socket;
    EXPECT_EQ(RunSendRequest(target.c_str(), "a@x", "f@x", "s", "Hi", nullptr, error, &socket), 1) << error;
    EXPECT_EQ(RunSendRequest(target.c_str(), "b@x", "f@x", "s", "Hi", nullptr, error, &socket), 1) << error;
    // The offer from the first EHLO is not reused; the client asks again on the same connection
    // before it puts SMTPUTF8 on MAIL.
    EXPECT_EQ(RunSendRequest(target.c_str(), "\x91\xbe@x\t>#utf8", "f@x", "s", "Hi", nullptr, error, &socket), 1)
        << error;
    // A bad port fails also on a connected socket.
    EXPECT_EQ(RunSendRequest("me/127.0.0.1:0", "b@x", "f@x", "s", "Hi", nullptr, error, &socket), 0);
    EXPECT_STREQ(error, "Invalid port number");
  }
  server.WaitFinished();
  EXPECT_THAT(server.Failures(), ::testing::IsEmpty()) << server.Received();
  // A single connection proves that the later calls reused the socket, and that the failing last
  // one did not open another.
  EXPECT_EQ(server.Connections(), 1);
}

TEST(SmtpSession, KindsOutsideTheTableEmptySlotsAndLongAddresses) {
  const std::vector<Step> script =
      Join({Greeting(), Envelope("f@x", {"a@x", "<z@x>"}),
            {{C, "To: a@x\r\n"}, {L, MessageIdRegex("f-x")}, {L, kDate}, {C, "From: f@x\r\n"}, {C, "\r\n"},
             {C, ".\r\n"}, {S, "250 queued\r\n"}, ExpectClose()}});
  ScriptedServer server(script);
  const std::string target = "me/127.0.0.1:" + std::to_string(server.port());
  // The null slot is skipped but counts towards the 4 entries passed. The entry of kind 9 gets a
  // RCPT and no header line, and the option text of kind 5 is not taken for a recipient.
  const char* entries[] = {"a@x", nullptr, "<z@x>", ">#log x"};
  const int kinds[] = {1, 1, 9, 5};
  char error[kSendErrorSize] = "";
  {
    VSocket socket;
    // Subject and text are null, so the header has no Subject line and an empty line is directly
    // followed by the closing dot.
    EXPECT_EQ(RunSmtpSession(target.c_str(), entries, 4, kinds, "f@x", nullptr, nullptr, nullptr, 0, nullptr, error,
                             &socket),
              1)
        << error;
    // An address without '<' longer than its 1023-character area is refused.
    const std::string longAddress = std::string(1100, 'l') + "@x";
    // 1102 characters exceed the area of 1023. The socket is still connected from the call above,
    // and the script shows that the refusal sends nothing over it.
    EXPECT_EQ(RunSmtpSession(target.c_str(), entries, 1, kinds, longAddress.c_str(), nullptr, nullptr, nullptr, 0, nullptr, error,
                             &socket),
              0);
    EXPECT_EQ(std::string(error), "FROM field too long");
  }
  server.WaitFinished();
  EXPECT_THAT(server.Failures(), ::testing::IsEmpty()) << server.Received();
}

}  // namespace

// A reply without end (continuation lines without stop, or one line that
// never ends) used to hold the send until the server stopped, every line
// restarting the wait. Past its bound the step fails with the reply's first
// line, as a refusal does, and nothing more is sent. Whole delivery only:
// megabytes a byte at a time would take minutes.
TEST(SmtpSession, EndlessRepliesFailAtTheirBound) {
  std::string manyLines;
  // These lines stay below 24,000 bytes together, so it is their number that ends the reply and
  // not its size.
  for (int i = 0; i < 1500; ++i) manyLines += "250-flood " + std::to_string(i) + "\r\n";
  std::string longLines;
  // Each line has 4006 bytes, so 300 of them make 1,201,800, past the 1,048,576 of 1 MiB, while
  // their number is far below that of the first case.
  for (int i = 0; i < 300; ++i) longLines += "250-" + std::string(4000, 'y') + "\r\n";
  // 2 << 20 is 2,097,152 bytes, sent without a line end, so neither a count of lines nor a wait
  // for the next one could stop it.
  const std::string endless(2 << 20, 'z');
  // The expected errors keep 79 characters of the reply's first line, 4 for the code and its
  // separator and 75 of the text. The short first line leaves room for the step's words, hence
  // "250-flood 0helo me".
  struct Case {
    const char* name;
    std::vector<Step> script;
    std::string error;
    std::string sent;
  } cases[] = {
      {"1,500 continuation lines", {{S, "220 ready\r\n"}, {C, "EHLO me\r\n"}, {S, manyLines}, ExpectClose()},
       "250-flood 0helo me", "EHLO me\r\n"},
      {"continuation lines past 1 MiB", {{S, "220 ready\r\n"}, {C, "EHLO me\r\n"}, {S, longLines}, ExpectClose()},
       "250-" + std::string(75, 'y'), "EHLO me\r\n"},
      {"a greeting without end", {{S, "220 " + endless}, ExpectClose()}, "220 " + std::string(75, 'z'), ""},
      {"an accepting reply without end",
       Join({Greeting(), {{C, "MAIL FROM: <f@x>\r\n"}, {S, "250 " + endless}, ExpectClose()}}),
       "250 " + std::string(75, 'z'), "EHLO me\r\nMAIL FROM: <f@x>\r\n"},
  };
  for (const Case& c : cases) {
    ScriptedServer server(c.script);
    // The generous time-out of 30 seconds is there so that the bound ends the step and not the
    // clock; the error text confirms which of the two it was.
    const std::string target = "me/127.0.0.1:" + std::to_string(server.port()) + ":30";
    char error[kSendErrorSize] = "";
    {
      VSocket socket;
      EXPECT_EQ(RunSendRequest(target.c_str(), "a@x", "f@x", "s", "Hi", nullptr, error, &socket), 0) << c.name;
    }
    server.WaitFinished();
    EXPECT_EQ(error, c.error) << c.name;
    // Compared in full: after the bound there is no HELO as a second try and no further command.
    // For the endless greeting nothing at all was sent, as the client speaks after the greeting.
    EXPECT_EQ(server.Received(), c.sent) << c.name;
  }
}
