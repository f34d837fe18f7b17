// Messages per second sending small messages to a loopback sink: the
// library's batch send (VSendMail2, one connection) and single sends
// (VSendMail, a connection each), beside libcurl with one handle reused and
// Python's smtplib, in the same run against the same sink.
//   send_bench [BATCH [SINGLES]]     defaults 2000 and 200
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

#include "curl_sender.h"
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
void Smtplib(SmtpSink& sink, long batch, long singles, const std::string& folder, Row* batchRow, Row* singleRow) {
  *batchRow = {"smtplib", batch, -1, 0};
  *singleRow = {"smtplib", singles, -1, 0};
  char python[1024];
  // From here each early return leaves both rows at the -1 seconds set above, which Print shows as
  // not run.
  if (!platform::FindOnSearchPath("python3", python, sizeof python)) return;
  std::string message = folder + "message.txt", result = folder + "smtplib.txt";
  WriteWholeFile(message, kMessage);
  std::string port = std::to_string(sink.port()), b = std::to_string(batch), s = std::to_string(singles);
  // The pointers borrow from the strings above, which must stay unchanged until RunProgram
  // returns. The list ends with a null pointer.
  const char* args[] = {VEXOR_BENCH_PYTHON_PEER, port.c_str(), b.c_str(), s.c_str(), message.c_str(), result.c_str(),
                        nullptr};
  long before = sink.messages();
  if (platform::RunProgram(python, args, true) != 0) return;
  double bs = -1, ss = -1;
  // The script's result file must hold two numbers, the batch's seconds and then the singles'
  // seconds. With fewer, neither row is filled.
  if (std::sscanf(ReadWholeFile(result).c_str(), "%lf %lf", &bs, &ss) != 2) return;
  // The count covers both of the script's runs, so it is split: the batch is credited first, up to
  // its full size, and the singles get the rest. With 2000 and 200 asked for and 2150 counted, the
  // rows say 2000 and 150, and Print flags the second.
  long delivered = sink.messages() - before;
  *batchRow = {"smtplib", batch, bs, delivered >= batch ? batch : delivered};
  *singleRow = {"smtplib", singles, ss, delivered - batch};
}

}  // namespace

int main(int argc, char** argv) {
  long batch = argc > 1 ? std::atol(argv[1]) : 2000;
  long singles = argc > 2 ? std::atol(argv[2]) : 200;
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
  // The port is known only once the sink listens, so the server's address and the control file's
  // name are built after the ok() test.
  std::string server = "127.0.0.1:" + std::to_string(sink.port());
  std::string controlFile = folder + "vexor-send-bench-" + std::to_string(sink.port()) + ".txt";

  // Room for the library, libcurl when it is built in, and smtplib. Both tables share one index,
  // so it moves on only after a peer has filled its row in each.
  Row batchRows[3], singleRows[3];
  int rows = 0;
  batchRows[rows] = VexorBatch(sink, server, batch, controlFile);
  singleRows[rows++] = VexorSingles(sink, server, singles);
  platform::RemoveFile(controlFile.c_str());
#if VEXOR_BENCH_CURL
  // libcurl's global setup has to come before the first curl_easy_init, which Curl calls, and its
  // cleanup after the last use of a handle.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  batchRows[rows] = Curl(sink, batch, true);
  singleRows[rows++] = Curl(sink, singles, false);
  curl_global_cleanup();
#endif
  Smtplib(sink, batch, singles, folder, &batchRows[rows], &singleRows[rows]);
  // Counted even when smtplib did not run, so that its line still appears in both tables.
  ++rows;

  std::printf("send benchmark (%s), loopback sink; vexor/peer > 1 means vexor is faster\n",
              platform::kPathSeparator == '\\' ? "Windows build" : "native build");
  Print("one connection, VSendMail2 batch (libcurl: one handle reused):", batchRows, rows);
  Print("a connection per message, VSendMail (libcurl: one handle, no reuse):", singleRows, rows);
  net::LibraryDetach();
  return 0;
}
