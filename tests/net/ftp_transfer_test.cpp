// FTP transfers against the scripted server: passive and active data
// connections, the transfer type, the addresses a data connection may come
// from or go to, time-outs, local file failures and progress reports.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "net/ftp_client.h"
#include "foundation/text_files.h"
#include "net/ftp_progress.h"
#include "net/ftp_text.h"

namespace {

using namespace ftp_testing;
using ::testing::Contains;
using ::testing::ContainsRegex;
using ::testing::IsEmpty;

// Nearly every script that ends in FtpClose has these steps as its tail, so the QUIT exchange also
// shows that the replies before it were read in step.
const std::vector<Step> kQuit = QuitSteps();
// A pattern for L steps, which match a line by regular expression where C steps give exact text.
// The client picks the listening port at run time, so only the address part can be fixed.
const char kPortLine[] = "PORT 127,0,0,1,[0-9]+,[0-9]+";

// regex_match needs the pattern to cover the whole line, so a pattern for the start of a line has
// to end in ".*". An empty log gives false.
bool AnyLineMatches(const std::vector<std::string>& lines, const std::string& pattern) {
  for (const std::string& line : lines) {
    if (std::regex_match(line, std::regex(pattern))) return true;
  }
  return false;
}

// Runs one download and one upload in a single session. The downloaded file is then the source of
// the upload, so an error on the way in would show again at the second data server.
TEST(FtpPassive, DownloadAndUploadMoveTheBytesUnchanged) {
  // 300 * 1024 + 17 is 307217, the count the two log patterns at the end expect; change them
  // together. The 17 extra bytes leave a partial last block for any buffer of a power of two above
  // 16.
  const std::string bytes = TestBytes(300 * 1024 + 17);
  // In passive mode the end of the connection marks the end of the file, so the sending side has
  // to close after its bytes.
  ScriptedServer down({{S, bytes}, Close()});
  // The roles turn round for an upload: the server hears the exact count and then waits for the
  // client to close.
  ScriptedServer up({HearBytes(bytes.size()), ExpectClose()});
  const std::vector<Step> script = Join(
      Join(LoginSteps(),
           {{C, "TYPE I\r\n"}, {S, "200 binary\r\n"}, {C, "PASV\r\n"}, {S, PasvReply(down.port())},
            {C, "RETR data.bin\r\n"}, {S, "150 here it comes\r\n"}, {S, "226 done\r\n"},
            {C, "PASV\r\n"}, {S, PasvReply(up.port())}, {C, "STOR copy.bin\r\n"},
            {S, "150 send it\r\n"}, {S, "226 stored\r\n"}}),
      kQuit);
  ScriptedServer server(script);
  FtpClient c;
  ASSERT_EQ(c.Connect(server), 0);
  ASSERT_EQ(c.Login(), 0);
  // Switches the client to passive mode without sending anything: the script has no step for it,
  // and the comparison with ClientText below would show an extra PASV. The PASV lines on the wire
  // come from the transfers.
  ASSERT_EQ(c.Command("PASV"), 2);
  const std::string local = c.dir().File("data.bin");
  EXPECT_EQ(c.Retrieve("RETR data.bin", local, 'I'), 2);
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing 300 KB of bytes.
  EXPECT_TRUE(testing_support::ReadWholeFile(local) == bytes);
  EXPECT_EQ(c.Send("STOR copy.bin", local, 'I'), 2);
  c.socket().FtpClose();
  ASSERT_TRUE(server.WaitFinished());
  ASSERT_TRUE(up.WaitFinished());
  EXPECT_EQ(server.Received(), ClientText(script));
  EXPECT_TRUE(up.Received() == bytes);
  EXPECT_THAT(server.Failures(), IsEmpty());
  EXPECT_THAT(up.Failures(), IsEmpty());
  std::vector<std::string> log = c.LogTexts();
  EXPECT_THAT(log, Contains("PASV"));
  EXPECT_TRUE(AnyLineMatches(log, "307217 bytes received in [0-9]+\\.[0-9]{2} seconds \\([0-9]+\\.[0-9]{2} Kbytes/sec\\)"));
  EXPECT_TRUE(AnyLineMatches(log, "307217 bytes sent in [0-9]+\\.[0-9]{2} seconds \\([0-9]+\\.[0-9]{2} Kbytes/sec\\)"));
}

TEST(FtpPassive, TypeIsSentOnlyWhenItChanges) {
  // One data server serves all four downloads. It plays its script anew for each connection, so
  // every PASV reply can name the same port.
  ScriptedServer data({{S, "x"}, Close()});
  auto retr = [&](const char* name) {
    return std::vector<Step>{{C, "PASV\r\n"}, {S, PasvReply(data.port())},
                             {C, std::string("RETR ") + name + "\r\n"}, {S, "150 ok\r\n"},
                             {S, "226 done\r\n"}};
  };
  std::vector<Step> script = LoginSteps();
  script = Join(script, {{C, "TYPE I\r\n"}, {S, "200 ok\r\n"}});
  script = Join(script, retr("a"));
  script = Join(script, retr("b"));
  script = Join(script, {{C, "TYPE A\r\n"}, {S, "200 ok\r\n"}});
  script = Join(script, retr("c"));
  // The 504 does not stop the transfer: PASV and RETR for "d" follow it as usual. Type 'L' goes
  // out with its byte size, as "TYPE L 8".
  script = Join(script, {{C, "TYPE L 8\r\n"}, {S, "504 no\r\n"}});
  script = Join(script, retr("d"));
  script = Join(script, kQuit);
  ScriptedServer server(script);
  FtpClient c;
  ASSERT_EQ(c.Connect(server), 0);
  ASSERT_EQ(c.Login(), 0);
  ASSERT_EQ(c.Command("PASV"), 2);
  const std::string local = c.dir().File("x");
  EXPECT_EQ(c.Retrieve("RETR a", local, 'I'), 2);
  EXPECT_EQ(c.Retrieve("RETR b", local, 'I'), 2);
  EXPECT_EQ(c.Retrieve("RETR c", local, 'A'), 2);
  // The type is taken even when the server refuses it.
  EXPECT_EQ(c.Retrieve("RETR d", local, 'L'), 2);
  EXPECT_EQ(c.socket().ftpType, 'L');
  c.socket().FtpClose();
  ASSERT_TRUE(server.WaitFinished());
  EXPECT_EQ(server.Received(), ClientText(script));
  EXPECT_THAT(server.Failures(), IsEmpty());
}

// Feeds the client one PASV reply per case and checks three results together: whether a transfer
// follows, what was sent, and whether the log mentions a replaced address.
TEST(FtpPassive, ReplyFormsAndTheAddressTheyName) {
  struct Case {
    const char* what;
    // Used as a printf format, so each text needs exactly two %d, the high byte of the port first.
    std::string reply;  // %d,%d: the port
    bool connects;
    bool noted;  // the log notes an address that was not used
  };
  // The last case puts 999 straight behind the low byte, so a low byte of 80 reads as 80999. Even
  // a low byte of 0 gives 0999, so the number is out of range for every port.
  const Case cases[] = {
      {"the usual form", "227 Entering Passive Mode (127,0,0,1,%d,%d).", true, false},
      {"text on both sides", "227 ok =(127,0,0,1,%d,%d) take it, please", true, false},
      {"blanks after the commas", "227 (127, 0, 0, 1, %d, %d)", true, false},
      // The address in the reply is not trusted: the connection goes to
      // the control connection's peer, where the data server listens.
      {"another host", "227 Entering Passive Mode (10,0,0,1,%d,%d)", true, true},
      {"no parentheses", "227 Entering Passive Mode 127,0,0,1,%d,%d", false, false},
      {"five numbers", "227 (127,0,0,%d,%d)", false, false},
      {"a number above 255", "227 (127,0,0,1,%d,%d999)", false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ScriptedServer data({{S, "payload"}, Close()});
    char reply[160];
    // Port 50000, for example, becomes 195,80, since 195 * 256 + 80 = 50000. The line end is added
    // afterwards, outside the format.
    std::snprintf(reply, sizeof reply, k.reply.c_str(), data.port() / 256, data.port() % 256);
    std::vector<Step> script = Join(LoginSteps(), {{C, "PASV\r\n"}, {S, std::string(reply) + "\r\n"}});
    // For a reply that cannot be used the script goes straight to QUIT, so a RETR sent without a
    // data connection would make the received text differ.
    if (k.connects) {
      script = Join(script, {{C, "RETR f\r\n"}, {S, "150 ok\r\n"}, {S, "226 done\r\n"}});
    }
    script = Join(script, kQuit);
    ScriptedServer server(script);
    FtpClient c;
    ASSERT_EQ(c.Connect(server), 0);
    ASSERT_EQ(c.Login(), 0);
    c.Command("PASV");
    const std::string local = c.dir().File("f");
    EXPECT_EQ(c.Retrieve("RETR f", local, 'A'), k.connects ? 2 : 0);
    if (k.connects) {
      EXPECT_EQ(testing_support::ReadWholeFile(local), "payload");
    }
    c.socket().FtpClose();
    ASSERT_TRUE(server.WaitFinished());
    EXPECT_EQ(server.Received(), ClientText(script));
    // Checked in both directions: the note must also be absent when the reply names the peer
    // itself or cannot be parsed.
    EXPECT_EQ(AnyLineMatches(c.LogTexts(), "PASV address 10\\.0\\.0\\.1 ignored, connecting to 127\\.0\\.0\\.1"),
              k.noted);
  }
}

// The first four numbers are the address and the last two the port, high byte first: 4 * 256 + 1 =
// 1025.
TEST(FtpPassive, ParsesTheDocumentedExample) {
  int n[6];
  ASSERT_TRUE(ftp::ParsePasvReply("227 Entering Passive Mode (10,0,0,1,4,1)", n));
  EXPECT_EQ(n[0], 10);
  EXPECT_EQ(n[3], 1);
  EXPECT_EQ(n[4] * 256 + n[5], 1025);
}

// Without a PASV command the client works in active mode: it listens, announces the port with
// PORT, and the server connects to it. Each transfer announces a port of its own.
TEST(FtpActive, DownloadAndUploadThroughTheAnnouncedPort) {
  const std::string bytes = TestBytes(200 * 1024 + 3);
  // SendData and ReceiveData stand after the 150 reply, where the server opens its connection to
  // the port last announced. Because the PORT lines vary, the test relies on Failures() and not on
  // a comparison with ClientText.
  const std::vector<Step> script = Join(
      Join(LoginSteps(),
           {{C, "TYPE I\r\n"}, {S, "200 binary\r\n"}, {L, kPortLine}, {S, "200 port ok\r\n"},
            {C, "RETR data.bin\r\n"}, {S, "150 connecting\r\n"}, SendData(bytes),
            {S, "226 done\r\n"}, {L, kPortLine}, {S, "200 port ok\r\n"},
            {C, "STOR copy.bin\r\n"}, {S, "150 connecting\r\n"}, ReceiveData(),
            {S, "226 stored\r\n"}}),
      kQuit);
  ScriptedServer server(script);
  FtpClient c;
  ASSERT_EQ(c.Connect(server), 0);
  ASSERT_EQ(c.Login(), 0);
  const std::string local = c.dir().File("data.bin");
  EXPECT_EQ(c.Retrieve("RETR data.bin", local, 'I'), 2);
  EXPECT_TRUE(testing_support::ReadWholeFile(local) == bytes);
  EXPECT_EQ(c.Send("STOR copy.bin", local, 'I'), 2);
  c.socket().FtpClose();
  ASSERT_TRUE(server.WaitFinished());
  EXPECT_THAT(server.Failures(), IsEmpty());
  // Bytes from the data connection are kept apart from the control text that Received() returns.
  EXPECT_TRUE(server.ReceivedData() == bytes);
}

// Whoever reaches the announced port first would get (or give) the file:
// a connection from another host than the control connection's peer is
// refused. The object is made to believe its peer is 127.0.0.2, so the
// server's connection from 127.0.0.1 comes from elsewhere.
TEST(FtpActive, ConnectionFromAnotherHostIsRefused) {
  // The server still says 226 after its data was turned away. The client has to read that reply,
  // or QUIT would be answered by it.
  const std::vector<Step> script =
      Join(Join(LoginSteps(), {{L, kPortLine}, {S, "200 port ok\r\n"}, {C, "RETR data.bin\r\n"},
                               {S, "150 connecting\r\n"}, SendData("stolen"),
                               {S, "226 done\r\n"}}),
           kQuit);
  ScriptedServer server(script);
  FtpClient c;
  ASSERT_EQ(c.Connect(server), 0);
  ASSERT_EQ(c.Login(), 0);
  // Changes only the client's record of its peer; the control connection itself stays on
  // 127.0.0.1. It has to come after Connect, which fills this field.
  c.socket().address.address = platform::ParseDottedAddress("127.0.0.2");
  const std::string local = c.dir().File("data.bin");
  // The result is 0 although the server reported success with 226.
  EXPECT_EQ(c.Retrieve("RETR data.bin", local, 'A'), 0);
  // -1 means that nothing exists at the path, so the refused connection left not even an empty
  // file.
  EXPECT_EQ(GetPathKind(local.c_str()), -1);
  // The final reply was read: QUIT gets its own.
  c.socket().FtpClose();
  ASSERT_TRUE(server.WaitFinished());
  EXPECT_THAT(server.Failures(), IsEmpty());
  EXPECT_THAT(c.LogTexts(), Contains("data connection from 127.0.0.1 refused"));
}

TEST(FtpActive, ServerThatNeverConnectsTimesOut) {
  ScriptedServer server(Join(LoginSteps(), {{L, kPortLine}, {S, "200 port ok\r\n"},
                                           {C, "RETR data.bin\r\n"}, {S, "150 connecting\r\n"},
                                           Stall()}));
  FtpClient c;
  // The second argument is the time-out in seconds. With 1 here, the limit of 5000 ms below leaves
  // room for a slow machine.
  ASSERT_EQ(c.Connect(server, 1), 0);
  ASSERT_EQ(c.Login(), 0);
  uint32_t begin = platform::TickCount();
  EXPECT_EQ(c.Retrieve("RETR data.bin", c.dir().File("x"), 'A'), 0);
  // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFF00 to 0x100 it
  // gives 512 ms.
  EXPECT_LT(platform::TickCount() - begin, 5000u);
  EXPECT_EQ(c.socket().abortState, 1);  // as any time-out of a wait
}

// A refused PORT returns the first digit of its reply, 5 for "500", and RETR is not sent. A
// refused RETR, by contrast, makes Retrieve return 0, as the next test shows.
TEST(FtpActive, RefusedPortGivesItsReplyClass) {
  const std::vector<Step> script =
      Join(Join(LoginSteps(), {{L, kPortLine}, {S, "500 no PORT here\r\n"}}), kQuit);
  ScriptedServer server(script);
  FtpClient c;
  ASSERT_EQ(c.Connect(server), 0);
  ASSERT_EQ(c.Login(), 0);
  EXPECT_EQ(c.Retrieve("RETR x", c.dir().File("x"), 'A'), 5);
  c.socket().FtpClose();
  ASSERT_TRUE(server.WaitFinished());
  EXPECT_THAT(server.Failures(), IsEmpty());
}

// After a 550 no 226 will come. A client that waited for one would time out or take the reply
// meant for the NOOP, which is why a NOOP follows.
TEST(FtpTransfer, RefusedCommandReadsNoFurtherReply) {
  ScriptedServer data({Stall(200), Close()});
  const std::vector<Step> script = Join(
      Join(LoginSteps(), {{C, "PASV\r\n"}, {S, PasvReply(data.port())}, {C, "RETR none\r\n"},
                          {S, "550 no such file\r\n"}, {C, "NOOP\r\n"}, {S, "200 ok\r\n"}}),
      kQuit);
  ScriptedServer server(script);
  FtpClient c;
  ASSERT_EQ(c.Connect(server), 0);
  ASSERT_EQ(c.Login(), 0);
  c.Command("PASV");
  const std::string local = c.dir().File("none");
  EXPECT_EQ(c.Retrieve("RETR none", local, 'A'), 0);
  EXPECT_STREQ(c.socket().GetResp(), "550 no such file\r\n");
  EXPECT_EQ(GetPathKind(local.c_str()), -1);  // nothing made or replaced
  EXPECT_EQ(c.Command("NOOP"), 2);
  c.socket().FtpClose();
  ASSERT_TRUE(server.WaitFinished());
  EXPECT_EQ(server.Received(), ClientText(script));
}

// The server sends 1000 bytes and then falls silent for longer than the time-out of one second.
// The client keeps what it has, ends the data connection and lets the final reply decide: 426
// gives 4.
TEST(FtpTransfer, DownloadThatPausesPastTheTimeOutEndsWithoutAborting) {
  ScriptedServer data({{S, std::string(1000, 'd')}, Stall()});
  ScriptedServer server(Join(LoginSteps(), {{C, "PASV\r\n"}, {S, PasvReply(data.port())},
                                           {C, "RETR slow\r\n"}, {S, "150 ok\r\n"},
                                           {S, "426 cut short\r\n"}, Stall()}));
  FtpClient c;
  ASSERT_EQ(c.Connect(server, 1), 0);
  ASSERT_EQ(c.Login(), 0);
  c.Command("PASV");
  const std::string local = c.dir().File("slow");
  EXPECT_EQ(c.Retrieve("RETR slow", local, 'A'), 4);  // the server's word
  EXPECT_EQ(testing_support::ReadWholeFile(local), std::string(1000, 'd'));
  // Differs from the wait for an active connection, where a time-out sets this to 1.
  EXPECT_EQ(c.socket().abortState, 0);
  // The script has no QUIT steps, so the session is marked as closed by hand instead of through
  // FtpClose.
  c.socket().ftpOpen = 0;
  EXPECT_TRUE(AnyLineMatches(c.LogTexts(), "1000 bytes received in .*"));
}

// The data server accepts but does not read, so the bytes pile up in the socket buffers until the
// client can send no more. The 226 already waiting must not turn this into a success.
TEST(FtpTransfer, UploadThatCannotDrainTimesOutAndFails) {
  ScriptedServer data({Stall()});  // reads nothing
  ScriptedServer server(Join(LoginSteps(), {{C, "TYPE I\r\n"}, {S, "200 ok\r\n"},
                                           {C, "PASV\r\n"}, {S, PasvReply(data.port())},
                                           {C, "STOR big\r\n"}, {S, "150 ok\r\n"},
                                           {S, "226 as far as the server knows\r\n"}, Stall()}));
  FtpClient c;
  ASSERT_EQ(c.Connect(server, 1), 0);
  ASSERT_EQ(c.Login(), 0);
  c.Command("PASV");
  const std::string local = c.dir().File("big");
  // 48 MiB is far more than socket buffers normally hold. A small file could fit into them
  // entirely, and the upload would then end without any time-out.
  ASSERT_TRUE(testing_support::WriteWholeFile(local, std::string(48 * 1024 * 1024, 'u')));
  uint32_t begin = platform::TickCount();
  EXPECT_EQ(c.Send("STOR big", local, 'I'), 0);
  EXPECT_LT(platform::TickCount() - begin, 8000u);
  EXPECT_EQ(c.socket().abortState, 0);
  c.socket().ftpOpen = 0;
  EXPECT_THAT(c.LogTexts(), Contains("Timeout!"));
}

// A server that resets the data connection during an upload fails the
// upload, and the broken connection raises no signal that would end the
// host's process.
TEST(FtpTransfer, UploadToAResetDataConnectionFails) {
  for (bool close : {false, true}) {
    SCOPED_TRACE(close ? "closed" : "reset");
    // The pause lets the upload get under way before the connection goes. A plain close breaks it
    // too, since bytes arriving at a closed socket are answered with a reset.
    ScriptedServer data({Pause(100), close ? Close() : Reset()});
    ScriptedServer server(Join(LoginSteps(), {{C, "TYPE I\r\n"}, {S, "200 ok\r\n"},
                                             {C, "PASV\r\n"}, {S, PasvReply(data.port())},
                                             {C, "STOR big\r\n"}, {S, "150 ok\r\n"},
                                             {S, "426 the connection went\r\n"}, Stall()}));
    FtpClient c;
    ASSERT_EQ(c.Connect(server, 5), 0);
    ASSERT_EQ(c.Login(), 0);
    c.Command("PASV");
    const std::string local = c.dir().File("big");
    ASSERT_TRUE(testing_support::WriteWholeFile(local, std::string(48 * 1024 * 1024, 'u')));
    // Only success is ruled out; the test leaves open whether the failed send or the 426 reply
    // decides the number.
    EXPECT_NE(c.Send("STOR big", local, 'I'), 2);
    c.socket().ftpOpen = 0;
  }
}

// A data connection reset half way, then 226, returned success with a cut
// file: a receive error fails the download whatever the final reply; the
// server's orderly end followed by 226 stays a success.
TEST(FtpTransfer, ResetDataConnectionFailsTheDownload) {
  struct Case {
    const char* what;
    Step end;
    int result;
  } cases[] = {
      {"orderly close", Close(), 2},
      {"reset", Reset(), 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // A reset can discard bytes the receiver has not read yet, so the pause gives the client time
    // to take the 5000 bytes first.
    ScriptedServer data({{S, std::string(5000, 'd')}, Pause(200), k.end});
    // 400 ms here against 200 ms on the data side puts the 226 after the end of the data, so the
    // client meets the close or reset before the final reply.
    ScriptedServer server(Join(Join(LoginSteps(), {{C, "PASV\r\n"}, {S, PasvReply(data.port())},
                                                  {C, "RETR f\r\n"}, {S, "150 ok\r\n"}, Pause(400),
                                                  {S, "226 done\r\n"}}),
                               kQuit));
    FtpClient c;
    ASSERT_EQ(c.Connect(server), 0);
    ASSERT_EQ(c.Login(), 0);
    c.Command("PASV");
    const int result = c.Retrieve("RETR f", c.dir().File("f"), 'A');
    // Wine posts a reset's close notification without its error, and the
    // receive after it sees only the end: there the two cannot be told.
    const bool wine = platform::kPathSeparator == '\\';
    // Lets through just one pair, 0 expected and 2 received, and only where the path separator is
    // a backslash. The orderly close is checked strictly everywhere.
    if (!(wine && k.result == 0 && result == 2)) {
      EXPECT_EQ(result, k.result);
    }
    // The final reply was read: the session goes on in step.
    c.socket().FtpClose();
    ASSERT_TRUE(server.WaitFinished());
    EXPECT_THAT(server.Failures(), IsEmpty());
  }
}

// A server that floods the control connection during a transfer grew the
// client's memory for as long as the transfer lasted: past a reply's bound
// the transfer fails at once and the connection is closed.
TEST(FtpTransfer, FloodedControlConnectionEndsTheTransfer) {
  // "150-" opens a multi-line reply that no line here ends. Each line is 106 bytes, so 29677 of
  // them are needed to pass 3 MiB.
  std::string flood;
  while (flood.size() < 3 * (1 << 20)) flood += "150-" + std::string(100, 'f') + "\r\n";
  for (bool upload : {false, true}) {
    SCOPED_TRACE(upload ? "upload" : "download");
    // Slow data: one byte a second for the download, nothing read for the
    // upload.
    std::vector<std::string> drip(30, "d");
    // Thirty pieces 1000 ms apart keep the download busy for about 30 seconds, and the stalled
    // upload would run into the time-out of 20. The limit of 15 seconds below lies under both, so
    // only the flood can explain an earlier end.
    ScriptedServer data(upload ? std::vector<Step>{Stall()} : std::vector<Step>{SayInPieces(drip, 1000), Close()});
    ScriptedServer server(Join(LoginSteps(), {{C, "PASV\r\n"}, {S, PasvReply(data.port())},
                                             {L, upload ? "STOR f" : "RETR f"}, {S, "150 ok\r\n"},
                                             {S, flood}, Stall()}));
    FtpClient c;
    ASSERT_EQ(c.Connect(server, 20), 0);
    ASSERT_EQ(c.Login(), 0);
    c.Command("PASV");
    const std::string local = c.dir().File("f");
    if (upload) {
      ASSERT_TRUE(testing_support::WriteWholeFile(local, std::string(48 * 1024 * 1024, 'u')));
    }
    const uint32_t begin = platform::TickCount();
    EXPECT_EQ(upload ? c.Send("STOR f", local, 'A') : c.Retrieve("RETR f", local, 'A'), 0);
    // Long before the data or the time-out would have ended it.
    EXPECT_LT(platform::TickCount() - begin, 15000u);
    // The client itself has dropped the control connection, so there is no QUIT and no final reply
    // to wait for.
    EXPECT_EQ(c.socket().IsConnected(), 0);
    EXPECT_THAT(c.LogTexts(), Contains("transfer failed."));
    c.socket().ftpOpen = 0;
  }
}

// The path lies in a directory that does not exist, so the file cannot be created. The whole
// script is still played, RETR and its final reply included, which keeps the session usable for
// QUIT.
TEST(FtpTransfer, LocalFileThatCannotBeMadeFailsTheDownload) {
  ScriptedServer data({{S, "bytes"}, Close()});
  const std::vector<Step> script = PassiveRetrieveScript(data.port());
  ScriptedServer server(script);
  FtpClient c;
  ASSERT_EQ(c.Connect(server), 0);
  ASSERT_EQ(c.Login(), 0);
  c.Command("PASV");
  const std::string local = c.dir().File("missing") + testing_support::Separator() + "f";
  EXPECT_EQ(c.Retrieve("RETR f", local, 'A'), 0);
  c.socket().FtpClose();
  ASSERT_TRUE(server.WaitFinished());
  EXPECT_EQ(server.Received(), ClientText(script));
  std::vector<std::string> log = c.LogTexts();
  EXPECT_THAT(log, Contains("cannot open " + local));
  EXPECT_THAT(log, Contains("transfer failed."));
}

// An upload opens its local file before it sends anything, unlike the download above. Type 'I'
// would otherwise need a TYPE command first, so even that must be missing from the received text.
TEST(FtpTransfer, LocalFileThatCannotBeReadSendsNothing) {
  const std::vector<Step> script = Join(Join(LoginSteps(), {{C, "NOOP\r\n"}, {S, "200 ok\r\n"}}), kQuit);
  ScriptedServer server(script);
  FtpClient c;
  ASSERT_EQ(c.Connect(server), 0);
  ASSERT_EQ(c.Login(), 0);
  c.Command("PASV");
  EXPECT_EQ(c.Send("STOR f", c.dir().File("no-such-file"), 'I'), 0);
  EXPECT_EQ(c.Command("NOOP"), 2);
  c.socket().FtpClose();
  ASSERT_TRUE(server.WaitFinished());
  EXPECT_EQ(server.Received(), ClientText(script));  // no TYPE, PASV or STOR
}

// Global because the callback is a plain function; its context pointer carries only the call
// counter.
std::vector<int64_t> gProgress;
// The context must point to an int, as the cast does not check it.
void RecordProgress(void* context, int64_t bytes) {
  ++*static_cast<int*>(context);
  gProgress.push_back(bytes);
}

TEST(FtpTransfer, ProgressReportsTheBytesMovedSoFar) {
  const std::string bytes = TestBytes(100 * 1000);
  ScriptedServer data({{S, bytes}, Close()});
  const std::vector<Step> script = PassiveRetrieveScript(data.port());
  ScriptedServer server(script);
  FtpClient c;
  ASSERT_EQ(c.Connect(server), 0);
  ASSERT_EQ(c.Login(), 0);
  c.Command("PASV");
  int calls = 0;
  // The vector outlives the test, so a repeated run in the same process would otherwise start with
  // old values.
  gProgress.clear();
  VFtpSetProgress(RecordProgress, &calls);
  EXPECT_EQ(c.Retrieve("RETR f", c.dir().File("f"), 'A'), 2);
  // The callback holds the address of the local counter, so it has to be removed before the test
  // returns; a later transfer would write to a dead variable.
  VFtpSetProgress(nullptr, nullptr);
  // Two reports are the minimum: 0 at the start and the full 100000 at the end.
  ASSERT_GE(gProgress.size(), 2u);
  EXPECT_EQ(calls, static_cast<int>(gProgress.size()));
  EXPECT_EQ(gProgress.front(), 0);
  EXPECT_EQ(gProgress.back(), 100 * 1000);
  // Strictly rising values mean that no count is reported twice, not even the total when the
  // transfer ends.
  for (size_t i = 1; i < gProgress.size(); ++i) EXPECT_GT(gProgress[i], gProgress[i - 1]);
  c.socket().FtpClose();
}

}  // namespace
