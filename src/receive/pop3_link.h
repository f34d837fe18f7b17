// What the POP3 command handlers share: the connected socket beside the
// receive report, with the reply conventions (a reply is accepted when it
// begins with '+').
#pragma once

#include <string>
#include <vector>

#include "receive/receive_report.h"

class VSocket;

// Replies are read into buffers of these sizes.
constexpr int kStatusReplyArea = 4096;
constexpr int kLineReplyArea = 8192;

struct Pop3Link : ReceiveReport {
  Pop3Link(VSocket* s, char* errorBuffer) : socket(s) { error = errorBuffer; }

  VSocket* socket;
  // Whether the server takes commands ahead of their answers: -1 not asked
  // yet (ServerPipelines asks).
  int pipelining = -1;

  // Sends text followed by CR LF; the text from secretFrom on (a password,
  // an APOP digest, an AUTH answer) is traced as a placeholder.
  void Send(const std::string& text, size_t secretFrom = std::string::npos);
  // Reads one reply line into reply (size bytes); false when the read failed
  // (the reply is then empty).
  bool Read(char* reply, int size);
  // Sends text and reads the reply; true when it begins with '+'.
  bool Ask(const std::string& text, char* reply, int size, size_t secretFrom = std::string::npos);
};

// CAPA (RFC 2449): the capability lines into *lines; false when it was
// refused or unreadable. A listing that does not end within a bound closes
// the connection (what follows would be read as later replies).
bool AskCapabilities(Pop3Link& link, std::vector<std::string>* lines);

// The message count (and, asked for, the size) of an accepted STAT reply
// "+OK count size"; false when the reply is refused or a number is missing,
// negative or beyond 32 bits (the size: beyond 63).
bool ParseStatReply(const char* reply, int32_t* count, int64_t* size = nullptr);
