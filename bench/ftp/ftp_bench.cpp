// FTP throughput: a download (RETR) and an upload (STOR) of one large file
// in passive mode through VSocket and, in the same run and taking turns,
// through libcurl, against the same loopback server (ftp_sink.h). Both
// write the download to a file and read the upload from one.
//   ftp_bench [MiB]       default 256; VEXOR_BENCH_ROUNDS rounds (default 3)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ftp_sink.h"
#include "net/library.h"
#include "net/vsocket.h"
#include "platform/platform.h"
#include "support/test_support.h"

#if VEXOR_BENCH_CURL
#include <curl/curl.h>
#endif

namespace {

// Taken from the steady clock, so a change of the system time during a run can't distort the
// result.
double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// One transfer through VSocket: its time in seconds, or -1 when it failed.
double VexorTransfer(int port, bool download, const std::string& local) {
  // The clock starts before the connect, so login, the mode command and the closing of the session
  // count along with the data. Each call opens a session of its own.
  auto begin = std::chrono::steady_clock::now();
  VSocket s;
  char host[] = "127.0.0.1", user[] = "bench", password[] = "bench", pasv[] = "PASV";
  if (s.Connect(host, port, 60) != 0 || s.FtpConnect(user, password) != 0) return -1;
  // The sink answers RETR and STOR with 500 unless a PASV came before them on the same session,
  // and it has no active mode, so this must precede the transfer.
  s.FtpCommand(pasv);
  std::string path = local;
  std::string command = download ? "RETR file.bin" : "STOR file.bin";
  int rc = download ? s.RetrieveFile(&command[0], &path[0], 'I')
                    : s.SendFile(&command[0], &path[0], 'I');
  s.FtpClose();
  // Only a result of 2 counts as a finished transfer. Any other value gives -1, which Best::Take
  // then ignores.
  return rc == 2 ? Seconds(begin) : -1;
}

#if VEXOR_BENCH_CURL
// libcurl compares the returned count with the bytes it handed over, so a short write to disk ends
// the transfer with an error.
size_t WriteToFile(char* data, size_t size, size_t count, void* file) {
  return std::fwrite(data, size, count, static_cast<FILE*>(file));
}

// The libcurl counterpart of VexorTransfer, with a new handle for each call so that connection and
// login are timed here too. size is used only for an upload.
double CurlTransfer(int port, bool download, const std::string& local, uint64_t size) {
  auto begin = std::chrono::steady_clock::now();
  FILE* file = std::fopen(local.c_str(), download ? "wb" : "rb");
  if (file == nullptr) return -1;
  CURL* curl = curl_easy_init();
  std::string url = "ftp://127.0.0.1:" + std::to_string(port) + "/file.bin";
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_USERPWD, "bench:bench");
  // Without this libcurl would try EPSV first, get a 500 from the sink and spend another round
  // trip falling back to PASV.
  curl_easy_setopt(curl, CURLOPT_FTP_USE_EPSV, 0L);
  if (download) {
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteToFile);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, file);
  } else {
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_READDATA, file);
    // The option is read as a curl_off_t from a variable argument list, so the cast is required.
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
  }
  CURLcode rc = curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  // Closing writes out what stdio still buffers, and it happens before Seconds is read, so that
  // work is part of the time.
  std::fclose(file);
  return rc == CURLE_OK ? Seconds(begin) : -1;
}
#endif

// Keeps the shortest successful time; -1 means none yet. Taking -1, 2.0, 1.5 and 3.0 in turn
// leaves 1.5.
struct Best {
  double seconds = -1;
  void Take(double s) {
    if (s > 0 && (seconds < 0 || s < seconds)) seconds = s;
  }
};

}  // namespace

int main(int argc, char** argv) {
  net::LibraryAttach(nullptr);
  const uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 256;
  const char* roundsText = std::getenv("VEXOR_BENCH_ROUNDS");
  const int rounds = roundsText != nullptr ? std::atoi(roundsText) : 3;
  const uint64_t size = mib * 1024 * 1024;
  testing_support::TempDir dir;
  const std::string source = dir.File("upload.bin");
  const std::string target = dir.File("download.bin");
  {
    // One patterned MiB is written mib times. The i / 97 term shifts the pattern so that it
    // doesn't simply repeat every 256 bytes: offset 97 holds 1261 + 1 = 1262, which is 238 as a
    // byte.
    std::string chunk(1024 * 1024, '\0');
    for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i * 13 + i / 97);
    FILE* f = std::fopen(source.c_str(), "wb");
    for (uint64_t i = 0; i < mib; ++i) std::fwrite(chunk.data(), 1, chunk.size(), f);
    std::fclose(f);
  }
  // Given the size of the upload file, so RETR and STOR move the same number of bytes.
  FtpSink sink(size);
#if VEXOR_BENCH_CURL
  curl_global_init(CURL_GLOBAL_DEFAULT);
#endif
  Best vexorDown, vexorUp, curlDown, curlUp;
  for (int r = 0; r < rounds; ++r) {
    vexorDown.Take(VexorTransfer(sink.port(), true, target));
    vexorUp.Take(VexorTransfer(sink.port(), false, source));
    // A wrong count is only reported on stderr; it changes neither the times nor the exit status.
    if (sink.stored() != size) std::fprintf(stderr, "VSocket stored %llu bytes\n",
                                            static_cast<unsigned long long>(sink.stored()));
#if VEXOR_BENCH_CURL
    curlDown.Take(CurlTransfer(sink.port(), true, target, size));
    curlUp.Take(CurlTransfer(sink.port(), false, source, size));
    if (sink.stored() != size) std::fprintf(stderr, "curl stored %llu bytes\n",
                                            static_cast<unsigned long long>(sink.stored()));
#endif
  }
  // 256 MiB in 0.5 s gives 512.0; a side with no successful round shows 0.0.
  auto rate = [&](const Best& b) { return b.seconds > 0 ? mib / b.seconds : 0.0; };
  std::printf("FTP, passive mode, %llu MiB, best of %d rounds (MiB/s)\n",
              static_cast<unsigned long long>(mib), rounds);
  std::printf("  RETR  VSocket %8.1f", rate(vexorDown));
#if VEXOR_BENCH_CURL
  std::printf("   libcurl %8.1f   ratio %.2f", rate(curlDown), rate(vexorDown) / rate(curlDown));
#endif
  std::printf("\n  STOR  VSocket %8.1f", rate(vexorUp));
#if VEXOR_BENCH_CURL
  std::printf("   libcurl %8.1f   ratio %.2f", rate(curlUp), rate(vexorUp) / rate(curlUp));
  curl_global_cleanup();
#endif
  std::printf("\n");
  // Success needs one good VSocket round in each direction; libcurl's results don't affect the
  // exit status.
  return vexorDown.seconds > 0 && vexorUp.seconds > 0 ? 0 : 1;
}
