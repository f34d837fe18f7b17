// Saving mail from a local Dovecot over IMAP: 2,000 messages of 20 KiB (the
// library's SAVE 1-N through VIMAPEach, one login, as vexor imap saves) and one
// 64 MiB message, beside libcurl's IMAP (one reused handle, a UID fetch a
// message) and Python's imaplib (one connection, a UID FETCH BODY.PEEK[] a
// message) saving the same messages to files. Each run is a child process
// of its own (bench/child_run.h), so its peak memory is its own; after a
// warming pass, the best of three rounds counts. Prints times, throughput,
// peak memory and the ratios to both peers. Then the many messages again
// through a relay that holds each direction's bytes (bench/delay_relay.h),
// as over a network, one round each.
//   imap_bench [MESSAGES [BIG_MIB [DELAY_MS]]]     defaults 2000, 64 and 10
#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "child_run.h"
#include "curl_fetch.h"
#include "delay_relay.h"
#include "dovecot_server.h"
#include "foundation/com_values.h"
#include "net/library.h"
#include "receive/imap_entry.h"
#include "receive/receive_report.h"

namespace {

using bench_child::Measure;
using bench_dovecot::FillMaildir;
using bench_dovecot::Shell;

struct Server : bench_dovecot::Server {
  std::string port;
  bool Start(const std::string& base, const std::string& name, const std::string& maildir) {
    if (!bench_dovecot::Server::Start(VEXOR_DOVECOT_SCRIPT, base, name, maildir, "VEXOR_DOVECOT_IMAP=1")) return false;
    port = Port("imap-port");
    return true;
  }
};

template <typename Work>
double Timed(Work work) {
  const auto start = std::chrono::steady_clock::now();
  return work() ? bench_child::Seconds(start) : -1;
}

int CountItem(const char*, void* context) {
  ++*static_cast<long*>(context);
  return 0;
}

// The library: SAVE 1-count in one login, each saved file handed to a
// function.
bool VexorSave(const Server& s, long count, const std::string& folder) {
  const std::string target = "127.0.0.1:" + s.port + ":60";
  std::string user = s.user, password = s.password;
  std::string command = "SAVE 1-" + std::to_string(count);
  long items = 0;
  char error[kPop3ErrorSize] = {0};
  const int saved = VIMAPEach(target.c_str(), &user[0], &password[0], nullptr, &command[0], folder.c_str(),
                              CountItem, &items, error);
  if (saved != count || items != count) {
    std::fprintf(stderr, "vexor: %s gave %d: %s\n", command.c_str(), saved, error);
    return false;
  }
  return true;
}

// libcurl: each message by UID into a file, one handle for all.
bool CurlSave(const Server& s, long count, const std::string& folder) {
  return bench_curl::FetchEach("imap://127.0.0.1:" + s.port + "/INBOX/;UID=", s.user, s.password, "", 1, count, folder);
}

bool PythonSave(const Server& s, long count, const std::string& folder) {
  return Shell("python3 '" + std::string(VEXOR_IMAPLIB_PEER) + "' 127.0.0.1 " + s.port + " '" + s.user + "' '" +
               s.password + "' '" + folder + "' " + std::to_string(count));
}

struct Row {
  const char* name;
  Measure m;
};

void Report(const char* title, double mib, const Row (&rows)[3]) {
  std::printf("%s\n", title);
  for (const Row& r : rows) {
    if (r.m.seconds <= 0) {
      std::printf("  %-8s failed\n", r.name);
      continue;
    }
    std::printf("  %-8s %8.3f s %9.1f MiB/s   peak memory %7.1f MiB\n", r.name, r.m.seconds, mib / r.m.seconds,
                r.m.peakKiB / 1024.0);
  }
  for (int i = 1; i < 3; ++i) {
    if (rows[0].m.seconds > 0 && rows[i].m.seconds > 0) {
      std::printf("  throughput vexor/%s %.2f, peak memory vexor/%s %.2f\n", rows[i].name,
                  rows[i].m.seconds / rows[0].m.seconds, rows[i].name,
                  static_cast<double>(rows[0].m.peakKiB) / static_cast<double>(rows[i].m.peakKiB));
    }
  }
}

bool AllRan(const Row (&rows)[3]) {
  for (const Row& r : rows) {
    if (r.m.seconds <= 0) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const long messages = argc > 1 ? std::atol(argv[1]) : 2000;
  const long bigMib = argc > 2 ? std::atol(argv[2]) : 64;
  const int delayMs = argc > 3 ? std::atoi(argv[3]) : 10;
  char base[] = "/tmp/vexor-imap-bench.XXXXXX";
  if (::mkdtemp(base) == nullptr) return 1;
  Shell(std::string("chmod 755 ") + base);
  const std::string work = base;
  FillMaildir(work + "/many", messages, 20 * 1024);
  FillMaildir(work + "/big", 1, bigMib * 1024 * 1024);
  Server many, big;
  int status = 1;
  if (many.Start(work, "many-server", work + "/many") && big.Start(work, "big-server", work + "/big")) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // Linked in whole, the program starts the socket engine as a library load would.
    net::LibraryAttach(nullptr);
    const std::string out = work + "/out";
    Shell("mkdir -p " + out + " && chmod 777 " + out);
    // A whole pass first, so the server has indexed and cached the mail.
    bench_child::InChild(1, [&] { return Timed([&] { return CurlSave(many, messages, out) && CurlSave(big, 1, out); }); });
    const std::string clear = "rm -f " + out + "/*";
    Row manyRows[3] = {{"vexor", {}}, {"libcurl", {}}, {"imaplib", {}}};
    Row bigRows[3] = {{"vexor", {}}, {"libcurl", {}}, {"imaplib", {}}};
    // Three rounds in each child, the folder emptied before each.
    manyRows[0].m = bench_child::InChild(3, [&] { Shell(clear); return Timed([&] { return VexorSave(many, messages, out); }); });
    manyRows[1].m = bench_child::InChild(3, [&] { Shell(clear); return Timed([&] { return CurlSave(many, messages, out); }); });
    manyRows[2].m = bench_child::InChild(3, [&] { Shell(clear); return Timed([&] { return PythonSave(many, messages, out); }); });
    bigRows[0].m = bench_child::InChild(3, [&] { Shell(clear); return Timed([&] { return VexorSave(big, 1, out); }); });
    bigRows[1].m = bench_child::InChild(3, [&] { Shell(clear); return Timed([&] { return CurlSave(big, 1, out); }); });
    bigRows[2].m = bench_child::InChild(3, [&] { Shell(clear); return Timed([&] { return PythonSave(big, 1, out); }); });
    char title[128];
    std::snprintf(title, sizeof title, "%ld messages of 20 KiB over IMAP from a local Dovecot", messages);
    Report(title, messages * 20.0 / 1024.0, manyRows);
    std::snprintf(title, sizeof title, "one message of %ld MiB over IMAP", bigMib);
    Report(title, static_cast<double>(bigMib), bigRows);
    status = AllRan(manyRows) && AllRan(bigRows) ? 0 : 1;

    DelayRelay relay(std::atoi(many.port.c_str()), delayMs);
    Server delayed = many;
    delayed.port = std::to_string(relay.port());
    Row delayedRows[3] = {{"vexor", {}}, {"libcurl", {}}, {"imaplib", {}}};
    if (relay.ok()) {
      delayedRows[0].m = bench_child::InChild(1, [&] { Shell(clear); return Timed([&] { return VexorSave(delayed, messages, out); }); });
      delayedRows[1].m = bench_child::InChild(1, [&] { Shell(clear); return Timed([&] { return CurlSave(delayed, messages, out); }); });
      delayedRows[2].m = bench_child::InChild(1, [&] { Shell(clear); return Timed([&] { return PythonSave(delayed, messages, out); }); });
    }
    std::snprintf(title, sizeof title, "the %ld messages through a relay holding each direction %d ms", messages, delayMs);
    Report(title, messages * 20.0 / 1024.0, delayedRows);
    if (!AllRan(delayedRows)) status = 1;
    net::LibraryDetach();
    curl_global_cleanup();
  }
  many.Stop();
  big.Stop();
  Shell("rm -rf '" + work + "'");
  return status;
}
