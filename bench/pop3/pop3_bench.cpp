// Saving mail from a local Dovecot: 2,000 messages of 20 KiB (the library's
// SAVE in ranges of at most 255, a connection each) and one 64 MiB message,
// in the clear and over TLS (a test CA made by tests/tls/make-certs.sh,
// which VEXOR_CA_FILE and libcurl's CA file name), beside libcurl's POP3
// RETR of the same messages to files with one reused handle. Each run is a child process of its own, so its peak memory is its
// own; after a warming pass, the best of three rounds counts. Prints
// times, throughput, peak memory and the ratios.
//   pop3_bench [MESSAGES [BIG_MIB]]     defaults 2000 and 64
#include <curl/curl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "bench/curl_fetch.h"
#include "bench/dovecot_server.h"
#include "bench/pop3/vexor_save.h"
#include "net/library.h"

namespace {

using bench_dovecot::FillMaildir;
using bench_dovecot::Shell;

struct Server : bench_dovecot::Server {
  std::string port;
  std::string target, url, caFile;  // how the library and libcurl reach it
  // With certificate (a make-certs.sh PATH) it is reached over TLS.
  bool Start(const std::string& base, const std::string& name, const std::string& maildir,
             const std::string& certificate = "") {
    const std::string tls = certificate.empty() ? "" : "VEXOR_DOVECOT_CERT='" + certificate + "'";
    if (!bench_dovecot::Server::Start(VEXOR_DOVECOT_SCRIPT, base, name, maildir, tls)) return false;
    port = Port("port");
    target = "127.0.0.1:" + port + ":60";
    url = "pop3://127.0.0.1:" + port + "/";
    if (!certificate.empty()) {
      const std::string tlsPort = Port("tls-port");
      target = "localhost:" + tlsPort + ":60:tls";
      url = "pop3s://localhost:" + tlsPort + "/";
    }
    return true;
  }
};

struct Measured {
  double seconds = -1;
  long peakKb = 0;
};

// Runs work in a child process: its time and its peak resident memory.
Measured InChild(const std::function<bool()>& work) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipeFds[0]);
    auto start = std::chrono::steady_clock::now();
    bool ok = work();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (::write(pipeFds[1], &seconds, sizeof seconds) != sizeof seconds) ok = false;
    ::_exit(ok ? 0 : 1);
  }
  ::close(pipeFds[1]);
  Measured m;
  double seconds = -1;
  if (::read(pipeFds[0], &seconds, sizeof seconds) != sizeof seconds) seconds = -1;
  ::close(pipeFds[0]);
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) m.seconds = seconds;
  m.peakKb = usage.ru_maxrss;
  return m;
}

// The library: SAVE first-last, at most 255 a connection.
bool VexorSave(const Server& s, long first, long last, const std::string& folder) {
  return ::VexorSave(s.target, s.user, s.password, first, last, folder);
}

// The Windows build's library side (pop3_save_run.exe) under Wine against
// the same server: one round, timed inside the program, so Wine's start
// does not count; its seconds, or -1.
// The path of a file here as the Windows build under Wine names it.
std::string WinePath(const std::string& path) {
  std::string named = "Z:" + path;
  for (char& c : named) {
    if (c == '/') c = '\\';
  }
  return named;
}

double WineSave(const std::string& program, const Server& s, long first, long last, const std::string& folder) {
  const std::string winFolder = WinePath(folder);
  const char* ca = std::getenv("VEXOR_CA_FILE");
  const std::string command = "VEXOR_CA_FILE='" + WinePath(ca != nullptr ? ca : "") + "' '" +
                              std::string(VEXOR_SOURCE_DIR) + "/cmake/wine-run.sh' '" + program + "' '" +
                              s.target + "' '" + s.user + "' '" + s.password + "' " + std::to_string(first) + " " +
                              std::to_string(last) + " '" + winFolder + "' 2>/dev/null";
  FILE* out = ::popen(command.c_str(), "r");
  if (out == nullptr) return -1;
  double seconds = -1;
  if (std::fscanf(out, "%lf", &seconds) != 1) seconds = -1;
  return ::pclose(out) == 0 ? seconds : -1;
}

// libcurl: RETR of each message into a file, one handle for all.
bool CurlSave(const Server& s, long first, long last, const std::string& folder) {
  return bench_curl::FetchEach(s.url, s.user, s.password, s.caFile, first, last, folder);
}

// wine: the Windows build's figures under Wine (time only), or null when
// it did not run.
void Report(const char* title, double mib, const Measured& vexor, const Measured& curl, const Measured* wine) {
  std::printf("%s\n", title);
  const Measured* rows[] = {&vexor, &curl};
  const char* names[] = {"vexor", "libcurl"};
  for (int i = 0; i < 2; ++i) {
    if (rows[i]->seconds <= 0) {
      std::printf("  %-8s failed\n", names[i]);
      continue;
    }
    std::printf("  %-8s %8.3f s %9.1f MiB/s   peak memory %7.1f MiB\n", names[i], rows[i]->seconds,
                mib / rows[i]->seconds, rows[i]->peakKb / 1024.0);
  }
  if (vexor.seconds > 0 && curl.seconds > 0) {
    std::printf("  throughput vexor/libcurl %.2f, peak memory vexor/libcurl %.2f\n", curl.seconds / vexor.seconds,
                static_cast<double>(vexor.peakKb) / static_cast<double>(curl.peakKb));
  }
  if (wine == nullptr) return;
  if (wine->seconds <= 0) {
    std::printf("  vexor on Windows (Wine) failed\n");
    return;
  }
  std::printf("  vexor on Windows (Wine) %8.3f s %9.1f MiB/s", wine->seconds, mib / wine->seconds);
  if (curl.seconds > 0) std::printf(", throughput /libcurl %.2f", curl.seconds / wine->seconds);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  const long messages = argc > 1 ? std::atol(argv[1]) : 2000;
  const long bigMib = argc > 2 ? std::atol(argv[2]) : 64;
  char base[] = "/tmp/vexor-pop3-bench.XXXXXX";
  if (::mkdtemp(base) == nullptr) return 1;
  Shell(std::string("chmod 755 ") + base);
  const std::string work = base;
  FillMaildir(work + "/many", messages, 20 * 1024);
  FillMaildir(work + "/big", 1, bigMib * 1024 * 1024);
  Shell(std::string("bash '") + VEXOR_SOURCE_DIR + "/tests/tls/make-certs.sh' '" + work + "/certs'");
  const std::string caFile = work + "/certs/ca.pem";
  setenv("VEXOR_CA_FILE", caFile.c_str(), 1);
  Server many, big, secured;
  int status = 1;
  if (many.Start(work, "many-server", work + "/many") && big.Start(work, "big-server", work + "/big") &&
      secured.Start(work, "tls-server", work + "/big", work + "/certs/good")) {
    secured.caFile = caFile;
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // Linked in whole, the program starts the socket engine as a library load would.
    net::LibraryAttach(nullptr);
    for (const char* folder : {"/warm", "/vexor-many", "/curl-many", "/vexor-big", "/curl-big", "/vexor-tls", "/curl-tls"}) {
      Shell("mkdir -p " + work + folder + " && chmod 777 " + work + folder);
    }
    // A whole pass first, so the server has indexed and cached the mail
    // before either peer is timed; then the best of three rounds each.
    InChild([&] {
      return CurlSave(many, 1, messages, work + "/warm") && CurlSave(big, 1, 1, work + "/warm") &&
             CurlSave(secured, 1, 1, work + "/warm");
    });
    Measured vexorMany, curlMany, vexorBig, curlBig, vexorTls, curlTls, wineMany, wineBig, wineTls;
    // The Windows build's side, when it is built (or VEXOR_POP3_WINDOWS_RUN
    // names it) and Wine is there.
    const char* named = std::getenv("VEXOR_POP3_WINDOWS_RUN");
    const std::string wineProgram = named != nullptr ? named : VEXOR_WINDOWS_RUN;
    const bool wine = ::access(wineProgram.c_str(), R_OK) == 0 && Shell("command -v wine >/dev/null 2>&1");
    if (wine) {
      for (const char* folder : {"/wine-many", "/wine-big", "/wine-tls"}) {
        Shell("mkdir -p " + work + folder + " && chmod 777 " + work + folder);
      }
    }
    auto best = [](Measured* kept, const Measured& m) {
      if (m.seconds <= 0) return;
      if (kept->seconds <= 0 || m.seconds < kept->seconds) kept->seconds = m.seconds;
      kept->peakKb = std::max(kept->peakKb, m.peakKb);
    };
    for (int round = 0; round < 3; ++round) {
      Shell("rm -f " + work + "/vexor-many/* " + work + "/curl-many/* " + work + "/vexor-big/* " + work + "/curl-big/* " +
            work + "/vexor-tls/* " + work + "/curl-tls/*");
      best(&vexorMany, InChild([&] { return VexorSave(many, 1, messages, work + "/vexor-many"); }));
      best(&curlMany, InChild([&] { return CurlSave(many, 1, messages, work + "/curl-many"); }));
      best(&vexorBig, InChild([&] { return VexorSave(big, 1, 1, work + "/vexor-big"); }));
      best(&curlBig, InChild([&] { return CurlSave(big, 1, 1, work + "/curl-big"); }));
      best(&vexorTls, InChild([&] { return VexorSave(secured, 1, 1, work + "/vexor-tls"); }));
      best(&curlTls, InChild([&] { return CurlSave(secured, 1, 1, work + "/curl-tls"); }));
      if (wine) {
        Shell("rm -f " + work + "/wine-many/* " + work + "/wine-big/* " + work + "/wine-tls/*");
        best(&wineMany, Measured{WineSave(wineProgram, many, 1, messages, work + "/wine-many"), 0});
        best(&wineBig, Measured{WineSave(wineProgram, big, 1, 1, work + "/wine-big"), 0});
        best(&wineTls, Measured{WineSave(wineProgram, secured, 1, 1, work + "/wine-tls"), 0});
      }
    }
    char title[128];
    std::snprintf(title, sizeof title, "%ld messages of 20 KiB from a local Dovecot", messages);
    Report(title, messages * 20.0 / 1024.0, vexorMany, curlMany, wine ? &wineMany : nullptr);
    std::snprintf(title, sizeof title, "one message of %ld MiB", bigMib);
    Report(title, static_cast<double>(bigMib), vexorBig, curlBig, wine ? &wineBig : nullptr);
    std::snprintf(title, sizeof title, "one message of %ld MiB over TLS from the first byte (OpenSSL)", bigMib);
    Report(title, static_cast<double>(bigMib), vexorTls, curlTls, wine ? &wineTls : nullptr);
    if (!wine) std::printf("(the Windows build's side under Wine: %s not built)\n", wineProgram.c_str());
    status = vexorMany.seconds > 0 && curlMany.seconds > 0 && vexorBig.seconds > 0 && curlBig.seconds > 0 &&
                     vexorTls.seconds > 0 && curlTls.seconds > 0
                 ? 0
                 : 1;
    net::LibraryDetach();
    curl_global_cleanup();
  }
  many.Stop();
  big.Stop();
  secured.Stop();
  Shell("rm -rf '" + work + "'");
  return status;
}
