// SMTP over STARTTLS to a loopback TLS sink: the library's batch send
// (VSendMail2, one connection) and single sends (VSendMail, a connection
// and a handshake each) beside libcurl against the same sink in the same
// run, with the same plain sends for the handshake's share. The server's
// certificate comes from a test CA made by tests/tls/make-certs.sh, which
// VEXOR_CA_FILE and libcurl's CA file both name.
//   tls_bench [BATCH [SINGLES]]     defaults 2000 and 200
#include <curl/curl.h>

#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "net/library.h"
#include "platform/platform.h"
#include "send/send_entry.h"
#include "send/send_request.h"
#include "support/test_support.h"
#include "bench_message.h"
#include "curl_sender.h"
#include "tls_sink.h"

namespace {

using testing_support::TempDir;
using testing_support::WriteWholeFile;

using namespace bench_message;

struct Timing {
  long messages = 0;
  double seconds = -1;
  long delivered = 0;
  double rate() const { return seconds > 0 ? messages / seconds : 0; }
};

Timing VexorBatch(TlsSmtpSink& sink, const std::string& server, long count, const std::string& controlFile) {
  long before = sink.messages();
  auto start = std::chrono::steady_clock::now();
  SendBatch(server, count, controlFile);
  return {count, Seconds(start), sink.messages() - before};
}

Timing VexorSingles(TlsSmtpSink& sink, const std::string& server, long count) {
  long before = sink.messages();
  auto start = std::chrono::steady_clock::now();
  SendSingles(server, count);
  return {count, Seconds(start), sink.messages() - before};
}


// libcurl with one handle; reuse keeps its connection, tls asks STARTTLS
// (required), sessions lets it resume TLS sessions across connections.
Timing Curl(TlsSmtpSink& sink, long count, bool reuse, bool tls, bool sessions, const std::string& caFile) {
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_USE_SSL, tls ? static_cast<long>(CURLUSESSL_ALL) : static_cast<long>(CURLUSESSL_NONE));
  curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
  curl_easy_setopt(curl, CURLOPT_SSL_SESSIONID_CACHE, sessions ? 1L : 0L);
  long before = sink.messages();
  double seconds = SendThroughCurl(curl, sink.port(), count, reuse);
  return {count, seconds, sink.messages() - before};
}

void Line(const char* peer, const Timing& t, const Timing& base) {
  std::printf("  %-26s %6ld messages %8.3f s %9.0f msg/s   vexor/%s %5.2f%s\n", peer, t.messages, t.seconds, t.rate(),
              peer, t.rate() > 0 ? base.rate() / t.rate() : 0.0,
              t.delivered == t.messages ? "" : "   (sink counted a different number!)");
}

// Milliseconds a connection spends on TLS: the secured singles' time per
// message less the plain singles'.
double HandshakeMs(const Timing& secured, const Timing& plain) {
  return 1000.0 * (secured.seconds / secured.messages - plain.seconds / plain.messages);
}

}  // namespace

int main(int argc, char** argv) {
  long batch = argc > 1 ? std::atol(argv[1]) : 2000;
  long singles = argc > 2 ? std::atol(argv[2]) : 200;
  // The sink's OpenSSL writes to a socket the client may have closed.
  std::signal(SIGPIPE, SIG_IGN);
  TempDir dir;
  const std::string certs = dir.path() + "certs";
  const std::string make = "bash '" VEXOR_SOURCE_DIR "/tests/tls/make-certs.sh' '" + certs + "'";
  if (std::system(make.c_str()) != 0) {
    std::fprintf(stderr, "cannot make the test certificates\n");
    return 1;
  }
  const std::string caFile = certs + "/ca.pem";
  platform::SetEnvironment("VEXOR_CA_FILE", caFile.c_str());
  net::LibraryAttach(nullptr);
  curl_global_init(CURL_GLOBAL_DEFAULT);
  TlsSmtpSink sink(certs + "/good.pem", certs + "/good.key");
  if (!sink.ok()) {
    std::fprintf(stderr, "cannot start the TLS sink\n");
    return 1;
  }
  const std::string plain = "bench/127.0.0.1:" + std::to_string(sink.port()) + ":30";
  const std::string secured = plain + ":starttls";
  const std::string controlFile = dir.path() + "control.txt";

  Timing vBatch = VexorBatch(sink, secured, batch, controlFile);
  Timing cBatch = Curl(sink, batch, true, true, true, caFile);
  Timing vSingles = VexorSingles(sink, secured, singles);
  Timing cSingles = Curl(sink, singles, false, true, false, caFile);
  Timing cResumed = Curl(sink, singles, false, true, true, caFile);
  Timing vPlain = VexorSingles(sink, plain, singles);
  Timing cPlain = Curl(sink, singles, false, false, false, caFile);

  std::printf("TLS send benchmark (native build, OpenSSL), loopback STARTTLS sink; vexor/peer > 1 means vexor is faster\n");
  std::printf("one STARTTLS connection, VSendMail2 batch (libcurl: one handle reused):\n");
  Line("vexor", vBatch, vBatch);
  Line("libcurl", cBatch, vBatch);
  std::printf("a connection and a handshake per message, VSendMail (libcurl: no reuse):\n");
  Line("vexor", vSingles, vSingles);
  Line("libcurl", cSingles, vSingles);
  Line("libcurl-resuming-sessions", cResumed, vSingles);
  std::printf("the same without TLS, for the handshake's share:\n");
  Line("vexor", vPlain, vPlain);
  Line("libcurl", cPlain, vPlain);
  double vMs = HandshakeMs(vSingles, vPlain), cMs = HandshakeMs(cSingles, cPlain);
  std::printf("TLS cost per connection: vexor %.2f ms, libcurl %.2f ms, vexor/libcurl %.2f\n", vMs, cMs,
              cMs > 0 ? vMs / cMs : 0.0);
  curl_global_cleanup();
  net::LibraryDetach();
  return 0;
}
