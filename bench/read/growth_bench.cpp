// Reading work that must grow in step with the mail, not with its square:
// for messages of 1 to 16 MiB, the time per MiB of
//   - the quick listing (QUICK2) of many later parts with long headers,
//   - GETNOF of a message of many small parts (the part tree),
//   - GET of one Content-Type field with many parameters,
//   - GET of many nameless text parts that join the body,
// beside GMime parsing the same file (its part tree, every part visited),
// each run in a process of its own, best of three. A flat column (the last
// line's ratio near 1) is linear work. Then HEAD and GETNOF of a message of
// 12,500 to 200,000 small named parts, by the time per part, beside GMime.
//
//   growth_bench [MAX_MiB]   (default 16)
#include <fcntl.h>
#include <gmime/gmime.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../child_run.h"
#include "foundation/com_values.h"
#include "platform/platform.h"
#include "read/decode_mail.h"

namespace {

constexpr int kRuns = 3;

using bench_child::Measure;
using bench_child::Seconds;

struct Case {
  const char* title;
  const char* command;
  // Writes the message's start, then repeats the unit until the size is reached.
  const char* head;
  std::string (*unit)(long n);
  const char* tail;
};

std::string HeaderPart(long n) {
  std::string part = "--b\r\nContent-Type: application/octet-stream\r\n";
  for (int i = 0; i < 12; ++i) part += "X-Trace-" + std::to_string(i) + ": relay " + std::to_string(n) + " of many\r\n";
  return part + "\r\nAAAA\r\n";
}
std::string SmallPart(long n) {
  return "--b\r\nContent-Type: application/octet-stream\r\n\r\nAAAA" + std::to_string(n % 10) + "\r\n";
}
std::string Parameter(long n) { return ";\r\n p" + std::to_string(n) + "=v"; }
std::string TextPart(long n) { return "--b\r\nContent-Type: text/plain\r\n\r\nline " + std::to_string(n) + "\r\n"; }

const Case kCases[] = {
    {"quick listing of later part headers", "QUICK2",
     "Subject: s\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n\r\nbody\r\n", HeaderPart, "--b--\r\n"},
    {"part tree of many small parts", "GETNOF", "Subject: s\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n",
     SmallPart, "--b--\r\n"},
    {"parameters of one Content-Type", "GET", "Subject: s\r\nContent-Type: text/plain", Parameter,
     "\r\n\r\nbody\r\n"},
    {"text parts merged into the body", "GET",
     "Subject: s\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n\r\nbody\r\n", TextPart, "--b--\r\n"},
};

std::string NamedPart(long n) {
  return "--b\r\nContent-Type: application/octet-stream; name=\"f" + std::to_string(n) +
         ".bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\nQUJD\r\n";
}

bool WriteParts(const std::string& path, long parts) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  std::fputs("Subject: s\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n\r\nbody\r\n", f);
  for (long n = 1; n < parts; ++n) std::fputs(NamedPart(n).c_str(), f);
  std::fputs("--b--\r\n", f);
  return std::fclose(f) == 0;
}

bool WriteCase(const Case& c, const std::string& path, size_t bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  size_t written = std::fputs(c.head, f) >= 0 ? std::string(c.head).size() : 0;
  for (long n = 0; written < bytes; ++n) {
    std::string unit = c.unit(n);
    std::fwrite(unit.data(), 1, unit.size(), f);
    written += unit.size();
  }
  std::fputs(c.tail, f);
  return std::fclose(f) == 0;
}

double ReadVexor(const char* command, const std::string& mail, const std::string& folder) {
  StringArray result{};
  char error[128];
  auto start = std::chrono::steady_clock::now();
  int count = VMIME(command, mail.c_str(), folder.c_str(), &result, error);
  double seconds = Seconds(start);
  VFreeArray(reinterpret_cast<int*>(&result));
  return count > 0 && error[0] == '\0' ? seconds : -1;
}

void CountPart(GMimeObject*, GMimeObject* object, gpointer data) {
  if (GMIME_IS_PART(object)) ++*static_cast<long*>(data);
}

double ReadGmime(const std::string& mail) {
  g_mime_init();
  auto start = std::chrono::steady_clock::now();
  GMimeStream* stream = g_mime_stream_fs_open(mail.c_str(), O_RDONLY, 0, nullptr);
  if (stream == nullptr) return -1;
  GMimeParser* parser = g_mime_parser_new_with_stream(stream);
  GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
  if (message == nullptr) return -1;
  long parts = 0;
  g_mime_message_foreach(message, CountPart, &parts);
  GMimeContentType* type = g_mime_object_get_content_type(g_mime_message_get_mime_part(message));
  parts += g_mime_param_list_length(g_mime_content_type_get_parameters(type));
  double seconds = Seconds(start);
  g_object_unref(message);
  g_object_unref(parser);
  g_object_unref(stream);
  return parts > 0 ? seconds : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const long maxMib = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 16;
  char temp[512];
  platform::TempFolder(temp, sizeof temp);
  const std::string base = std::string(temp) + "vexor-growth-bench-" + std::to_string(getpid());
  const std::string mail = base + ".eml", folder = base + "-out";
  platform::MakeFolder(folder.c_str());
  std::printf("time per MiB, best of %d, each reader in a process of its own\n", kRuns);
  for (const Case& c : kCases) {
    std::printf("%s (%s)\n  %6s %14s %14s %12s\n", c.title, c.command, "MiB", "vexor s/MiB", "gmime s/MiB",
                "vexor/gmime");
    double first = -1, last = -1;
    for (long mib = 1; mib <= maxMib; mib *= 2) {
      if (!WriteCase(c, mail, static_cast<size_t>(mib) << 20)) {
        std::fprintf(stderr, "cannot write %s\n", mail.c_str());
        return 1;
      }
      Measure vexor = bench_child::InChild(kRuns, [&] { return ReadVexor(c.command, mail, folder); });
      Measure gmime = bench_child::InChild(kRuns, [&] { return ReadGmime(mail); });
      const double perMib = vexor.seconds / static_cast<double>(mib);
      std::printf("  %6ld %14.4f %14.4f %11.2fx\n", mib, perMib, gmime.seconds / static_cast<double>(mib),
                  vexor.seconds / gmime.seconds);
      if (first < 0) first = perMib;
      last = perMib;
    }
    std::printf("  growth of the time per MiB from 1 to %ld MiB: %.2fx\n", maxMib, last / first);
  }
  for (const char* command : {"HEAD", "GETNOF"}) {
    std::printf("%s of many small named parts\n  %8s %14s %14s %12s\n", command, "parts", "vexor us/part",
                "gmime us/part", "vexor/gmime");
    double first = -1, last = -1;
    for (long parts = 12500; parts <= 200000; parts *= 2) {
      if (!WriteParts(mail, parts)) {
        std::fprintf(stderr, "cannot write %s\n", mail.c_str());
        return 1;
      }
      Measure vexor = bench_child::InChild(kRuns, [&] { return ReadVexor(command, mail, folder); });
      Measure gmime = bench_child::InChild(kRuns, [&] { return ReadGmime(mail); });
      const double perPart = vexor.seconds * 1e6 / static_cast<double>(parts);
      std::printf("  %8ld %14.3f %14.3f %11.2fx\n", parts, perPart, gmime.seconds * 1e6 / static_cast<double>(parts),
                  vexor.seconds / gmime.seconds);
      if (first < 0) first = perPart;
      last = perPart;
    }
    std::printf("  growth of the time per part from 12500 to 200000 parts: %.2fx\n", last / first);
  }
  platform::RemoveFile(mail.c_str());
  platform::RemoveFolder(folder.c_str());
  return 0;
}
