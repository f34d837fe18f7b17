// Pieces of SMTP transcripts and a runner that sends one message through
// the send request to a scripted server, for the send tests.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/vsocket.h"
#include "send/send_request.h"
#include "servers/scripted_server.h"

namespace smtp_script {

using namespace testing_servers;

constexpr char kDate[] = "Date: (Sun|Mon|Tue|Wed|Thu|Fri|Sat), \\d\\d [A-Z][a-z][a-z] \\d{4} \\d\\d:\\d\\d:\\d\\d [+-]\\d{4}";
const char kAgent[] = "X-Mail-Agent: VEXOR DLL  Dec 17 2000  by Quarnby\r\n";

inline std::string MessageIdRegex(const std::string& text) {
  return "Message-ID: <\\d{8}\\.\\d{10}\\.kurlq@" + text + ">";
}

inline std::vector<Step> Join(std::initializer_list<std::vector<Step>> parts) {
  std::vector<Step> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

inline std::vector<Step> Greeting(const std::string& command = "EHLO me") {
  return {{S, "220 ready\r\n"}, {C, command + "\r\n"}, {S, "250 hello\r\n"}};
}

// An envelope address in its angle brackets, its parameters behind them.
inline std::string Bracketed(const std::string& text) {
  if (text.empty() || text[0] == '<') return text;
  const size_t blank = text.find(' ');
  if (blank == std::string::npos) return "<" + text + ">";
  return "<" + text.substr(0, blank) + ">" + text.substr(blank);
}

inline std::vector<Step> Envelope(const std::string& from, std::vector<std::string> recipients) {
  std::vector<Step> steps = {{C, "MAIL FROM: " + Bracketed(from) + "\r\n"}, {S, "250 sender ok\r\n"}};
  for (const auto& r : recipients) {
    steps.push_back({C, "RCPT TO: " + Bracketed(r) + "\r\n"});
    steps.push_back({S, "250 recipient ok\r\n"});
  }
  steps.push_back({C, "DATA\r\n"});
  steps.push_back({S, "354 go ahead\r\n"});
  return steps;
}

// The generated lines for sender f@x and subject s without a To line.
inline std::vector<Step> OwnLines(const std::string& id = "f-x") {
  return {{L, MessageIdRegex(id)}, {L, kDate}, {C, "From: f@x\r\n"}, {C, "Subject: s\r\n"}};
}

// The composed text of the ASCII body "Hi", then the end of data.
inline std::vector<Step> PlainBodyAndEnd(const std::string& reply = "250 queued\r\n") {
  return {{C, "MIME-Version: 1.0\r\n"}, {C, kAgent}, {C, "Content-Type: text/plain\r\n"}, {C, "\r\n"},
          {C, "Hi\r\n"}, {C, ".\r\n"}, {S, reply}, ExpectClose()};
}

struct Outcome {
  int result;
  std::string error;
  std::string received;
  std::vector<std::string> failures;
  int connections;
};

// Sends one message through the send request to a server playing script
// (target helo + the server's address + rest).
inline Outcome RunSend(const std::vector<Step>& script, Delivery delivery, const std::string& to,
                       const std::string& from, const char* subject = "s", const char* body = "Hi",
                       const char* attachments = nullptr, const std::string& helo = "me/",
                       const std::string& rest = ":20") {
  ScriptedServer server(script, Options{delivery});
  const std::string target = helo + server.host() + ":" + std::to_string(server.port()) + rest;
  char error[kSendErrorSize] = "";
  Outcome outcome;
  {
    VSocket socket;
    outcome.result = RunSendRequest(target.c_str(), to.c_str(), from.c_str(), subject, body, attachments, error,
                                    &socket);
  }
  if (server.Connections() > 0) server.WaitFinished();
  outcome.error = error;
  outcome.received = server.Received();
  outcome.failures = server.Failures();
  outcome.connections = server.Connections();
  return outcome;
}

#define EXPECT_FOLLOWED(outcome) EXPECT_THAT((outcome).failures, ::testing::IsEmpty()) << (outcome).received

}  // namespace smtp_script
