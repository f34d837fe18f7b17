// What the FTP client tests share: a VSocket connected to a scripted server
// with a session log, and the lines of that log.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "net/vsocket.h"
#include "servers/scripted_server.h"
#include "support/test_support.h"

namespace ftp_testing {

using namespace testing_servers;

// The server says "220 ready", then USER ann / PASS secret get 331 and 230.
inline std::vector<Step> LoginSteps() {
  return {{S, "220 ready\r\n"}, {C, "USER ann\r\n"}, {S, "331 password\r\n"},
          {C, "PASS secret\r\n"}, {S, "230 welcome\r\n"}};
}

// QUIT answered, then the server closes.
inline std::vector<Step> QuitSteps() { return {{C, "QUIT\r\n"}, {S, "221 bye\r\n"}, Close()}; }

// A login, a passive "RETR f" from a data server on dataPort that the
// server answers with 150 and 226, and QUIT.
inline std::vector<Step> PassiveRetrieveScript(int dataPort);

// "227 Entering Passive Mode (127,0,0,1,p1,p2)" for a loopback port.
inline std::string PasvReply(int port, const char* host = "127,0,0,1") {
  char line[96];
  std::snprintf(line, sizeof line, "227 Entering Passive Mode (%s,%d,%d).\r\n", host, port / 256,
                port % 256);
  return line;
}

inline std::vector<Step> Join(std::vector<Step> a, const std::vector<Step>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

inline std::vector<Step> PassiveRetrieveScript(int dataPort) {
  return Join(Join(LoginSteps(), {{C, "PASV\r\n"}, {S, PasvReply(dataPort)}, {C, "RETR f\r\n"},
                                  {S, "150 ok\r\n"}, {S, "226 done\r\n"}}),
              QuitSteps());
}

// A file of size bytes that no two runs of a short pattern could fake.
inline std::string TestBytes(size_t size) {
  std::string bytes(size, '\0');
  uint32_t x = 2463534242u;
  for (size_t i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    bytes[i] = static_cast<char>(x);
  }
  return bytes;
}

class FtpClient {
 public:
  FtpClient() : logPath_(dir_.File("session.log")) {}

  VSocket& socket() { return s_; }
  const testing_support::TempDir& dir() const { return dir_; }

  int Connect(const ScriptedServer& server, int seconds = 5) {
    std::string log = logPath_;
    EXPECT_EQ(s_.OpenLog(&log[0], 0), 0);
    std::string host = server.hostText();
    return s_.Connect(&host[0], server.port(), seconds);
  }
  int Login(std::string user = "ann", std::string password = "secret") {
    return s_.FtpConnect(&user[0], &password[0]);
  }
  int Command(std::string line) { return s_.FtpCommand(&line[0]); }
  int Retrieve(std::string command, const std::string& local, char type) {
    std::string path = local;
    return s_.RetrieveFile(&command[0], &path[0], type);
  }
  int Send(std::string command, const std::string& local, char type) {
    std::string path = local;
    return s_.SendFile(&command[0], &path[0], type);
  }

  // The log's texts without their time stamps, after closing it. Every
  // line must carry the stamp "YYYY/MM/DD hh:mm:ss  " and end in CR LF.
  std::vector<std::string> LogTexts() {
    s_.CloseLog();
    std::string text = testing_support::ReadWholeFile(logPath_);
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
      size_t end = text.find("\r\n", at);
      if (end == std::string::npos) {
        ADD_FAILURE() << "log line without CR LF: " << text.substr(at);
        break;
      }
      std::string line = text.substr(at, end - at);
      at = end + 2;
      unsigned y, mo, d, h, mi, sec;
      char blanks[3] = {};
      if (line.size() < 21 ||
          std::sscanf(line.c_str(), "%4u/%2u/%2u %2u:%2u:%2u%c%c", &y, &mo, &d, &h, &mi, &sec,
                      &blanks[0], &blanks[1]) != 8 ||
          std::string(blanks) != "  ") {
        ADD_FAILURE() << "log line without its time stamp: " << line;
        continue;
      }
      lines.push_back(line.substr(21));
    }
    return lines;
  }

 private:
  testing_support::TempDir dir_;
  std::string logPath_;
  VSocket s_;
};

}  // namespace ftp_testing
