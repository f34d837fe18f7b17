// The socket engine against the scripted server: lines, blocks, time-outs,
// peer closes and connection errors, on both targets.
#include "net/vsocket.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "servers/scripted_server.h"

namespace {

using namespace testing_servers;

// Connects to the server with a time-out of seconds.
int ConnectTo(VSocket& s, const ScriptedServer& server, int seconds = 5) {
  char host[32];
  // Connect is handed a writable buffer, so the server's host text is copied first; the copy holds
  // 31 characters and the terminator.
  std::snprintf(host, sizeof host, "%s", server.host());
  return s.Connect(host, server.port(), seconds);
}

int Write(VSocket& s, const std::string& bytes) {
  // WriteString gets a pointer it could write through, hence the copy; an empty string goes in as
  // null with length 0.
  std::string copy = bytes;
  return s.WriteString(copy.empty() ? nullptr : &copy[0], static_cast<int>(copy.size()));
}

struct LineResult {
  int code;
  std::string text;
};

LineResult ReadLine(VSocket& s, int size = 512) {
  // Filled with 'x' and eight bytes longer than the size ReadString is told, so the terminator
  // that ends the text has to come from ReadString itself, on failure as well.
  std::vector<char> buffer(static_cast<size_t>(size) + 8, 'x');
  int code = s.ReadString(buffer.data(), size);
  return {code, std::string(buffer.data())};
}

class VSocketLines : public ::testing::TestWithParam<Delivery> {};

// Each case: what the server sends, the lines ReadString gives (code 0),
// and then the code of the next call once the server has closed.
TEST_P(VSocketLines, SplitsLinesHoweverTheyArrive) {
  struct Case {
    const char* what;
    std::string sent;
    std::vector<std::string> lines;
    // Passed to ReadString and counts the terminator: with 4, "abcdef" comes back as "abc".
    int size;
  };
  // The NUL case gives its length, 10, because a string built from the bare literal would stop at
  // the NUL.
  const Case cases[] = {
      {"LF and CR LF", "abc\r\ndef\n", {"abc", "def"}, 512},
      {"a CR alone is content", std::string("a\rb\r\n"), {"a\rb"}, 512},
      {"an empty line", "\r\n\nx\r\n", {"", "", "x"}, 512},
      {"a long line is cut and its rest dropped", "abcdef\r\nnext\r\n", {"abc", "nex"}, 4},
      {"size 1 gives empty strings", "abc\r\nd\r\n", {"", ""}, 1},
      {"a NUL ends the copied text", std::string("ab\0cd\r\nz\r\n", 10), {"ab", "z"}, 512},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedServer server({{S, c.sent}, Close()}, {GetParam()});
    VSocket s;
    ASSERT_EQ(ConnectTo(s, server), 0);
    for (const std::string& line : c.lines) {
      LineResult r = ReadLine(s, c.size);
      EXPECT_EQ(r.code, 0);
      EXPECT_EQ(r.text, line);
    }
    // One call past the listed lines: it proves that no part of a cut line was left over as a line
    // of its own.
    LineResult after = ReadLine(s, c.size);
    EXPECT_EQ(after.code, -3);
    EXPECT_EQ(after.text, "");
  }
}

TEST_P(VSocketLines, FinalCrWaitsForTheNextByte) {
  // The first piece ends between CR and LF. As a lone CR is content, the reader can't judge it
  // until the next byte comes; the LF must then finish "abc" and not give an empty line before
  // "next".
  ScriptedServer server({SayInPieces({"abc\r", "\nnext\r", "\n"}, 150), Close()}, {GetParam()});
  VSocket s;
  ASSERT_EQ(ConnectTo(s, server), 0);
  EXPECT_EQ(ReadLine(s).text, "abc");
  EXPECT_EQ(ReadLine(s).text, "next");
}

TEST_P(VSocketLines, WritesReachTheServer) {
  const std::vector<Step> script = {{S, "220 hi\r\n"}, {C, "HELO me\r\n"}, {S, "250 ok\r\n"},
                                    {C, "QUIT\r\n"}, {S, "221 bye\r\n"}, Close()};
  ScriptedServer server(script, {GetParam()});
  {
    // The inner block destroys the socket before the wait for the server's script to finish.
    VSocket s;
    ASSERT_EQ(ConnectTo(s, server), 0);
    EXPECT_EQ(ReadLine(s).text, "220 hi");
    EXPECT_EQ(Write(s, "HELO me\r\n"), 0);
    EXPECT_EQ(ReadLine(s).text, "250 ok");
    EXPECT_EQ(Write(s, "QUIT\r\n"), 0);
    EXPECT_EQ(ReadLine(s).text, "221 bye");
  }
  ASSERT_TRUE(server.WaitFinished());
  EXPECT_EQ(server.Received(), ClientText(script));
  EXPECT_THAT(server.Failures(), ::testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Deliveries, VSocketLines, BothDeliveries(), DeliveryName);

}  // namespace
