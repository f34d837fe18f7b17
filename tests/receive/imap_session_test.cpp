// VIMAP transcripts: argument checks, greeting and login, the listings and
// the mailbox names. Every transcript runs whole and with each byte on its
// own, so literals and lines arrive split at every byte.
#include <string>
#include <vector>

#include "digest/sasl.h"
#include "receive/imap_script.h"
#include "receive/mailbox_names.h"
#include "support/test_support.h"

namespace {

using namespace imap_script;
using testing_support::TempDir;

// Each test pairs a call to the mail client with a script of server replies and expected client
// lines, run by a local scripted server. A script is a list of steps in which S sends bytes and C
// expects them. Helpers such as Select, Exchange and Logout build fragments that Join puts end to
// end. The client numbers its commands A1, A2 and so on, so a fragment fits only where its tags
// match the commands sent before it. The results are then compared: returned items, error text,
// and whether both sides kept to the script. Tests of argument checks and name conversion need no
// split deliveries and run once.
class ImapSession : public ::testing::TestWithParam<Delivery> {};

// Each row spoils one argument and leaves the rest valid, so the error text shows which check
// fired. The server is real but its script only stalls. The connection count at the end therefore
// covers every call in the test, the single VPOP3 one included.
TEST(ImapChecks, ArgumentsAreCheckedBeforeAnyConnection) {
  ScriptedServer server({Stall()}, Options{});
  const std::string target = std::string("127.0.0.1:") + std::to_string(server.port());
  TempDir dir;
  // Only the path is made, not the folder, which is what the row with a valid STAT needs in order
  // to fail on its folder argument.
  const std::string missing = dir.File("missing");
  // SAVE 3-2 is a range running backwards. In the DELU and SAVU rows the line end is hidden in the
  // file-name escape, where X and two hexadecimal digits stand for one byte: X0DX0A decodes to CR
  // LF, so checking the raw command alone would let it through.
  struct Case {
    const char* user;
    const char* password;
    const char* mailbox;
    const char* command;
    const char* folder;
    const char* error;
  } cases[] = {
      {nullptr, "p", nullptr, "STAT", nullptr, "Invalid NAME field"},
      {"u", "", nullptr, "STAT", nullptr, "Invalid PASSWORD field"},
      {"u", "p", nullptr, "", nullptr, "Invalid COMMAND field"},
      {"u", "p", nullptr, "FETCH 1", nullptr, "Invalid COMMAND field"},
      {"u", "p", nullptr, "FOLDERSX", nullptr, "Invalid COMMAND field"},
      {"u", "p", nullptr, "SAVE 3-2", nullptr, "Invalid COMMAND field"},
      // Nothing below 1 names a message.
      {"u", "p", nullptr, "LIST -2", nullptr, "Invalid COMMAND field"},
      {"u", "p", nullptr, "SIZE -2", nullptr, "Invalid COMMAND field"},
      {"u", "p", nullptr, "UIDL 1--2", nullptr, "Invalid COMMAND field"},
      {"u", "p", nullptr, "STAT", missing.c_str(), "Path is not Directory"},
      // A line end in any field would smuggle a command of its own.
      {"u\r\nA9 DELETE INBOX", "p", nullptr, "STAT", nullptr, "Invalid NAME field"},
      {"u", "p\nA9 DELETE INBOX", nullptr, "STAT", nullptr, "Invalid PASSWORD field"},
      {"u", "p", "INBOX\r\nA9 DELETE INBOX", "STAT", nullptr, "Invalid MAILBOX field"},
      {"u", "p", nullptr, "LIST 1\r\nA9 DELETE INBOX", nullptr, "Invalid COMMAND field"},
      {"u", "p", nullptr, "DELU 1.2X0DX0A", nullptr, "Invalid COMMAND field"},
      {"u", "p", nullptr, "SAVU 1.2X0DX0A", nullptr, "Invalid COMMAND field"},
      {"u", "p", nullptr, "SAVU ", nullptr, "Invalid COMMAND field"},
  };
  for (const Case& c : cases) {
    StringArray array;
    array.count = 0;
    // Seeded with text that matches no expected error, so a call that leaves the buffer untouched
    // cannot pass.
    char error[kPop3ErrorSize] = "x";
    // The fields are copied because they are passed as writable char pointers. An empty password
    // still yields a valid pointer, to the terminator, so that row tests an empty field; the null
    // user is passed as a real null below.
    std::string user = c.user ? c.user : "", password = c.password, command = c.command;
    EXPECT_EQ(VIMAP(target.c_str(), c.user ? &user[0] : nullptr, &password[0], c.mailbox, &command[0], c.folder,
                    reinterpret_cast<int*>(&array), error),
              0);
    EXPECT_STREQ(error, c.error) << c.command;
  }
  StringArray array;
  char error[kPop3ErrorSize];
  std::string user = "u", password = "p", command = "STAT";
  EXPECT_EQ(VIMAP(nullptr, &user[0], &password[0], nullptr, &command[0], nullptr, reinterpret_cast<int*>(&array), error), 0);
  EXPECT_STREQ(error, "Invalid Server field");
  // The server string is valid again here, which leaves the null array as the only thing to
  // refuse.
  EXPECT_EQ(VIMAP(target.c_str(), &user[0], &password[0], nullptr, &command[0], nullptr, nullptr, error), 0);
  EXPECT_STREQ(error, "Invalid RETARRAY field");
  // FOLDERS is IMAP's alone.
  command = "FOLDERS";
  EXPECT_EQ(VPOP3(target.c_str(), &user[0], &password[0], &command[0], nullptr, reinterpret_cast<int*>(&array), error), 0);
  EXPECT_STREQ(error, "Invalid COMMAND field");
  EXPECT_EQ(server.Connections(), 0);
}

TEST_P(ImapSession, LoginsAndTheirRefusals) {
  // AUTH=PLAIN is offered here, yet rows with an ordinary password still expect LOGIN. The
  // password's prefix picks the mechanism: "p p" means PLAIN with password "p", and "x tok" means
  // XOAUTH2 with token "tok". "pass word" has no blank after its first letter and stays a plain
  // password.
  const std::string greeting = "* OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] ready\r\n";
  const std::string plain = SaslBase64(PlainAnswer("u", "p"));
  // Fits only after a login that took A1 alone and whose OK carried the capabilities. The "quoted"
  // row gets a bare OK, so the client asks CAPABILITY as A2 and everything after moves up by one
  // tag. In "preauth" no login is sent, so EXAMINE is already A1.
  const std::vector<Step> rest = Join({Select({}), Exchange(3, "LOGOUT", "* BYE\r\nA3 OK\r\n"), {ExpectClose()}});
  struct Case {
    const char* name;
    std::string user, password;
    // A refused login ends in ExpectClose with no LOGOUT before it. The rows that fail on the
    // greeting's capabilities contain no C step at all, which proves that no credentials left the
    // client.
    std::vector<Step> script;
    std::string error;
  } cases[] = {
      {"quoted", "u\"q\\", "pass word", Join({{{S, greeting}, {C, "A1 LOGIN \"u\\\"q\\\\\" \"pass word\"\r\n"}, {S, "A1 OK\r\n"},
                                        {C, "A2 CAPABILITY\r\n"}, {S, "* CAPABILITY IMAP4rev1\r\nA2 OK\r\n"}},
                                       Join({{{C, "A3 EXAMINE \"INBOX\"\r\n"}, {S, "* 0 EXISTS\r\nA3 OK\r\n"}},
                                             Exchange(4, "LOGOUT", "A4 OK\r\n"), {ExpectClose()}})}),
       ""},
      // Bytes a quoted string cannot hold go as a literal after the go-ahead.
      {"literal", "\x93\xfa", "p",
       Join({{{S, greeting}, {C, "A1 LOGIN {2}\r\n"}, {S, "+ go ahead\r\n"}, {C, "\x93\xfa \"p\"\r\n"},
              {S, "A1 OK [CAPABILITY IMAP4rev1] in\r\n"}},
             rest}),
       ""},
      {"literal refused", "\x93\xfa", "p",
       {{S, greeting}, {C, "A1 LOGIN {2}\r\n"}, {S, "A1 NO too long\r\n"}, ExpectClose()}, "IMAP error NO too long"},
      {"refused", "u", "p",
       {{S, greeting}, {C, "A1 LOGIN \"u\" \"p\"\r\n"}, {S, "A1 NO [AUTHENTICATIONFAILED] no\r\n"}, ExpectClose()},
       "IMAP error NO [AUTHENTICATIONFAILED] no"},
      // No password goes in the clear where the server forbids it.
      {"login disabled", "u", "p", {{S, "* OK [CAPABILITY IMAP4rev1 LOGINDISABLED] hi\r\n"}, ExpectClose()},
       "IMAP error LOGINDISABLED"},
      {"login disabled, asked", "u", "p",
       {{S, "* OK hi\r\n"}, {C, "A1 CAPABILITY\r\n"}, {S, "* CAPABILITY IMAP4rev1 LOGINDISABLED\r\nA1 OK\r\n"},
        ExpectClose()},
       "IMAP error LOGINDISABLED"},
      {"plain, initial response", "u", "p p",
       Join({{{S, "* OK [CAPABILITY IMAP4rev1 SASL-IR AUTH=PLAIN] hi\r\n"},
              {C, "A1 AUTHENTICATE PLAIN " + plain + "\r\n"}, {S, "A1 OK [CAPABILITY IMAP4rev1] in\r\n"}},
             rest}),
       ""},
      {"plain after the go-ahead", "u", "p p",
       Join({{{S, greeting}, {C, "A1 AUTHENTICATE PLAIN\r\n"}, {S, "+ \r\n"}, {C, plain + "\r\n"},
              {S, "A1 OK [CAPABILITY IMAP4rev1] in\r\n"}},
             rest}),
       ""},
      // Credentials go only for a mechanism the server offers, a token
      // only inside TLS (which this server does not speak), a password not
      // in the clear where the server disables that.
      {"plain not offered", "u", "p p", {{S, "* OK [CAPABILITY IMAP4rev1 SASL-IR] hi\r\n"}, ExpectClose()},
       "IMAP error PLAIN not offered by the server"},
      {"plain, login disabled", "u", "p p",
       {{S, "* OK [CAPABILITY IMAP4rev1 SASL-IR AUTH=PLAIN LOGINDISABLED] hi\r\n"}, ExpectClose()},
       "IMAP error LOGINDISABLED"},
      {"plain only after STARTTLS", "u", "p p",
       {{S, "* OK [CAPABILITY IMAP4rev1 SASL-IR STARTTLS LOGINDISABLED] hi\r\n"}, ExpectClose()},
       "the server offers this login only after STARTTLS"},
      {"login only after STARTTLS", "u", "p",
       {{S, "* OK [CAPABILITY IMAP4rev1 STARTTLS LOGINDISABLED] hi\r\n"}, ExpectClose()},
       "the server offers this login only after STARTTLS"},
      {"xoauth2 in the clear", "u", "x tok",
       {{S, "* OK [CAPABILITY IMAP4rev1 SASL-IR AUTH=XOAUTH2] hi\r\n"}, ExpectClose()},
       "IMAP error XOAUTH2 only over TLS"},
      {"xoauth2 in the clear, STARTTLS offered", "u", "x tok",
       {{S, "* OK [CAPABILITY IMAP4rev1 SASL-IR AUTH=XOAUTH2 STARTTLS] hi\r\n"}, ExpectClose()},
       "the server offers this login only after STARTTLS"},
      {"greeting bye", "u", "p", {{S, "* BYE too busy\r\n"}, ExpectClose()}, "IMAP error * BYE too busy"},
      {"greeting nonsense", "u", "p", {{S, "+OK POP3 here\r\n"}, ExpectClose()}, "IMAP error +OK POP3 here"},
      {"silence", "u", "p", {Stall(2500)}, "IMAP error no data"},
      {"bye during login", "u", "p",
       {{S, greeting}, {C, "A1 LOGIN \"u\" \"p\"\r\n"}, {S, "* BYE shutting down\r\n"}, Close()},
       "IMAP error BYE shutting down"},
      {"drop during login", "u", "p", {{S, greeting}, {C, "A1 LOGIN \"u\" \"p\"\r\n"}, Close()}, "IMAP error no data"},
      {"preauth", "u", "p",
       Join({{{S, "* PREAUTH [CAPABILITY IMAP4rev1] welcome\r\n"}, {C, "A1 EXAMINE \"INBOX\"\r\n"},
              {S, "* 0 EXISTS\r\nA1 OK\r\n"}},
             Exchange(2, "LOGOUT", "A2 OK\r\n"), {ExpectClose()}}),
       ""},
  };
  for (const Case& c : cases) {
    ImapCall call;
    // Must stay shorter than the stall in the "silence" row, so that the client's own timeout ends
    // the wait and produces "no data".
    call.timeout = "1";
    call.user = c.user;
    call.password = c.password;
    Outcome o = RunImap(c.script, GetParam(), call);
    EXPECT_EQ(o.error, c.error) << c.name;
    // A successful call returns one item even though the mailbox is empty; a failed login returns
    // none.
    EXPECT_EQ(o.count, c.error.empty() ? 1 : 0) << c.name;
    EXPECT_FOLLOWED(o) << c.name;
  }
}

TEST_P(ImapSession, StartTlsMustSucceedWhenAsked) {
  // The scripted server speaks no TLS: a refusal and unexpected bytes behind
  // the go-ahead are what can be checked here (the handshake itself is the
  // Dovecot step's).
  struct Case {
    const char* name;
    std::vector<Step> script;
    std::string error;
    bool wholeOnly;  // both replies in one receive
  } cases[] = {
      {"refused", {{S, "* OK hi\r\n"}, {C, "A1 STARTTLS\r\n"}, {S, "A1 BAD not here\r\n"}, ExpectClose()},
       "STARTTLS refused BAD not here", false},
      {"injected", {{S, "* OK hi\r\n"}, {C, "A1 STARTTLS\r\n"}, {S, "A1 OK go\r\nA2 OK [CAPABILITY X] in\r\n"}, ExpectClose()},
       "STARTTLS reply followed by unexpected bytes", true},
      {"preauth", {{S, "* PREAUTH hi\r\n"}, ExpectClose()}, "IMAP error PREAUTH before STARTTLS", false},
  };
  // In the "preauth" row the client must give up without sending STARTTLS: the command is valid
  // only before authentication, and a PREAUTH greeting has already passed that state.
  for (const Case& c : cases) {
    // Byte by byte, the line "A1 OK go" is complete before the first byte of the injected reply
    // arrives, so the client would go on to the handshake and fail differently.
    if (c.wholeOnly && GetParam() == Delivery::ByteAtATime) continue;
    ScriptedServer server(c.script, Options{GetParam()});
    // The upgrade is requested by the last field of the server string, so this test builds the
    // string and calls VIMAP itself.
    const std::string target = "127.0.0.1:" + std::to_string(server.port()) + ":5:starttls";
    StringArray array;
    char error[kPop3ErrorSize];
    std::string user = "u", password = "p", command = "STAT";
    EXPECT_EQ(VIMAP(target.c_str(), &user[0], &password[0], nullptr, &command[0], nullptr,
                    reinterpret_cast<int*>(&array), error),
              0);
    EXPECT_EQ(std::string(error), c.error) << c.name;
    // The wait comes first so that the script has been played to its end, the expected close
    // included, before its failures are read.
    server.WaitFinished();
    EXPECT_THAT(server.Failures(), ::testing::IsEmpty()) << c.name;
  }
}

TEST_P(ImapSession, ListingsNumberMessagesAsAtSelection) {
  // Pairs of UID and size; the position gives the message number. Message 2 is thus UID 12 with
  // 200 bytes, LIST 1-2 becomes UID FETCH 10:12, and STAT reports 3 messages and 100 + 200 + 300 =
  // 600 bytes.
  const std::vector<std::pair<int, int>> box = {{10, 100}, {12, 200}, {15, 300}};
  // Untagged responses of other clients' doings come between the lines.
  const std::string noise = "* 4 EXISTS\r\n* 3 FETCH (FLAGS (\\Seen))\r\n";
  const std::string header1 = "Subject: =?ISO-2022-JP?B?GyRCMnE1RBsoQg==?=\r\nFrom: a@b\r\n\r\n";
  // The subject is folded over two lines and must come back as "two lines". The fields also arrive
  // in another order than the listing shows them, and the absent From leaves an empty column.
  const std::string header2 = "Date: Tue, 5 Dec 2000 10:20:30 +0000\r\nSubject: two\r\n\tlines\r\n\r\n";

  struct Case {
    std::string command;
    std::vector<Step> work;
    // Login takes A1 and selecting a mailbox with messages takes A2 and A3, so LOGOUT is A4 when
    // the command needs nothing more from the server and A5 after one further request. UIDL is
    // answered from what selection already fetched.
    int logoutTag;
    // "<null>" stands for an item without text. The huge numbers in the error rows are 2^32 + 2
    // and 2^32 + 1: wrapped to 32 bits they would name messages 2 and 1, which exist.
    std::vector<std::string> items;
    std::string error;
  } cases[] = {
      {"STAT", Sizes(4, box), 5, {"3 600"}, ""},
      {"SIZE", Sizes(4, box), 5, {"1 100", "2 200", "3 300"}, ""},
      {"size 2-9", Sizes(4, box), 5, {"2 200", "3 300"}, ""},
      {"UIDL 3", {}, 4, {"3 1700000000.15"}, ""},
      {"UIDL 4", {}, 4, {}, "Over Message number"},
      // Numbers past an int's range stop at its end rather than wrap.
      {"UIDL 4294967298", {}, 4, {}, "Over Message number"},
      {"SAVE 4294967297", {}, 4, {}, "Over Message number"},
      // A range in one FETCH, its responses in any order, each for its UID;
      // one of a UID outside the range is dropped.
      {"LIST 1-2",
       Exchange(4, "UID FETCH 10:12 (UID BODY.PEEK[HEADER.FIELDS (SUBJECT FROM DATE)])",
                noise + "* 2 FETCH (UID 12 BODY[HEADER.FIELDS (SUBJECT FROM DATE)] {" + std::to_string(header2.size()) +
                    "}\r\n" + header2 + ")\r\n* 3 FETCH (UID 15 BODY[HEADER.FIELDS (SUBJECT FROM DATE)] {16}\r\n"
                    "Subject: out\r\n\r\n)\r\n* 1 FETCH (BODY[HEADER.FIELDS (SUBJECT FROM DATE)] {" +
                    std::to_string(header1.size()) + "}\r\n" + header1 + " UID 10)\r\nA4 OK done\r\n"),
       5,
       {"Subject: \x89\xef\x8b\x63\tFrom: a@b\tDate:", "(the Date in local time, checked below)"},
       ""},
      // Another message's header fields, sent first or alone, are not this
      // message's.
      {"LIST 2", Exchange(4, "UID FETCH 12 (BODY.PEEK[HEADER.FIELDS (SUBJECT FROM DATE)])",
                          "* 1 FETCH (UID 10 BODY[HEADER.FIELDS (SUBJECT FROM DATE)] {16}\r\nSubject: one\r\n\r\n)\r\n"
                          "* 2 FETCH (BODY[HEADER.FIELDS (SUBJECT FROM DATE)] {16}\r\nSubject: two\r\n\r\n UID 12)\r\n"
                          "A4 OK done\r\n"),
       5, {"Subject: two\tFrom:\tDate:"}, ""},
      {"list 3", Exchange(4, "UID FETCH 15 (BODY.PEEK[HEADER.FIELDS (SUBJECT FROM DATE)])",
                          "* 1 FETCH (UID 10 BODY[HEADER.FIELDS (SUBJECT FROM DATE)] {16}\r\nSubject: one\r\n\r\n)\r\n"
                          "A4 OK done\r\n"),
       5, {"<null>"}, ""},
      // A message gone meanwhile answers with no FETCH: its item is empty.
      {"LIST 3", Exchange(4, "UID FETCH 15 (BODY.PEEK[HEADER.FIELDS (SUBJECT FROM DATE)])",
                          "* 3 EXPUNGE\r\nA4 OK done\r\n"),
       5, {"<null>"}, ""},
  };
  for (Case& c : cases) {
    ImapCall call;
    call.command = c.command;
    Outcome o = RunImap(Join({ImapLogin(), Select(box), c.work, Logout(c.logoutTag)}), GetParam(), call);
    if (c.command == "LIST 1-2") {
      // The Date is shown in local time: only its form is checked.
      ASSERT_EQ(o.items.size(), 2u);
      EXPECT_EQ(o.items[0], c.items[0]);
      // 10:20:30 UTC on 5 December may fall on the 4th, 5th or 6th locally, so the day's last
      // digit and the hour are left open, while minutes and seconds are expected unchanged.
      EXPECT_THAT(o.items[1], ::testing::MatchesRegex("Subject: two lines\tFrom:\tDate: 2000/12/0. ..:20:30"));
    } else {
      EXPECT_EQ(o.items, c.items) << c.command;
    }
    EXPECT_EQ(o.error, c.error) << c.command;
    EXPECT_FOLLOWED(o) << c.command;
  }
  // An empty mailbox lists nothing.
  ImapCall call;
  call.command = "LIST";
  // Selecting an empty mailbox takes one tag instead of two, hence LOGOUT as A3. The session still
  // ends in order although the call reports an error.
  Outcome o = RunImap(Join({ImapLogin(), Select({}), Logout(3)}), GetParam(), call);
  EXPECT_EQ(o.error, "No Message");
  EXPECT_FOLLOWED(o);
}

TEST_P(ImapSession, FoldersAndMailboxNames) {
  ImapCall call;
  call.command = "FOLDERS";
  // No mailbox is selected, so LIST follows the login directly. The replies cover each form a name
  // can take: bare atom, quoted string and literal, where {12} counts the encoded bytes of
  // "&ZeVnLIqe-/x". The hierarchy separator, even NIL, does not alter the returned name.
  Outcome o = RunImap(Join({ImapLogin(),
                            Exchange(2, "LIST \"\" \"*\"",
                                     "* LIST (\\HasNoChildren) \"/\" INBOX\r\n"
                                     "* LIST (\\HasChildren) \".\" \"Sent &- Drafts\"\r\n"
                                     "* LIST () \"/\" {12}\r\n&ZeVnLIqe-/x\r\n"
                                     "* LIST () NIL \"&U,BTFw-\"\r\n"
                                     "A2 OK done\r\n"),
                            Logout(3)}),
                      GetParam(), call);
  // Host text is Shift_JIS: the Japanese names come back in it.
  EXPECT_THAT(o.items, ::testing::ElementsAre("INBOX", "Sent & Drafts", "\x93\xfa\x96\x7b\x8c\xea/x", "\x91\xe4\x96\x6b"));
  EXPECT_FOLLOWED(o);

  // A host-text mailbox goes out in modified UTF-7.
  call.command = "STAT";
  // The ampersand opens an encoded run in modified UTF-7, so a literal one must go out as "&-";
  // the blanks stay as they are. A refused EXAMINE leaves the login valid, so LOGOUT follows,
  // unlike after a refused login.
  call.mailbox = "\x93\xfa\x96\x7b\x8c\xea & more";
  o = RunImap(Join({ImapLogin(),
                    {{C, "A2 EXAMINE \"&ZeVnLIqe- &- more\"\r\n"}, {S, "A2 NO [NONEXISTENT] Unknown mailbox\r\n"}},
                    Logout(3)}),
              GetParam(), call);
  EXPECT_EQ(o.error, "IMAP error NO [NONEXISTENT] Unknown mailbox");
  EXPECT_FOLLOWED(o);
}

TEST_P(ImapSession, IdleWaitsForNews) {
  const std::vector<std::pair<int, int>> box = {{10, 100}, {12, 200}};
  struct Case {
    const char* name;
    // The first number is the message count the caller already knows, the optional second how long
    // to wait. With 2 known, the flag change in "news" is no news, while "* 3 EXISTS" ends the
    // wait with DONE and returns 3.
    std::string command;
    std::string capabilities;
    // Holds the ending too, since only some rows finish with LOGOUT: "quiet" closes without DONE,
    // and "dropped" is closed by the server.
    std::vector<Step> work;
    std::vector<std::string> items;
    std::string error;
  } cases[] = {
      {"news", "IDLE 2", "IMAP4rev1 IDLE",
       Join({{{C, "A4 IDLE\r\n"}, {S, "+ idling\r\n* 2 FETCH (FLAGS (\\Seen))\r\n"}, Pause(300),
              {S, "* 3 EXISTS\r\n"}, {C, "DONE\r\n"}, {S, "A4 OK Idle completed\r\n"}},
             Logout(5)}),
       {"3"}, ""},
      // More messages than the caller knows: no wait at all.
      {"known already", "IDLE 1", "IMAP4rev1 IDLE", Logout(4), {"2"}, ""},
      {"no IDLE", "IDLE 2", "IMAP4rev1", Logout(4), {}, "IMAP error the server has no IDLE"},
      // Quiet for the time asked: nothing new, the connection given up.
      {"quiet", "IDLE 2 1", "IMAP4rev1 IDLE", {{C, "A4 IDLE\r\n"}, {S, "+ idling\r\n"}, ExpectClose()}, {"2"}, ""},
      {"dropped", "IDLE 2", "IMAP4rev1 IDLE", {{C, "A4 IDLE\r\n"}, {S, "+ idling\r\n* BYE restarting\r\n"}, Close()},
       {}, "IMAP error BYE restarting"},
  };
  for (const Case& c : cases) {
    ImapCall call;
    call.command = c.command;
    Outcome o = RunImap(Join({ImapLogin(c.capabilities), Select(box), c.work}), GetParam(), call);
    // Running out of time is a success that returns the unchanged count; losing the connection
    // returns no item and an error. A caller tells the two apart by this.
    EXPECT_EQ(o.items, c.items) << c.name;
    EXPECT_EQ(o.error, c.error) << c.name;
    EXPECT_FOLLOWED(o) << c.name;
  }
}

// The base64 here uses a comma in place of the slash: U+53F0 U+5317 is the bytes 53 F0 53 17,
// whose second group of six bits is 63, giving "U,BTFw". A character beyond 16 bits is encoded as
// its surrogate pair, D83D DE00 for the last row.
TEST(ImapMailboxNames, ModifiedUtf7BothWays) {
  struct Case {
    std::u16string text;
    std::string name;
  } cases[] = {
      {u"INBOX", "INBOX"},
      {u"a&b", "a&-b"},
      {u"~peter/mail/\u53f0\u5317/\u65e5\u672c\u8a9e", "~peter/mail/&U,BTFw-/&ZeVnLIqe-"},
      {u"\u00e9t\u00e9", "&AOk-t&AOk-"},
      {u"\U0001F600", "&2D3eAA-"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf16ToMailboxName(c.text), c.name);
    std::u16string back;
    EXPECT_TRUE(MailboxNameToUtf16(c.name, &back)) << c.name;
    EXPECT_TRUE(back == c.text) << c.name;
  }
  // Not modified UTF-7: used as it stands.
  for (const char* bad : {"&", "&U,BTFw", "&A-", "\x93\xfa", "&U/BTFw-"}) {
    std::u16string back;
    // In turn: a run never closed, one lacking its final "-", a single base64 digit whose 6 bits
    // cannot fill a 16-bit unit, raw bytes above ASCII, and a slash inside a run.
    EXPECT_FALSE(MailboxNameToUtf16(bad, &back)) << bad;
    // The fallback keeps a malformed name usable, byte for byte, where the strict conversion above
    // reports failure.
    EXPECT_EQ(MailboxNameToHost(bad), bad);
  }
}

// Supplies the values that GetParam() returns; the TEST_P bodies run once for each of them.
INSTANTIATE_TEST_SUITE_P(Deliveries, ImapSession, BothDeliveries(), DeliveryName);

}  // namespace
