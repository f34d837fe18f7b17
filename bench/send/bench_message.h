// The small message the send benchmarks send, as the library's texts and as
// the peers' finished message, and libcurl's reader over it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "send/send_entry.h"
#include "send/send_request.h"
#include "support/test_support.h"

namespace bench_message {

const char kFrom[] = "from@bench.local";
const char kTo[] = "rcpt@bench.local";
const char kSubject[] = "bench";
const char kBody[] = "hello from the benchmark\r\n";
// What the peers send: about the header lines the library writes itself.
const char kMessage[] =
    "Date: Tue, 22 Dec 2026 18:00:00 +0000\r\n"
    "From: from@bench.local\r\n"
    "To: rcpt@bench.local\r\n"
    "Subject: bench\r\n"
    "Message-ID: <bench@bench.local>\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: text/plain; charset=ISO-2022-JP\r\n"
    "\r\n"
    "hello from the benchmark\r\n";

inline double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The rest of kMessage for libcurl's read function.
struct Payload {
  const char* text;
  size_t left;
};

inline size_t ReadPayload(char* out, size_t size, size_t n, void* context) {
  Payload* p = static_cast<Payload*>(context);
  size_t take = size * n < p->left ? size * n : p->left;
  std::memcpy(out, p->text, take);
  p->text += take;
  p->left -= take;
  return take;
}

// The TO field of recipients addresses: kTo, then rcpt2@bench.local ...
inline std::string Recipients(int recipients) {
  std::string to = kTo;
  for (int i = 2; i <= recipients; ++i) to += "\trcpt" + std::to_string(i) + "@bench.local";
  return to;
}

// VSendMail2 of count messages to the recipients (the control file, one
// TO field a line, written to controlFile); the count sent.
inline int SendBatch(const std::string& server, long count, const std::string& controlFile, int recipients = 1) {
  std::string lines;
  const std::string to = Recipients(recipients);
  for (long i = 0; i < count; ++i) lines += to + "\r\n";
  testing_support::WriteWholeFile(controlFile, lines);
  char error[kSendErrorSize] = {0};
  BatchSendRecord record = {};
  record.from = const_cast<char*>(kFrom);
  record.subject = const_cast<char*>(kSubject);
  record.body = const_cast<char*>(kBody);
  record.error = error;
  record.controlFile = const_cast<char*>(controlFile.c_str());
  int sent = VSendMail2(server.c_str(), &record);
  if (sent != count) std::fprintf(stderr, "VSendMail2 sent %d of %ld: %s\n", sent, count, error);
  return sent;
}

// count VSendMail calls, a connection each, until one fails.
inline void SendSingles(const std::string& server, long count) {
  for (long i = 0; i < count; ++i) {
    char error[kSendErrorSize] = {0};
    if (VSendMail(server.c_str(), kTo, kFrom, kSubject, kBody, nullptr, error) != 1) {
      std::fprintf(stderr, "VSendMail failed: %s\n", error);
      break;
    }
  }
}

}  // namespace bench_message
