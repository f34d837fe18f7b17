// Files per second sorting a folder of saved mail by date: VSortMail with
// "Date:" beside Python's BytesHeaderParser and a sort on the parsed dates,
// over the same generated files with a warm cache, best of five rounds.
// Then the memory VSortMail grows by, each in a fresh process: for more
// files, and for the same files with much larger bodies.
//   sort_bench [FILES]     default 10000
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mail_generator.h"
#include "platform/platform.h"
#include "platform/search_path.h"
#include "sort/sort_mail.h"
#include "support/test_support.h"

namespace {

using testing_support::TempDir;

constexpr int kRounds = 5;

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

std::string Fill(const TempDir& dir, const char* name, int files, int bodyScale, double* mib) {
  std::string folder = dir.path() + name;
  platform::MakeFolder(folder.c_str());
  double bytes = 0;
  for (int i = 0; i < files; ++i) {
    std::string mail = GenerateMail(static_cast<uint32_t>(i), bodyScale);
    bytes += static_cast<double>(mail.size());
    char file[32];
    std::snprintf(file, sizeof file, "/%08d.txt", i);
    testing_support::WriteWholeFile(folder + file, mail);
  }
  *mib = bytes / (1024.0 * 1024.0);
  return folder;
}

int SortOnce(const std::string& folder) {
  int count = 0;
  char** names = VSortMail(&count, folder.c_str(), "Date:", 0, "", 0);
  for (int i = 0; i < count; ++i) platform::FreeHostBlock(names[i]);
  platform::FreeHostBlock(names);
  return count;
}

double VexorRound(const std::string& folder, int* files) {
  auto start = std::chrono::steady_clock::now();
  *files = SortOnce(folder);
  return Seconds(start);
}

// One round of the Python peer in a process of its own (its own clock
// around the work); 0 when it cannot run.
double PythonRound(const TempDir& dir, const std::string& folder, int* files) {
  char python[1024];
  if (!platform::FindOnSearchPath("python3", python, sizeof python)) return 0;
  std::string result = dir.path() + "python.txt";
  const char* args[] = {VEXOR_BENCH_PYTHON_PEER, folder.c_str(), "1", result.c_str(), nullptr};
  if (platform::RunProgram(python, args, true) != 0) return 0;
  double seconds = 0;
  if (std::sscanf(testing_support::ReadWholeFile(result).c_str(), "%d %lf", files, &seconds) != 2) return 0;
  return seconds;
}

// A line of /proc/self/status, in KiB.
long StatusKiB(const char* field) {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return -1;
  char line[256];
  long value = -1;
  size_t n = std::strlen(field);
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::strncmp(line, field, n) == 0) value = std::atol(line + n);
  }
  std::fclose(status);
  return value;
}

// The measuring child: how far one sort raises this fresh process's peak
// resident memory above what it held before, into result.
int Measure(const char* folder, const char* result) {
  FILE* clear = std::fopen("/proc/self/clear_refs", "w");  // the peak starts afresh
  if (clear != nullptr) std::fputs("5", clear), std::fclose(clear);
  long before = StatusKiB("VmRSS:");
  SortOnce(folder);
  long peak = StatusKiB("VmHWM:");
  return testing_support::WriteWholeFile(result, std::to_string(peak - before)) ? 0 : 1;
}

long GrowthKiB(const TempDir& dir, const std::string& folder) {
  char self[1024];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return -1;
  self[n] = '\0';
  std::string result = dir.path() + "growth.txt";
  const char* args[] = {"--measure", folder.c_str(), result.c_str(), nullptr};
  if (platform::RunProgram(self, args, true) != 0) return -1;
  return std::atol(testing_support::ReadWholeFile(result).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--measure") return Measure(argv[2], argv[3]);
  int files = argc > 1 ? std::atoi(argv[1]) : 10000;
  if (files < 10) files = 10;
  TempDir dir;
  double mib = 0;
  std::printf("generating %d saved mail files...\n", files);
  std::string folder = Fill(dir, "box", files, 1, &mib);
  std::printf("%d files, %.1f MiB\n\n", files, mib);

  // Rounds take turns, so a busy moment of the machine falls on both; the
  // first round of each warms the cache and the best of the rest counts.
  int vexorFiles = 0, pythonFiles = 0;
  double vexor = 0, python = 0;
  for (int round = 0; round <= kRounds; ++round) {
    double v = VexorRound(folder, &vexorFiles);
    double p = PythonRound(dir, folder, &pythonFiles);
    if (round == 0) continue;
    if (vexor == 0 || v < vexor) vexor = v;
    if (p > 0 && (python == 0 || p < python)) python = p;
  }
  double vexorRate = vexor > 0 ? vexorFiles / vexor : 0;
  double pythonRate = python > 0 ? pythonFiles / python : 0;
  std::printf("sort by Date:, warm cache, best of %d    files/s   seconds   ratio\n", kRounds);
  std::printf("  VSortMail                              %8.0f  %8.3f   1.00\n", vexorRate, vexor);
  if (pythonRate > 0) {
    std::printf("  Python BytesHeaderParser + sort        %8.0f  %8.3f   %.2f (VSortMail %.1fx faster)\n",
                pythonRate, python, pythonRate / vexorRate, vexorRate / pythonRate);
  } else {
    std::printf("  Python BytesHeaderParser + sort        not run (no python3)\n");
  }

  int few = files / 10;
  double fewMib = 0, bigMib = 0;
  std::string small = Fill(dir, "few", few, 1, &fewMib);
  std::string large = Fill(dir, "large", few, 20, &bigMib);
  std::printf("\npeak memory VSortMail adds (a fresh process each)\n");
  std::printf("  %6d files, %7.1f MiB              %7ld KiB\n", few, fewMib, GrowthKiB(dir, small));
  std::printf("  %6d files, %7.1f MiB (20x bodies) %7ld KiB\n", few, bigMib, GrowthKiB(dir, large));
  std::printf("  %6d files, %7.1f MiB              %7ld KiB\n", files, mib, GrowthKiB(dir, folder));
  return 0;
}
