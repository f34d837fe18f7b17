// VIMAP against servers that never finish: every command ends within ten
// times the time-out however the untagged lines keep coming, IDLE within its
// own seconds and one time-out, a login within a few go-aheads; and what one
// response keeps in memory is bounded. One delivery: the bounds are of time
// and size, not of how the bytes are split.
#include <string>
#include <vector>

#include "digest/sasl.h"
#include "net/vsocket.h"
#include "receive/imap_link.h"
#include "receive/imap_script.h"

namespace {

using namespace imap_script;

const std::vector<std::pair<int, int>> kBox = {{10, 100}, {12, 200}};

// Lines that each come well inside the time-out, far longer than ten of
// them in all.
std::vector<std::string> Chatter(size_t lines, const std::string& end = "") {
  std::vector<std::string> pieces(lines, "* OK still here\r\n");
  if (!end.empty()) pieces.push_back(end);
  return pieces;
}

TEST(ImapLimits, CommandsEndInTheirTime) {
  const std::string plain = SaslBase64(PlainAnswer("u", "p"));
  struct Case {
    const char* name;
    std::string command, password;
    std::vector<Step> script;
    std::vector<std::string> items;
    std::string error;
    bool logout;  // the connection stayed in step
  } cases[] = {
      {"untagged lines without end", "STAT", "p",
       Join({ImapLogin(), Select(kBox), {{C, "A4 UID FETCH 10:12 (UID RFC822.SIZE)\r\n"},
                                         SayInPieces(Chatter(60, "A4 OK done\r\n"), 300), Stall()}}),
       {}, "IMAP error no data", false},
      // Without news the wait ends after its seconds, whatever else comes;
      // the news behind the chatter is too late.
      {"idle kept busy", "IDLE 2 2", "p",
       Join({ImapLogin("IMAP4rev1 IDLE"), Select(kBox),
             {{C, "A4 IDLE\r\n"}, {S, "+ idling\r\n"}, SayInPieces(Chatter(60, "* 3 EXISTS\r\n"), 100), Stall()}}),
       {"2"}, "", false},
      {"idle end without end", "IDLE 2 2", "p",
       Join({ImapLogin("IMAP4rev1 IDLE"), Select(kBox),
             {{C, "A4 IDLE\r\n"}, {S, "+ idling\r\n* 3 EXISTS\r\n"}, {C, "DONE\r\n"},
              SayInPieces(Chatter(60, "A4 OK done\r\n"), 300), Stall()}}),
       {"3"}, "", false},
      {"go-aheads without end", "STAT", "p p",
       {{S, "* OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] ready\r\n"}, {C, "A1 AUTHENTICATE PLAIN\r\n"}, {S, "+ \r\n"},
        {C, plain + "\r\n"}, SayInPieces(std::vector<std::string>(100, "+ \r\n"), 10), Stall()},
       {}, "IMAP error AUTHENTICATE without end", false},
  };
  for (const Case& c : cases) {
    ImapCall call;
    call.command = c.command;
    call.password = c.password;
    call.timeout = "1";
    Outcome o = RunImap(c.script, Delivery::Whole, call);
    EXPECT_EQ(o.items, c.items) << c.name;
    EXPECT_EQ(o.error, c.error) << c.name;
    EXPECT_EQ(o.received.find("LOGOUT") != std::string::npos, c.logout) << c.name;
  }
}

// A thousand literals of a mebibyte each would take a gigabyte: past a few
// mebibytes in all, literals are read and dropped, and the response after
// is read in step.
TEST(ImapLimits, OneResponseKeepsAFewMebibytesInAll) {
  const std::string mebibyte(1 << 20, 'x');
  std::string response = "* LIST (";
  for (int i = 0; i < 6; ++i) response += "{1048576}\r\n" + mebibyte + " ";
  response += ") \"/\" INBOX\r\n* OK next\r\n";
  ScriptedServer server({{S, response}, Stall()});
  VSocket socket;
  char host[] = "127.0.0.1";
  ASSERT_EQ(socket.Connect(host, server.port(), 5), 0);
  char error[kPop3ErrorSize] = "";
  ImapLink link(&socket, error);
  ImapResponse r;
  ASSERT_TRUE(link.ReadResponse(&r));
  size_t kept = 0;
  for (const std::string& literal : r.literals) kept += literal.size();
  EXPECT_EQ(r.literals.size(), 6u);
  EXPECT_EQ(kept, kKeptPerResponse);
  EXPECT_THAT(r.text, ::testing::EndsWith(") \"/\" INBOX"));
  ASSERT_TRUE(link.ReadResponse(&r));
  EXPECT_EQ(r.text, "* OK next");
}

}  // namespace
