// A scripted loopback server for protocol tests, on both targets. It runs
// in threads of the test program on 127.0.0.1 with a port chosen by the
// system, plays a script to every connection it accepts, and records every
// byte each client sent.
//
// A transcript test is a table of what the server says (S) and what the
// client must send (C, exact bytes with the line end; L, one line whose text
// matches a regular expression):
//
//   using namespace testing_servers;
//   const std::vector<Step> kLogin = {
//       {S, "+OK ready\r\n"}, {C, "USER u\r\n"}, {S, "+OK\r\n"}, {C, "PASS p\r\n"},
//       {S, "+OK\r\n"}, {C, "QUIT\r\n"}, {S, "+OK bye\r\n"}, Close()};
//   ScriptedServer server(kLogin, {GetParam()});   // Delivery::Whole or ByteAtATime
//   ... call the client with server.host() and server.port(), check its result ...
//   server.WaitFinished();
//   EXPECT_EQ(server.Received(), ClientText(kLogin));
//   EXPECT_THAT(server.Failures(), testing::IsEmpty());
//
// Run it in both deliveries with INSTANTIATE_TEST_SUITE_P(Deliveries, Suite,
// BothDeliveries(), DeliveryName): a client that reads lines right gives the same result
// however the bytes arrive.
//
// FTP data connections: in passive mode a second ScriptedServer plays the
// data side (its port goes into the PASV or EPSV reply); in active mode
// SendData and ReceiveData connect to the address and port of the last PORT
// or EPRT line the client sent.
//
// With Options::ipv6 the server listens on ::1 instead (skip such a test
// where Ipv6Loopback() is false: the machine has no IPv6 loopback).
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace testing_servers {

// How a server's replies reach the client.
enum class Delivery {
  Whole,        // each Say in one send
  ByteAtATime,  // each byte in a send of its own, with a short pause between
};
inline ::testing::internal::ParamGenerator<Delivery> BothDeliveries() {
  return ::testing::Values(Delivery::Whole, Delivery::ByteAtATime);
}
std::string DeliveryName(const ::testing::TestParamInfo<Delivery>& info);
void PrintTo(Delivery delivery, std::ostream* out);

// Who a table row belongs to.
enum Side {
  S,  // the server says these bytes
  C,  // the client must send exactly these bytes (one line, with its end)
  L,  // the client sends one line whose text (without the line end) fully
      // matches this regular expression
};

struct Step {
  enum class Kind {
    Say,          // send text
    SayInPieces,  // send pieces, pausing ms between them
    Hear,         // read one line (through LF); it must equal text
    HearLike,     // read one line; without its end it must match regex text
    HearLine,     // read any one line
    HearUntil,    // read until the bytes read end with text
    HearBytes,    // read exactly count bytes
    Pause,        // wait ms
    Stall,        // read and send nothing for ms (-1: until the server stops)
    ExpectClose,  // read until the client closes; nothing more may arrive
    Close,        // close the connection in order
    Reset,        // close it with a reset
    SendData,     // connect to the port of the last PORT line heard, send
                  // text there and close (an active FTP download)
    ReceiveData,  // connect there and record what comes until it closes
                  // (an active FTP upload; see ReceivedData)
    HearRequest,  // read one HTTP request: its head and the body its
                  // Content-Length gives
    Respond,      // send what respond makes of the last request heard
  };
  // What a Respond step sends, made from the request (head and body).
  using Responder = std::function<std::string(const std::string& request)>;
  Step(Side side, std::string bytes);
  Step(Kind kind, std::string text = std::string(), int ms = 0, size_t count = 0,
       std::vector<std::string> pieces = {});

  Kind kind;
  std::string text;
  int ms;
  size_t count;
  std::vector<std::string> pieces;
  Responder respond;
};

Step Say(std::string bytes);
Step SayInPieces(std::vector<std::string> pieces, int delayMs);
Step Hear(std::string line);
Step HearLike(std::string regex);
Step HearLine();
Step HearUntil(std::string end);
Step HearBytes(size_t count);
Step Pause(int ms);
Step Stall(int ms = -1);
Step ExpectClose();
Step Close();
Step Reset();
Step SendData(std::string bytes);
Step ReceiveData();
Step HearRequest();
Step Respond(Step::Responder respond);

// The bytes the client must have sent in a script of exact rows (C and
// Hear), in order: what Received() equals when the client followed it.
std::string ClientText(const std::vector<Step>& script);

struct Options {
  Delivery delivery = Delivery::Whole;
  int byteDelayMs = 1;         // pause between bytes in ByteAtATime delivery
  int hearTimeoutMs = 15000;   // a Hear that gets nothing for this long fails
  bool refuse = false;         // listen nowhere: every connection is refused
  bool ipv6 = false;           // listen on ::1 rather than 127.0.0.1
};

class ScriptedServer {
 public:
  // Every connection plays the same script.
  explicit ScriptedServer(std::vector<Step> script, Options options = {});
  // Connection i plays scripts[i], and the last script once they run out.
  ScriptedServer(std::vector<std::vector<Step>> scripts, Options options);
  // Stops the server: ends stalls and waits, closes every connection.
  ~ScriptedServer();

  const char* host() const { return options_.ipv6 ? "::1" : "127.0.0.1"; }
  // host() as a server text's host: "127.0.0.1" or "[::1]".
  std::string hostText() const { return options_.ipv6 ? "[::1]" : "127.0.0.1"; }
  int port() const { return port_; }

  // Waits until count connections have ended (script played and the
  // client closed, or a Close or Reset step, or a failure). False on
  // time-out.
  bool WaitFinished(int count = 1, int timeoutMs = 15000);
  // Every byte connection i sent so far.
  std::string Received(int connection = 0) const;
  // Every byte ReceiveData steps of connection i got.
  std::string ReceivedData(int connection = 0) const;
  // How many connections were accepted.
  int Connections() const;
  // Scripts the clients did not follow: "connection 0, step 3: ...".
  std::vector<std::string> Failures() const;
  void Stop();

  // A loopback port where nothing listens.
  static int UnusedPort();
  // Whether this machine can listen on ::1.
  static bool Ipv6Loopback();

  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

 private:
  struct Connection;
  void AcceptLoop();
  void Play(Connection* connection, const std::vector<Step>* script);

  std::vector<std::vector<Step>> scripts_;
  Options options_;
  int port_ = 0;
  uintptr_t listener_;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::unique_ptr<Connection>> connections_;
  std::vector<std::string> failures_;
  int finished_ = 0;
  bool started_ = false;
};

}  // namespace testing_servers
