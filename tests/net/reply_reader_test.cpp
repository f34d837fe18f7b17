// The bound on one server reply, against the scripted server.
#include "net/reply_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/vsocket.h"
#include "servers/scripted_server.h"

namespace {

using namespace testing_servers;

struct Read {
  std::vector<std::string> lines;  // the lines read with code 0
  int code;                        // the code that ended the reading
  std::string text;                // and the buffer's text then
};

Read ReadAll(const std::string& sent, int maxLines, size_t maxBytes) {
  ScriptedServer server({{S, sent}, Stall()});
  VSocket s;
  char host[] = "127.0.0.1";
  EXPECT_EQ(s.Connect(host, server.port(), 30), 0);
  ReplyReader reply(&s, maxLines, maxBytes);
  Read read;
  char buffer[64];
  while ((read.code = reply.NextLine(buffer, sizeof buffer)) == 0) {
    read.lines.push_back(buffer);
    if (read.lines.back() == "end") break;
  }
  read.text = buffer;
  if (read.code != 0) {
    // Out of step: the connection is closed.
    EXPECT_EQ(s.ReadString(buffer, sizeof buffer), -1);
    EXPECT_EQ(s.IsConnected(), 0);
  }
  return read;
}

TEST(ReplyReader, LinesAndBytesUpToTheBound) {
  const std::string a = "aaaa\r\n", b = "bbbbbbbbb\n";  // 6 and 10 bytes
  struct Case {
    const char* name;
    std::string sent;
    int maxLines;
    size_t maxBytes;
    std::vector<std::string> lines;
    int code;
    std::string text;
  } cases[] = {
      {"at the line bound", a + a + "end\r\n", 3, 100, {"aaaa", "aaaa", "end"}, 0, "end"},
      {"one line past it", a + a + a + "end\r\n", 3, 100, {"aaaa", "aaaa", "aaaa"}, kReplyTooLong, "aaaa"},
      {"at the byte bound, terminators counted", b + a + "end\n", 10, 20, {"bbbbbbbbb", "aaaa", "end"}, 0, "end"},
      {"one byte past it", b + a + "end\r\n", 10, 20, {"bbbbbbbbb", "aaaa"}, kReplyTooLong, "bbbbbbbbb"},
      {"a first line without end", std::string(100, 'c'), 10, 50, {}, kReplyTooLong, std::string(63, 'c')},
      {"a later line without end", a + std::string(100, 'c'), 10, 50, {"aaaa"}, kReplyTooLong, "aaaa"},
  };
  for (const Case& c : cases) {
    Read r = ReadAll(c.sent, c.maxLines, c.maxBytes);
    EXPECT_EQ(r.lines, c.lines) << c.name;
    EXPECT_EQ(r.code, c.code) << c.name;
    EXPECT_EQ(r.text, c.text) << c.name;
  }
}

// Continuation lines that each come just inside the time-out held the
// caller for a thousand lines: the reply as a whole has ten times the
// time-out, and a reply that comes slowly but within it is read whole.
TEST(ReplyReader, OneReplyTakesAtMostTenTimesTheTimeOut) {
  struct Case {
    const char* what;
    int lines;     // "250-" lines before the last
    int pauseMs;   // between lines
    int code;      // of the reading that ended
  } cases[] = {
      {"lines without end, each in time", 60, 300, -2},
      {"a slow reply inside its time", 8, 300, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> pieces(static_cast<size_t>(c.lines), "250-more\r\n");
    pieces.push_back("250 end\r\n");
    ScriptedServer server({SayInPieces(pieces, c.pauseMs), Stall()});
    VSocket s;
    char host[] = "127.0.0.1";
    ASSERT_EQ(s.Connect(host, server.port(), 1), 0);
    ReplyReader reply(&s);
    char buffer[64];
    int code;
    int lines = 0;
    while ((code = reply.NextLine(buffer, sizeof buffer)) == 0 && std::string(buffer) != "250 end") ++lines;
    EXPECT_EQ(code, c.code);
    if (c.code == 0) {
      EXPECT_EQ(lines, c.lines);
    }
    if (c.code != 0) {
      EXPECT_LT(lines, c.lines);
    }
  }
}

}  // namespace
