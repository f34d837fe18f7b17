// Messages per second sending small messages to a loopback sink: the
// library's batch send (VSendMail2, one connection) and single sends
// (VSendMail, a connection each), beside libcurl with one handle reused and
// Python's smtplib, in the same run against the same sink. Natively also a
// batch of messages to three recipients each, straight to the sink and
// through a relay holding each direction's bytes (a network's round trips),
// each peer in a child process of its own for its peak memory.
//   send_bench [BATCH [SINGLES [ENVELOPES [DELAY_MS]]]]   defaults 2000, 200, 200 and 10
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "net/library.h"
#include "platform/platform.h"
#include "platform/search_path.h"
#include "send/send_entry.h"
#include "send/send_request.h"
#include "bench_message.h"
#include "smtp_sink.h"
#include "support/test_support.h"

#if VEXOR_BENCH_CURL
#include <curl/curl.h>

#include "child_run.h"
#include "curl_sender.h"
#include "delay_relay.h"
#endif

namespace {

using testing_support::ReadWholeFile;
using testing_support::WriteWholeFile;

using namespace bench_message;

// One line of a results table. A negative seconds marks a peer that did not run, and delivered is
// the growth of the sink's own count, which Print holds against messages.
struct Row {
  const char* peer;
  long messages;
  double seconds;
  long delivered;
};

void Print(const char* title, const Row* rows, int count) {
  std::printf("%s\n", title);
  // The first row sets the base, so the library's own row has to stay at index 0. The last column
  // is base over rate: 2000 messages in 0.5 s give a base of 4000 msg/s, and a peer at 2000 msg/s
  // then shows 2.00.
  double base = rows[0].seconds > 0 ? rows[0].messages / rows[0].seconds : 0;
  for (int i = 0; i < count; ++i) {
    const Row& r = rows[i];
    if (r.seconds < 0) {
      std::printf("  %-10s not run\n", r.peer);
      continue;
    }
    double rate = r.seconds > 0 ? r.messages / r.seconds : 0;
    std::printf("  %-10s %6ld messages %8.3f s %9.0f msg/s   vexor/%s %5.2f%s\n", r.peer, r.messages, r.seconds,
                rate, r.peer, rate > 0 ? base / rate : 0.0,
                r.delivered == r.messages ? "" : "   (sink counted a different number!)");
  }
}

Row VexorBatch(SmtpSink& sink, const std::string& server, long count, const std::string& controlFile) {
  // The sink counts over its whole life, so a run's deliveries are the difference between the
  // counts before and after it.
  long before = sink.messages();
  auto start = std::chrono::steady_clock::now();
  SendBatch(server, count, controlFile);
  double seconds = Seconds(start);
  return {"vexor", count, seconds, sink.messages() - before};
}

Row VexorSingles(SmtpSink& sink, const std::string& server, long count) {
  long before = sink.messages();
  auto start = std::chrono::steady_clock::now();
  SendSingles(server, count);
  // Braced initializers are evaluated left to right, so the clock is read before the sink's count.
  return {"vexor", count, Seconds(start), sink.messages() - before};
}

#if VEXOR_BENCH_CURL

Row Curl(SmtpSink& sink, long count, bool reuse) {
  long before = sink.messages();
  double seconds = SendThroughCurl(curl_easy_init(), sink.port(), count, reuse);
  return {"libcurl", count, seconds, sink.messages() - before};
}
#endif

// Python's smtplib in a process of its own; -1 seconds when there is none.
void Smtplib(SmtpSink& sink, long batch, long singles, const std::string& folder, Row* batchRow, Row* singleRow,
             int port = 0, int recipients = 1) {
  *batchRow = {"smtplib", batch, -1, 0};
  *singleRow = {"smtplib", singles, -1, 0};
  char python[1024];
  if (!platform::FindOnSearchPath("python3", python, sizeof python)) return;
  std::string message = folder + "message.txt", result = folder + "smtplib.txt";
  WriteWholeFile(message, kMessage);
  std::string to = std::to_string(port != 0 ? port : sink.port()), b = std::to_string(batch),
              s = std::to_string(singles), r = std::to_string(recipients);
  const char* args[] = {VEXOR_BENCH_PYTHON_PEER, to.c_str(), b.c_str(), s.c_str(), message.c_str(), result.c_str(),
                        r.c_str(), nullptr};
  long before = sink.messages();
  if (platform::RunProgram(python, args, true) != 0) return;
  double bs = -1, ss = -1;
  if (std::sscanf(ReadWholeFile(result).c_str(), "%lf %lf", &bs, &ss) != 2) return;
  long delivered = sink.messages() - before;
  *batchRow = {"smtplib", batch, bs, delivered >= batch ? batch : delivered};
  *singleRow = {"smtplib", singles, ss, delivered - batch};
}

#if VEXOR_BENCH_CURL

struct Measured {
  const char* peer;
  bench_child::Measure m;
  bool delivered;
};

// count messages of three recipients each over one connection to port (the
// sink, or the relay in front of it), by each peer in a child of its own.
void EnvelopeRows(SmtpSink& sink, int port, const char* title, long count, const std::string& folder) {
  constexpr int kRecipients = 3;
  constexpr int kRuns = 2;
  const std::string server = "127.0.0.1:" + std::to_string(port);
  const std::string controlFile = folder + "vexor-send-bench-3-" + std::to_string(port) + ".txt";
  auto run = [&](const char* peer, auto work) {
    const long before = sink.messages();
    Measured row = {peer, bench_child::InChild(kRuns, work), false};
    row.delivered = sink.messages() - before == count * kRuns;
    return row;
  };
  Measured rows[] = {
      run("vexor",
          [&] {
            auto start = std::chrono::steady_clock::now();
            return SendBatch(server, count, controlFile, kRecipients) == count ? Seconds(start) : -1.0;
          }),
      run("libcurl", [&] { return SendThroughCurl(curl_easy_init(), port, count, true, kRecipients); }),
      run("smtplib",
          [&] {
            Row batchRow, singleRow;
            Smtplib(sink, count, 0, folder, &batchRow, &singleRow, port, kRecipients);
            return batchRow.seconds;
          }),
  };
  platform::RemoveFile(controlFile.c_str());
  std::printf("%s\n", title);
  for (const Measured& r : rows) {
    if (r.m.seconds <= 0) {
      std::printf("  %-10s failed\n", r.peer);
      continue;
    }
    std::printf("  %-10s %6ld messages %8.3f s %9.0f msg/s   peak memory %6.1f MiB%s\n", r.peer, count, r.m.seconds,
                count / r.m.seconds, r.m.peakKiB / 1024.0, r.delivered ? "" : "   (sink counted a different number!)");
  }
  for (int i = 1; i < 3; ++i) {
    if (rows[0].m.seconds > 0 && rows[i].m.seconds > 0) {
      std::printf("  vexor/%s %.2f, peak memory vexor/%s %.2f\n", rows[i].peer, rows[i].m.seconds / rows[0].m.seconds,
                  rows[i].peer, static_cast<double>(rows[0].m.peakKiB) / static_cast<double>(rows[i].m.peakKiB));
    }
  }
}
#endif

}  // namespace

int main(int argc, char** argv) {
  long batch = argc > 1 ? std::atol(argv[1]) : 2000;
  long singles = argc > 2 ? std::atol(argv[2]) : 200;
  // Only the rows with libcurl (not built for Windows) take these.
  [[maybe_unused]] long envelopes = argc > 3 ? std::atol(argv[3]) : 200;
  [[maybe_unused]] int delayMs = argc > 4 ? std::atoi(argv[4]) : 10;
  // Linked in whole, the program starts the socket engine as a library load would.
  net::LibraryAttach(nullptr);
  SmtpSink sink;
  if (!sink.ok()) {
    std::fprintf(stderr, "cannot listen on loopback\n");
    return 1;
  }
  char temp[512];
  platform::TempFolder(temp, sizeof temp);
  std::string folder = temp;
  std::string server = "127.0.0.1:" + std::to_string(sink.port());
  std::string controlFile = folder + "vexor-send-bench-" + std::to_string(sink.port()) + ".txt";

  Row batchRows[3], singleRows[3];
  int rows = 0;
  batchRows[rows] = VexorBatch(sink, server, batch, controlFile);
  singleRows[rows++] = VexorSingles(sink, server, singles);
  platform::RemoveFile(controlFile.c_str());
#if VEXOR_BENCH_CURL
  curl_global_init(CURL_GLOBAL_DEFAULT);
  batchRows[rows] = Curl(sink, batch, true);
  singleRows[rows++] = Curl(sink, singles, false);
#endif
  Smtplib(sink, batch, singles, folder, &batchRows[rows], &singleRows[rows]);
  ++rows;

  std::printf("send benchmark (%s), loopback sink; vexor/peer > 1 means vexor is faster\n",
              platform::kPathSeparator == '\\' ? "Windows build" : "native build");
  Print("one connection, VSendMail2 batch (libcurl: one handle reused):", batchRows, rows);
  Print("a connection per message, VSendMail (libcurl: one handle, no reuse):", singleRows, rows);
#if VEXOR_BENCH_CURL
  char title[160];
  std::snprintf(title, sizeof title, "batch of %ld messages to 3 recipients, one connection, loopback:", envelopes);
  EnvelopeRows(sink, sink.port(), title, envelopes, folder);
  {
    DelayRelay relay(sink.port(), delayMs);
    std::snprintf(title, sizeof title, "the same through a relay holding each direction %d ms:", delayMs);
    if (relay.ok()) EnvelopeRows(sink, relay.port(), title, envelopes, folder);
  }
  curl_global_cleanup();
#endif
  net::LibraryDetach();
  return 0;
}
