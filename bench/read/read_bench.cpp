// VMIME GET of saved mail beside GMime (parsing from a file stream and
// decoding every part to a file) and Python's email package doing the same:
// a message with one large Base64 attachment and one with 500 small parts.
// Each run happens in a process of its own; prints throughput, peak memory
// and the ratios. Both messages are also read with UTF-8 host text, taking
// turns with Shift_JIS host text, and the ratio of the two is printed.
// The Windows build reads the same messages without peers, in its own
// process (no memory figures).
//
//   read_bench [MiB]   (default 64, or VEXOR_BENCH_MIB)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#if VEXOR_BENCH_PEERS
#include <fcntl.h>
#include <gmime/gmime.h>

#include "../child_run.h"
#else
#include "../measure.h"
#endif
#include "foundation/com_values.h"
#include "mime/base64.h"
#include "platform/host_text.h"
#include "platform/platform.h"
#include "read/decode_mail.h"

namespace {

// Also squared for the turn-taking runs: three rounds of three runs give the "best of 9" in the
// printed titles, and the Windows build asks for the same nine in one process.
constexpr int kRuns = 3;
constexpr int kSmallParts = 500;
// Not a multiple of the 57-byte line, so a small part ends in a short line: 71 full lines hold
// 4047 bytes and the last one holds 49.
constexpr size_t kSmallPartBytes = 4096;

using bench_child::FileMiB;
using bench_child::Measure;
using bench_child::Seconds;

// Writes one attachment whose bytes come from a xorshift generator, so the same seed gives the
// same file on another run. The state must not start at zero, since xorshift would then stay at
// zero and the content would be constant.
void WriteBase64Part(FILE* f, const std::string& name, size_t bytes, uint32_t state) {
  std::fprintf(f,
               "--bench-boundary\r\nContent-Type: application/octet-stream; name=\"%s\"\r\n"
               "Content-Disposition: attachment; filename=\"%s\"\r\n"
               "Content-Transfer-Encoding: base64\r\n\r\n",
               name.c_str(), name.c_str());
  // 57 bytes encode to 76 characters, the longest Base64 line MIME allows, and with the terminator
  // that still fits the 80 of encoded. 57 is also a multiple of 3, so padding can appear only on
  // the last line.
  unsigned char line[57];
  char encoded[80];
  for (size_t done = 0; done < bytes; done += sizeof line) {
    // Only the last line can be shorter than 57 bytes; done then steps past bytes and ends the
    // loop. With bytes at 0 just the part's headers are written.
    size_t n = std::min(sizeof line, bytes - done);
    for (size_t i = 0; i < n; ++i) {
      state ^= state << 13, state ^= state >> 17, state ^= state << 5;
      line[i] = static_cast<unsigned char>(state);
    }
    Base64Encoder::Encode(static_cast<int>(n), line, encoded, sizeof encoded);
    std::fprintf(f, "%s\r\n", encoded);
  }
}

// Builds a multipart message of one short text part and the given number of attachments. The
// boundary here must match the one WriteBase64Part writes before its headers.
bool WriteMessage(const std::string& path, int parts, size_t partBytes) {
  // Binary mode keeps the CRLFs as written; text mode on Windows would turn them into CR CR LF.
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  std::fputs("Subject: benchmark\r\nFrom: a@example.org\r\nMIME-Version: 1.0\r\n"
             "Content-Type: multipart/mixed; boundary=\"bench-boundary\"\r\n\r\n"
             "--bench-boundary\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n"
             "Hello,\r\nthe files are attached.\r\n",
             f);
  for (int i = 0; i < parts; ++i) {
    // A seed per part makes the attachments differ from one another. Even with 500 parts the sum
    // stays below 2^32, so it cannot wrap round to the zero state.
    WriteBase64Part(f, "file" + std::to_string(i) + ".bin", partBytes, 2463534242u + i);
  }
  std::fputs("--bench-boundary--\r\n", f);
  return std::fclose(f) == 0;
}

// ListFolder callback that deletes one entry. The name is appended directly to the folder, so the
// string behind the pointer has to end in the path separator.
bool ClearFolder(const platform::FolderEntry& entry, void* folder) {
  platform::RemoveFile((*static_cast<std::string*>(folder) + entry.name).c_str());
  return true;
}

// One timed GET, giving its seconds or -1 when VMIME reports an error or no result. out comes with
// a trailing separator, which is cut off for VMIME but kept for ClearFolder. It is taken by value
// because the callback needs a pointer to a non-const string.
double ReadVexor(const std::string& mail, std::string out) {
  StringArray result{};
  char error[128];
  std::string folder = out.substr(0, out.size() - 1);
  auto start = std::chrono::steady_clock::now();
  int count = VMIME("GET", mail.c_str(), folder.c_str(), &result, error);
  // The clock stops before the result is freed and the folder emptied, so the cleanup that readies
  // the folder for the next run is not counted.
  double seconds = Seconds(start);
  VFreeArray(reinterpret_cast<int*>(&result));
  platform::ListFolder(out.c_str(), ClearFolder, &out);
  return count > 0 && error[0] == '\0' ? seconds : -1;
}

#if VEXOR_BENCH_PEERS
// Passed through GMime's foreach as its user data. The counter names the output files part0, part1
// and so on, so parts with equal or absent file names cannot overwrite one another.
struct GmimeRun {
  std::string out;
  int n = 0;
};

void DecodeGmimePart(GMimeObject*, GMimeObject* object, gpointer data) {
  // The walk also visits multipart containers, which have no content of their own to decode.
  if (!GMIME_IS_PART(object)) return;
  GmimeRun* run = static_cast<GmimeRun*>(data);
  std::string path = run->out + "part" + std::to_string(run->n++);
  GMimeStream* file = g_mime_stream_fs_open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600, nullptr);
  // No flush: GMime's flush of a file stream is an fsync, which the other
  // readers do not do; the stream's end writes and closes the file.
  g_mime_data_wrapper_write_to_stream(g_mime_part_get_content(GMIME_PART(object)), file);
  g_object_unref(file);
}

// The GMime counterpart of ReadVexor. Library initialisation stays outside the timed span, as do
// the release of the parsed message and the emptying of the folder.
double ReadGmime(const std::string& mail, std::string out) {
  g_mime_init();
  auto start = std::chrono::steady_clock::now();
  GMimeStream* stream = g_mime_stream_fs_open(mail.c_str(), O_RDONLY, 0, nullptr);
  if (stream == nullptr) return -1;
  GMimeParser* parser = g_mime_parser_new_with_stream(stream);
  GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
  if (message == nullptr) return -1;
  GmimeRun run{out};
  g_mime_message_foreach(message, DecodeGmimePart, &run);
  double seconds = Seconds(start);
  g_object_unref(message);
  g_object_unref(parser);
  g_object_unref(stream);
  platform::ListFolder(out.c_str(), ClearFolder, &out);
  return seconds;
}

// Runs the Python peer as a command that gets the run count as its last argument and must print
// the seconds and the peak in KiB. Anything else, or a command that cannot be started, makes
// seconds -1.
Measure ReadPython(const std::string& script, const std::string& mail, const std::string& out) {
  std::string command = "python3 '" + script + "' '" + mail + "' '" + out + "' " + std::to_string(kRuns);
  Measure m;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr || std::fscanf(p, "%lf %ld", &m.seconds, &m.peakKiB) != 2) m.seconds = -1;
  if (p != nullptr) pclose(p);
  std::string folder = out;
  platform::ListFolder(out.c_str(), ClearFolder, &folder);
  return m;
}

// The two readers take turns, each round a child of each with kRuns runs,
// so a busy moment of the machine falls on both: the best time and the
// highest peak of each.
template <typename First, typename Second>
void TakeTurns(Measure* first, First runFirst, Measure* second, Second runSecond) {
  bool failed = false;
  // The first round replaces seconds instead of taking the minimum, so the value the Measure held
  // before cannot win. Later rounds keep the smaller time and the larger peak.
  auto keep = [&failed](Measure* kept, const Measure& m, bool firstRun) {
    failed = failed || m.seconds < 0;
    kept->seconds = firstRun ? m.seconds : std::min(kept->seconds, m.seconds);
    kept->peakKiB = std::max(kept->peakKiB, m.peakKiB);
  };
  for (int i = 0; i < kRuns; ++i) {
    keep(first, bench_child::InChild(kRuns, runFirst), i == 0);
    keep(second, bench_child::InChild(kRuns, runSecond), i == 0);
  }
  // One failed round spoils both results, so no ratio is printed from a pair where one side ran
  // less often.
  if (failed) first->seconds = second->seconds = -1;
}

void Report(const char* title, double mib, const Measure& vexor, const Measure& gmime, const Measure& python) {
  // The rate uses the size of the mail file, not of the decoded data. Base64 makes that larger: 57
  // bytes take 78 with the line end, so a 64 MiB attachment is about 87.6 MiB of mail.
  auto rate = [&](const Measure& m) { return mib / m.seconds; };
  std::printf("%s (%.1f MiB of mail), best of %d taking turns\n", title, mib, kRuns * kRuns);
  std::printf("  vexor   %8.1f MiB/s   peak %7ld KiB\n", rate(vexor), vexor.peakKiB);
  std::printf("  gmime   %8.1f MiB/s   peak %7ld KiB\n", rate(gmime), gmime.peakKiB);
  std::printf("  python  %8.1f MiB/s   peak %7ld KiB\n", rate(python), python.peakKiB);
  // Throughput ratios are the times turned over, since the size cancels out: 0.5 s for vexor
  // against 1.0 s for gmime prints 2.00x. Above 1 means vexor is faster.
  std::printf("  ratio vexor/gmime throughput: %.2fx, vexor/python: %.2fx\n", gmime.seconds / vexor.seconds,
              python.seconds / vexor.seconds);
}

#endif

// Shift_JIS host text beside UTF-8 host text on the same message (peak
// memory only where the runs have processes of their own).
void ReportHostTexts(const char* title, double mib, const Measure& sjis, const Measure& utf8) {
  // VEXOR_BENCH_PEERS is used as a value here and not only in #if, so both builds must define it
  // as a number.
  std::printf("%s with each host text (%.1f MiB of mail), best of %d%s\n", title, mib, kRuns * kRuns,
              VEXOR_BENCH_PEERS ? " taking turns" : "");
  for (const auto& row : {std::make_pair("Shift_JIS", &sjis), std::make_pair("UTF-8    ", &utf8)}) {
    std::printf("  %s  %8.1f MiB/s", row.first, mib / row.second->seconds);
    if (VEXOR_BENCH_PEERS) std::printf("   peak %7ld KiB", row.second->peakKiB);
    std::printf("\n");
  }
  std::printf("  ratio UTF-8/Shift_JIS throughput: %.2fx\n", sjis.seconds / utf8.seconds);
}

// The reading of the two messages: beside the peers, taking turns in
// child processes, or on the Windows build VMIME alone in this process.
struct Readings {
  // The quarter, gmime and python fields are filled only in the build with peers, and main reads
  // them only there.
  Measure vexorQuarter, vexorLarge, gmimeLarge, pythonLarge, vexorMany, gmimeMany, pythonMany;
  Measure sjisLarge, utf8Large, sjisMany, utf8Many;
};

#if VEXOR_BENCH_PEERS
// The quarter-size message is read only by VMIME, because just its peak memory is wanted, to set
// beside the peak for the full size.
void ReadAll(const std::string& large, const std::string& quarter, const std::string& many, const std::string& out,
             Readings* r) {
  const std::string script = std::string(VEXOR_BENCH_SOURCE_DIR) + "/python_peer.py";
  r->vexorQuarter = bench_child::InChild(kRuns, [&] { return ReadVexor(quarter, out); });
  TakeTurns(&r->vexorLarge, [&] { return ReadVexor(large, out); }, &r->gmimeLarge, [&] { return ReadGmime(large, out); });
  r->pythonLarge = ReadPython(script, large, out);
  TakeTurns(&r->vexorMany, [&] { return ReadVexor(many, out); }, &r->gmimeMany, [&] { return ReadGmime(many, out); });
  r->pythonMany = ReadPython(script, many, out);
  auto inUtf8 = [&](const std::string& mail) {
    // This runs inside the child process, so the charset change ends with it and the Shift_JIS
    // turns keep the parent's setting. It also comes before ReadVexor starts its clock.
    host::SetCharset("UTF-8");
    return ReadVexor(mail, out);
  };
  TakeTurns(&r->sjisLarge, [&] { return ReadVexor(large, out); }, &r->utf8Large, [&] { return inUtf8(large); });
  TakeTurns(&r->sjisMany, [&] { return ReadVexor(many, out); }, &r->utf8Many, [&] { return inUtf8(many); });
}
#else
void ReadAll(const std::string& large, const std::string&, const std::string& many, const std::string& out,
             Readings* r) {
  auto best = [&](const std::string& mail) {
    return bench_child::InProcess(kRuns * kRuns, [&] { return ReadVexor(mail, out); });
  };
  // One set of runs serves both the plain report and the Shift_JIS row, so those two show the same
  // figures on this build.
  r->vexorLarge = r->sjisLarge = best(large);
  r->vexorMany = r->sjisMany = best(many);
  // All runs share this process, so the charset change affects whatever follows. The Shift_JIS
  // readings therefore have to come first, and the setting is put back at the end.
  host::SetCharset("UTF-8");
  r->utf8Large = best(large);
  r->utf8Many = best(many);
  host::SetCharset("Shift_JIS");
}

void ReportAlone(const char* title, double mib, const Measure& vexor) {
  std::printf("%s (%.1f MiB of mail), without peers, best of %d in one process\n", title, mib, kRuns * kRuns);
  std::printf("  vexor   %8.1f MiB/s\n", mib / vexor.seconds);
}
#endif

}  // namespace

int main(int argc, char** argv) {
  const char* env = std::getenv("VEXOR_BENCH_MIB");
  // The argument wins over the environment variable, and 64 applies when neither is given.
  size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : env ? std::strtoul(env, nullptr, 10) : 64;
  char temp[512], base[512];
  platform::TempFolder(temp, sizeof temp);
  if (!platform::MakeTempFile(temp, "vexor-read-bench-", base, sizeof base)) {
    std::fprintf(stderr, "cannot make files in %s\n", temp);
    return 1;
  }
  // The folder, the messages and the base file share the name from MakeTempFile. The trailing
  // separator is for the readers; it is cut off again where the folder is made and removed.
  const std::string out = std::string(base) + "-out" + platform::kPathSeparator;
  const std::string large = std::string(base) + "-large.eml", quarter = std::string(base) + "-quarter.eml",
                    many = std::string(base) + "-many.eml";
  platform::MakeFolder(out.substr(0, out.size() - 1).c_str());
  Readings r;
  // The chain stops at the first message that cannot be written, and ReadAll then does not run.
  const bool written = WriteMessage(large, 1, mib << 20) && WriteMessage(quarter, 1, (mib << 20) / 4) &&
                       WriteMessage(many, kSmallParts, kSmallPartBytes);
  if (written) ReadAll(large, quarter, many, out, &r);
  // The sizes have to be taken before the files are removed on the next line.
  const double largeMiB = FileMiB(large), manyMiB = FileMiB(many);
  for (const std::string& path : {large, quarter, many, std::string(base)}) platform::RemoveFile(path.c_str());
  platform::RemoveFolder(out.substr(0, out.size() - 1).c_str());
  // Checked only after the cleanup, so a failed write does not leave the files made so far behind.
  if (!written) {
    std::fprintf(stderr, "cannot write the test messages in %s\n", temp);
    return 1;
  }
  // Catches the -1 of a failed run and also a time of zero, by which the reports would divide.
  for (const Measure* m : {&r.vexorLarge, &r.vexorMany, &r.sjisLarge, &r.utf8Large, &r.sjisMany, &r.utf8Many}) {
    if (m->seconds <= 0) {
      std::fprintf(stderr, "a run failed\n");
      return 1;
    }
  }
  std::string title = "GET of one " + std::to_string(mib) + " MiB Base64 attachment";
  const std::string manyTitle =
      "GET of " + std::to_string(kSmallParts) + " parts of " + std::to_string(kSmallPartBytes) + " bytes";
#if VEXOR_BENCH_PEERS
  // The peers' readings get the same check separately, since the other build never fills them.
  for (const Measure* m : {&r.vexorQuarter, &r.gmimeLarge, &r.pythonLarge, &r.gmimeMany, &r.pythonMany}) {
    if (m->seconds <= 0) {
      std::fprintf(stderr, "a run failed\n");
      return 1;
    }
  }
  Report(title.c_str(), largeMiB, r.vexorLarge, r.gmimeLarge, r.pythonLarge);
  std::printf("  vexor peak with a %zu MiB attachment: %ld KiB (flat in the attachment's size)\n", mib / 4,
              r.vexorQuarter.peakKiB);
  Report(manyTitle.c_str(), manyMiB, r.vexorMany, r.gmimeMany, r.pythonMany);
#else
  ReportAlone(title.c_str(), largeMiB, r.vexorLarge);
  ReportAlone(manyTitle.c_str(), manyMiB, r.vexorMany);
#endif
  ReportHostTexts("GET of the large attachment", largeMiB, r.sjisLarge, r.utf8Large);
  ReportHostTexts("GET of the many parts", manyMiB, r.sjisMany, r.utf8Many);
  return 0;
}
