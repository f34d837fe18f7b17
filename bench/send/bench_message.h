// The small message the send benchmarks send, as the library's texts and as
// the peers' finished message, and libcurl's reader over it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstring>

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

}  // namespace bench_message
