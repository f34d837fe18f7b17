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
  std::snprintf(host, sizeof host, "%s", server.host());
  return s.Connect(host, server.port(), seconds);
}

int Write(VSocket& s, const std::string& bytes) {
  std::string copy = bytes;
  return s.WriteString(copy.empty() ? nullptr : &copy[0], static_cast<int>(copy.size()));
}

struct LineResult {
  int code;
  std::string text;
};

LineResult ReadLine(VSocket& s, int size = 512) {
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
    int size;
  };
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
    LineResult after = ReadLine(s, c.size);
    EXPECT_EQ(after.code, -3);
    EXPECT_EQ(after.text, "");
  }
}

TEST_P(VSocketLines, FinalCrWaitsForTheNextByte) {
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

namespace {

TEST(VSocket, NewObjectState) {
  VSocket s;
  EXPECT_EQ(s.sock, platform::kInvalidSocket);
  EXPECT_EQ(s.window, nullptr);
  EXPECT_EQ(s.closed, 0);
  EXPECT_EQ(s.connected, 0);
  EXPECT_EQ(s.abortState, 0);
  EXPECT_EQ(s.ftpOpen, 0);
  EXPECT_EQ(s.logFile, platform::kInvalidFile);
  EXPECT_STREQ(s.GetResp(), "");
  EXPECT_EQ(s.IsConnect(), 1);
  EXPECT_EQ(s.IsConnected(), 0);
}

TEST(VSocket, TimeOutIsStickyForEveryLaterWait) {
  ScriptedServer server({{S, "abc"}, Stall()});
  VSocket s;
  ASSERT_EQ(ConnectTo(s, server, 1), 0);
  EXPECT_EQ(ReadLine(s).code, -2);  // part of a line, then nothing
  EXPECT_EQ(s.abortState, 1);
  // A write the socket takes at once still succeeds; a wait does not.
  EXPECT_EQ(Write(s, "NOOP\r\n"), 0);
  EXPECT_EQ(ReadLine(s).code, -2);
  // The bytes that came stay buffered.
  int length = 0, status = 0;
  char* block = s.Read(&length, &status, 0);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(std::string(block, static_cast<size_t>(length)), "abc");
  s.Free(block);
  EXPECT_EQ(s.Read(&length, &status, 0), nullptr);
  EXPECT_EQ(status, -2);
}

// seconds * 1000 overflowed from 2,147,484 seconds on (the sanitizer build
// aborted, and 4,294,968 wrapped round to 704 ms). Every time-out is now
// kept in range and still lets a prompt reply through; 0 times out at once.
TEST(VSocket, TimeOutsOfEverySizeStayInRange) {
  struct Case {
    int seconds;
    int32_t ms;
  } cases[] = {
      {1, 1000},
      {2147483, 2147483000},
      {2147484, 2147483647},
      {3000000, 2147483647},
      {4294968, 2147483647},
      {2147483647, 2147483647},
      {-1, -1000},
      {-2147483647 - 1, -2147483647 - 1},
  };
  for (const Case& c : cases) {
    ScriptedServer server({{S, "hello\r\n"}, Stall()});
    VSocket s;
    ASSERT_EQ(ConnectTo(s, server, c.seconds), 0) << c.seconds;
    EXPECT_EQ(s.timeoutMs, c.ms) << c.seconds;
    LineResult r = ReadLine(s);
    EXPECT_EQ(r.code, 0) << c.seconds;
    EXPECT_EQ(r.text, "hello") << c.seconds;
  }
  ScriptedServer silent({Stall()});
  VSocket s;
  // The connection itself may already take longer than the shortest timer.
  int code = ConnectTo(s, silent, 0);
  EXPECT_EQ(s.timeoutMs, 0);
  EXPECT_EQ(code == 0 ? ReadLine(s).code : code, -2);
}

TEST(VSocket, PeerCloseEndsReads) {
  ScriptedServer server({{S, "bye\r\npartial"}, Close()});
  VSocket s;
  ASSERT_EQ(ConnectTo(s, server), 0);
  EXPECT_EQ(ReadLine(s).text, "bye");
  // A peer that closes after part of a line gives -3, not a wait without end;
  // the part stays for Read.
  EXPECT_EQ(ReadLine(s).code, -3);
  int length = 0, status = 0;
  char* block = s.Read(&length, &status, 0);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(std::string(block, static_cast<size_t>(length)), "partial");
  EXPECT_EQ(block[length], '\0');
  s.Free(block);
  EXPECT_EQ(s.Read(&length, &status, 0), nullptr);
  EXPECT_EQ(status, -3);
  EXPECT_EQ(ReadLine(s).code, -3);
}

// A line without end was kept whole (75 MiB after 30 s) and the call never
// returned: past 1 MiB ReadString gives up with -4 and closes, since the
// rest of the line would read as lines of their own. A line just inside
// the bound still comes whole.
TEST(VSocket, OneLineHoldsAtMostOneMebibyte) {
  const size_t kMiB = 1 << 20;
  struct Case {
    const char* what;
    std::string sent;
    int code;
  } cases[] = {
      {"a line without end", std::string(kMiB + 100, 'a'), -4},
      {"a line that ends past the bound", std::string(kMiB + 100, 'a') + "\r\nnext\r\n", -4},
      {"a line just inside the bound", std::string(kMiB - 2, 'a') + "\r\nnext\r\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // In pieces, so that the line is received in many parts.
    std::vector<std::string> pieces;
    for (size_t at = 0; at < c.sent.size(); at += 60000) pieces.push_back(c.sent.substr(at, 60000));
    ScriptedServer server({SayInPieces(pieces, 1), Stall()});
    VSocket s;
    ASSERT_EQ(ConnectTo(s, server), 0);
    LineResult r = ReadLine(s, 16);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.text, std::string(15, 'a'));
    if (c.code == 0) {
      EXPECT_EQ(ReadLine(s).text, "next");
    } else {
      EXPECT_EQ(s.IsConnected(), 0);
      EXPECT_EQ(ReadLine(s).code, -1);
    }
  }
}

// Every byte restarted the wait, so a line that drips in just inside the
// time-out held the caller for ever: one line may take ten times the
// time-out in all, then ends as a time-out does (sticky).
TEST(VSocket, OneLineTakesAtMostTenTimesTheTimeOut) {
  std::vector<std::string> drip(80, "x");
  ScriptedServer server({{S, "first\r\n"}, SayInPieces(drip, 250), Stall()});
  VSocket s;
  ASSERT_EQ(ConnectTo(s, server, 1), 0);
  EXPECT_EQ(ReadLine(s).text, "first");
  const uint32_t begin = platform::TickCount();
  EXPECT_EQ(ReadLine(s).code, -2);
  // Well before the 20 s the drip lasts.
  EXPECT_LT(platform::TickCount() - begin, 15000u);
  EXPECT_EQ(s.abortState, 1);
}

TEST(VSocket, ReadHandsOverEverythingBufferedWithoutReceiving) {
  ScriptedServer server({{S, "one\r\ntwo\r\nthree"}, Pause(300), {S, "later\r\n"}, Close()});
  VSocket s;
  ASSERT_EQ(ConnectTo(s, server), 0);
  EXPECT_EQ(ReadLine(s).text, "one");
  int length = 0, status = 0;
  char* block = s.Read(&length, &status, 0);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(std::string(block, static_cast<size_t>(length)), "two\r\nthree");
  s.Free(block);
  EXPECT_EQ(s.received.GetLength(), 0);
  EXPECT_EQ(s.readPos, 0);
  // Nothing buffered now: Read waits for the next bytes.
  block = s.Read(&length, &status, 0);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(std::string(block, static_cast<size_t>(length)), "later\r\n");
  s.Free(block);
}

TEST(VSocket, PeekLooksWithoutTakingOrWaiting) {
  ScriptedServer server({{S, "xyz"}, Pause(600), {S, "\r\nrest\r\n"}, Stall()});
  VSocket s;
  ASSERT_EQ(ConnectTo(s, server), 0);
  // "xyz" waits in the socket, not yet received: peek until it is there.
  int length = 0, status = 0;
  char* block = nullptr;
  for (int tries = 0; tries < 250 && block == nullptr; ++tries) {
    block = s.Read(&length, &status, 1);
    if (block == nullptr) platform::SleepMs(20);
  }
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(std::string(block, static_cast<size_t>(length)), "xyz");
  s.Free(block);
  EXPECT_EQ(s.received.GetLength(), 0);
  EXPECT_EQ(ReadLine(s).text, "xyz");
  EXPECT_EQ(ReadLine(s).text, "rest");
  // Nothing anywhere: no wait, -3.
  EXPECT_EQ(s.Read(&length, &status, 1), nullptr);
  EXPECT_EQ(status, -3);
  EXPECT_EQ(length, 0);
}

TEST(VSocket, ClosedObjectRefusesEverything) {
  ScriptedServer server({{S, "hello\r\n"}, Stall()});
  VSocket s;
  ASSERT_EQ(ConnectTo(s, server), 0);
  EXPECT_EQ(s.IsConnected(), 1);
  s.Close();
  EXPECT_EQ(s.sock, platform::kInvalidSocket);
  EXPECT_NE(s.window, nullptr);  // kept for a later Connect
  EXPECT_EQ(s.IsConnect(), 0);
  EXPECT_EQ(s.IsConnected(), 0);
  EXPECT_EQ(Write(s, "x\r\n"), -1);
  EXPECT_EQ(ReadLine(s).code, -1);
  int length = 7, status = 0;
  EXPECT_EQ(s.Read(&length, &status, 0), nullptr);
  EXPECT_EQ(status, -1);
}

TEST(VSocket, ConnectAfterCloseWorks) {
  ScriptedServer server(std::vector<std::vector<Step>>{{{S, "first\r\n"}, Stall()},
                                                       {{S, "second\r\n"}, {C, "AGAIN\r\n"},
                                                        {S, "ok\r\n"}, Stall()}},
                        Options{});
  VSocket s;
  ASSERT_EQ(ConnectTo(s, server), 0);
  EXPECT_EQ(ReadLine(s).text, "first");
  platform::NetWindow window = s.window;
  s.Close();
  ASSERT_EQ(ConnectTo(s, server), 0);
  EXPECT_EQ(s.window, window);
  EXPECT_EQ(s.IsConnect(), 1);
  EXPECT_EQ(s.IsConnected(), 1);
  EXPECT_EQ(ReadLine(s).text, "second");
  EXPECT_EQ(Write(s, "AGAIN\r\n"), 0);
  EXPECT_EQ(ReadLine(s).text, "ok");
  EXPECT_THAT(server.Failures(), ::testing::IsEmpty());
}

TEST(VSocket, LargeWriteDrainsThroughWriteEvents) {
  // More than the socket buffers of both ends hold.
  std::string block(16 * 1024 * 1024, '\0');
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>('a' + i % 26);
  // The server reads nothing for a while, so the socket cannot take it all.
  ScriptedServer server({Stall(500), HearBytes(block.size()), {S, "250 got it\r\n"}, Stall()});
  VSocket s;
  ASSERT_EQ(ConnectTo(s, server, 20), 0);
  EXPECT_EQ(Write(s, block), 0);
  EXPECT_EQ(s.lastError, platform::kErrWouldBlock);  // it did have to wait
  EXPECT_EQ(s.sendPending.GetLength(), 0);
  EXPECT_EQ(s.sendOffset, 0);
  EXPECT_EQ(ReadLine(s).text, "250 got it");
  EXPECT_TRUE(server.Received() == block);
  EXPECT_THAT(server.Failures(), ::testing::IsEmpty());
}

TEST(VSocket, WriteThatCannotDrainTimesOutAndKeepsItsBytes) {
  std::string block(32 * 1024 * 1024, 'z');
  ScriptedServer server({Stall()});  // reads nothing, ever
  VSocket s;
  ASSERT_EQ(ConnectTo(s, server, 1), 0);
  EXPECT_EQ(Write(s, block), -2);
  EXPECT_GT(s.sendPending.GetLength() - s.sendOffset, 0);
  EXPECT_EQ(s.abortState, 1);
}

TEST(VSocket, ZeroLengthWriteSucceeds) {
  ScriptedServer server({Stall()});
  VSocket s;
  ASSERT_EQ(ConnectTo(s, server), 0);
  EXPECT_EQ(s.WriteString(nullptr, 0), 0);
}

TEST(VSocket, ConnectErrorsAreWinSockNumbers) {
  struct Case {
    const char* what;
    std::string host;
    int port;
    int code;
  };
  const int unused = ScriptedServer::UnusedPort();
  const Case cases[] = {
      {"a refused port", "127.0.0.1", unused, platform::kErrConnectionRefused},
      {"a name that does not resolve", "no-such-host.invalid", 25, platform::kErrHostNotFound},
      // Taken as a dotted address, which it is not: the address is refused.
      {"a host starting with a digit", "3abc.example", 25, platform::kErrAddressNotAvailable},
      {"no address at all", "0.0.0.0", 25, platform::kErrAddressNotAvailable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VSocket s;
    std::string host = c.host;
    EXPECT_EQ(s.Connect(&host[0], c.port, 5), c.code);
    EXPECT_STREQ(s.hostName, c.host.c_str());
    EXPECT_EQ(s.port, c.port);
    EXPECT_EQ(s.IsConnected(), 0);
  }
}

TEST(VSocket, ConnectThatGetsNoAnswerTimesOut) {
  // A listener that never accepts: once its queue is full, further
  // connection requests go unanswered.
  int port = 0;
  platform::SocketHandle listener = platform::ListenLoopback(&port, 1);
  ASSERT_NE(listener, platform::kInvalidSocket);
  std::vector<std::unique_ptr<VSocket>> sockets;
  int code = 0;
  for (int i = 0; i < 16 && code == 0; ++i) {
    sockets.push_back(std::make_unique<VSocket>());
    char host[] = "127.0.0.1";
    code = sockets.back()->Connect(host, port, 1);
  }
  EXPECT_EQ(code, -2);
  EXPECT_EQ(sockets.back()->abortState, 1);
  EXPECT_EQ(sockets.back()->IsConnected(), 0);
  sockets.clear();
  platform::CloseSocket(listener);
}

TEST(VSocket, HostNameStoredOnlyWhenShort) {
  ScriptedServer server({Stall()});
  VSocket s;
  std::string shortName = "localhost";
  ASSERT_EQ(s.Connect(&shortName[0], server.port(), 5), 0);
  EXPECT_STREQ(s.hostName, "localhost");
  s.Close();
  std::string longName = std::string(60, 'a') + ".invalid";  // 68 characters
  VSocket t;
  EXPECT_EQ(t.Connect(&longName[0], 25, 5), platform::kErrHostNotFound);
  EXPECT_STREQ(t.hostName, "");
}

TEST(VSocket, MyDomainNameOfTheLocalEnd) {
  ScriptedServer server({Stall()});
  VSocket s;
  char name[64] = "x";
  EXPECT_EQ(s.GetMyDomainName(name, 63), 0);  // no connection yet
  EXPECT_STREQ(name, "");
  ASSERT_EQ(ConnectTo(s, server), 0);
  int n = s.GetMyDomainName(name, 63);
  ASSERT_GT(n, 0);
  EXPECT_EQ(static_cast<int>(std::strlen(name)), n);
  std::string full = name;
  char cut[8];
  EXPECT_EQ(s.GetMyDomainName(cut, 3), std::min(n, 3));
  EXPECT_EQ(std::string(cut), full.substr(0, 3));
}

TEST(VSocket, TimersOfTwoSocketsAreTheirOwn) {
  ScriptedServer silent({Stall()});
  ScriptedServer slow({Pause(1500), {S, "late\r\n"}, Stall()});
  VSocket a, b;
  ASSERT_EQ(ConnectTo(a, silent, 1), 0);
  ASSERT_EQ(ConnectTo(b, slow, 10), 0);
  EXPECT_EQ(ReadLine(a).code, -2);
  EXPECT_EQ(b.abortState, 0);
  LineResult r = ReadLine(b);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.text, "late");
  EXPECT_EQ(a.abortState, 1);
  EXPECT_EQ(b.abortState, 0);
}

TEST(VSocket, The257thSimultaneousConnectionGetsMinusOne) {
  ScriptedServer server(std::vector<Step>{});
  std::vector<std::unique_ptr<VSocket>> sockets;
  for (int i = 0; i < 256; ++i) {
    sockets.push_back(std::make_unique<VSocket>());
    ASSERT_EQ(ConnectTo(*sockets.back(), server), 0) << "connection " << i;
  }
  VSocket extra;
  EXPECT_EQ(ConnectTo(extra, server), -1);
  EXPECT_EQ(extra.window, nullptr);
  // A slot freed by a destroyed object is taken again.
  sockets.pop_back();
  EXPECT_EQ(ConnectTo(extra, server), 0);
}

void CountMessage(void* context, unsigned message, uintptr_t wParam, long lParam) {
  if (message == 1024 + 7 && wParam == 42 && lParam == 99) ++*static_cast<int*>(context);
}

TEST(VSocket, HostWindowMessagesAreDispatchedDuringAWait) {
  ScriptedServer server({Pause(300), {S, "ready\r\n"}, Stall()});
  int handled = 0;
  platform::NetWindow host = platform::CreateHostWindow(CountMessage, &handled);
  ASSERT_NE(host, nullptr);
  VSocket s;
  ASSERT_EQ(ConnectTo(s, server), 0);
  ASSERT_TRUE(platform::PostNetMessage(host, 1024 + 7, 42, 99));
  EXPECT_EQ(ReadLine(s).text, "ready");
  EXPECT_EQ(handled, 1);
  platform::DestroyHostWindow(host);
}

TEST(VSocket, QuitMessageDuringAWaitDoesNotEndIt) {
  ScriptedServer server({Pause(300), {S, "still here\r\n"}, Stall()});
  VSocket s;
  ASSERT_EQ(ConnectTo(s, server), 0);
  const unsigned kQuit = 0x0012;  // WM_QUIT, posted to the thread
  ASSERT_TRUE(platform::PostNetMessage(nullptr, kQuit, 0, 0));
  LineResult r = ReadLine(s);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.text, "still here");
}

TEST(VSocket, AssignmentSharesTheConnection) {
  ScriptedServer server({{S, "one\r\ntwo\r\n"}, Stall()});
  VSocket s;
  ASSERT_EQ(ConnectTo(s, server), 0);
  EXPECT_EQ(ReadLine(s).text, "one");
  VSocket* copy = new VSocket;
  *copy = s;
  EXPECT_EQ(copy->sock, s.sock);
  EXPECT_EQ(copy->window, s.window);
  EXPECT_EQ(copy->received.GetBuffer(), s.received.GetBuffer());
  EXPECT_STREQ(copy->hostName, "127.0.0.1");
  // Only one of the two may be destroyed: forget the copy's storage.
  copy->received.Detach();
  copy->sendPending.Detach();
  ::operator delete(copy);
  EXPECT_EQ(ReadLine(s).text, "two");
}

}  // namespace
