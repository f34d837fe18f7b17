// Files per second sorting a folder of saved mail by date: VSortMail with
// "Date:" beside Python's BytesHeaderParser and a sort on the parsed dates,
// over the same generated files with a warm cache, best of five rounds:
// files with the long headers of today's mail (2 to 4 KiB) and files with
// small headers (under 300 bytes). Then the system calls VSortMail makes
// per file (counted by strace, when it is installed) and the memory it
// grows by, each in a fresh process: for more files, and for the same files
// with much larger bodies. The Windows build (run under Wine) gives the
// library's own figures: the peer, strace and /proc are Linux's.
//   sort_bench [FILES]     default 10000
#if VEXOR_BENCH_LINUX
#include <unistd.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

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

// bodyScale 0 makes the small-header messages.
std::string Fill(const TempDir& dir, const char* name, int files, int bodyScale, double* mib) {
  std::string folder = dir.path() + name;
  platform::MakeFolder(folder.c_str());
  double bytes = 0;
  for (int i = 0; i < files; ++i) {
    std::string mail = bodyScale == 0 ? GenerateSmallMail(static_cast<uint32_t>(i))
                                      : GenerateMail(static_cast<uint32_t>(i), bodyScale);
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
  if (!VEXOR_BENCH_LINUX) return 0;
  char python[1024];
  if (!platform::FindOnSearchPath("python3", python, sizeof python)) return 0;
  std::string result = dir.path() + "python.txt";
  const char* args[] = {VEXOR_BENCH_PYTHON_PEER, folder.c_str(), "1", result.c_str(), nullptr};
  if (platform::RunProgram(python, args, true) != 0) return 0;
  double seconds = 0;
  if (std::sscanf(testing_support::ReadWholeFile(result).c_str(), "%d %lf", files, &seconds) != 2) return 0;
  return seconds;
}

// This program's own path, for children of its own; false where there is
// no /proc.
bool SelfPath(char* self, size_t size) {
#if VEXOR_BENCH_LINUX
  ssize_t n = readlink("/proc/self/exe", self, size - 1);
  if (n <= 0) return false;
  self[n] = '\0';
  return true;
#else
  (void)self, (void)size;
  return false;
#endif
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
  if (!SelfPath(self, sizeof self)) return -1;
  std::string result = dir.path() + "growth.txt";
  const char* args[] = {"--measure", folder.c_str(), result.c_str(), nullptr};
  if (platform::RunProgram(self, args, true) != 0) return -1;
  return std::atol(testing_support::ReadWholeFile(result).c_str());
}

// VSortMail and the Python peer taking turns over one folder, so a busy
// moment of the machine falls on both; the first round of each warms the
// cache and the best of the rest counts.
void CompareWithPython(const TempDir& dir, const std::string& folder, const char* title) {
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
  std::printf(" %s\n", title);
  std::printf("  VSortMail                              %8.0f  %8.3f   1.00\n", vexorRate, vexor);
  if (pythonRate > 0) {
    std::printf("  Python BytesHeaderParser + sort        %8.0f  %8.3f   %.2f (VSortMail %.1fx faster)\n",
                pythonRate, python, pythonRate / vexorRate, vexorRate / pythonRate);
  } else {
    std::printf("  Python BytesHeaderParser + sort        not run (%s)\n",
                VEXOR_BENCH_LINUX ? "no python3" : "Linux build only");
  }
}

// The system calls of one sort in a child of its own under strace -f -c
// (every thread's), by name; empty when strace cannot run.
std::map<std::string, long> CountCalls(const TempDir& dir, const std::string& folder) {
  std::map<std::string, long> calls;
  char strace[1024], self[1024];
  if (!SelfPath(self, sizeof self) || !platform::FindOnSearchPath("strace", strace, sizeof strace)) return calls;
  std::string table = dir.path() + "calls.txt";
  const char* args[] = {"-f", "-c", "-o", table.c_str(), self, "--sort-once", folder.c_str(), nullptr};
  if (platform::RunProgram(strace, args, true) != 0) return calls;
  std::string text = testing_support::ReadWholeFile(table);
  // Rows: % time, seconds, usecs/call, calls, [errors,] name.
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    std::vector<std::string> words;
    for (size_t w = 0; (w = line.find_first_not_of(' ', w)) != std::string::npos;) {
      size_t e = line.find(' ', w);
      words.push_back(line.substr(w, e == std::string::npos ? std::string::npos : e - w));
      w = e;
    }
    if (words.size() < 5 || words.back() == "total" || words.back() == "syscall") continue;
    if (words[0].find_first_not_of("0123456789.") != std::string::npos) continue;
    calls[words.back()] = std::atol(words[3].c_str());
  }
  return calls;
}

// What a file adds: the calls of a sort of many files less those of a sort
// of fewer, per file more, so the program's start and the folder scan
// drop out.
void ReportCallsPerFile(const TempDir& dir, const std::string& few, int fewFiles, const std::string& many,
                        int manyFiles) {
  std::map<std::string, long> small = CountCalls(dir, few), large = CountCalls(dir, many);
  if (large.empty()) {
    std::printf("  not counted (no strace)\n");
    return;
  }
  double total = 0;
  std::string detail;
  for (const auto& [name, count] : large) {
    double perFile = static_cast<double>(count - small[name]) / (manyFiles - fewFiles);
    if (perFile < 0.05) continue;
    total += perFile;
    char part[64];
    std::snprintf(part, sizeof part, "%s%s %.2f", detail.empty() ? "" : ", ", name.c_str(), perFile);
    detail += part;
  }
  std::printf("  VSortMail %.2f (%s)\n", total, detail.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--measure") return Measure(argv[2], argv[3]);
  if (argc == 3 && std::string(argv[1]) == "--sort-once") return SortOnce(argv[2]) > 0 ? 0 : 1;
  int files = argc > 1 ? std::atoi(argv[1]) : 10000;
  if (files < 10) files = 10;
  TempDir dir;
  double mib = 0;
  std::printf("generating %d saved mail files...\n", files);
  std::string folder = Fill(dir, "box", files, 1, &mib);
  std::printf("%d files, %.1f MiB\n", files, mib);
  double smallMib = 0;

  std::string smallHeaders = Fill(dir, "small", files, 0, &smallMib);
  std::printf("%d files with headers under 300 bytes, %.1f MiB\n\n", files, smallMib);
  std::printf("sort by Date:, warm cache, best of %d    files/s   seconds   ratio\n", kRounds);
  CompareWithPython(dir, folder, "trace headers of 2 to 4 KiB");
  CompareWithPython(dir, smallHeaders, "headers under 300 bytes");

  if (!VEXOR_BENCH_LINUX) {
    std::printf("\nsystem calls per file and peak memory: Linux build only\n");
    return 0;
  }
  int few = files / 10;
  double fewMib = 0, bigMib = 0;
  std::string small = Fill(dir, "few", few, 1, &fewMib);
  std::printf("\nsystem calls per file (strace -f -c, all threads: a sort of %d files less one of %d)\n", files, few);
  std::printf(" trace headers of 2 to 4 KiB\n");
  ReportCallsPerFile(dir, small, few, folder, files);
  std::printf(" headers under 300 bytes\n");
  ReportCallsPerFile(dir, Fill(dir, "fewsmall", few, 0, &smallMib), few, smallHeaders, files);

  std::string large = Fill(dir, "large", few, 20, &bigMib);
  std::printf("\npeak memory VSortMail adds (a fresh process each)\n");
  std::printf("  %6d files, %7.1f MiB              %7ld KiB\n", few, fewMib, GrowthKiB(dir, small));
  std::printf("  %6d files, %7.1f MiB (20x bodies) %7ld KiB\n", few, bigMib, GrowthKiB(dir, large));
  std::printf("  %6d files, %7.1f MiB              %7ld KiB\n", files, mib, GrowthKiB(dir, folder));
  return 0;
}
