// ComposeWithAttachments of one large attachment against GMime writing the
// same multipart message (a text part and the file in Base64) to a file.
// Each run happens in a child process of its own, so its peak memory is its
// own. Prints throughput, peak memory and the ratio. The Windows build (run
// under Wine) composes in its own process, without the peer and the memory
// figures, which are the Linux build's.
//
//   composer_bench [MiB]   (default 64)
#if VEXOR_BENCH_PEERS
#include <fcntl.h>
#include <gmime/gmime.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#if VEXOR_BENCH_PEERS
#include "../child_run.h"
#endif
#include "mime/composer.h"
#include "platform/platform.h"

namespace {

constexpr int kRuns = 5;

#if VEXOR_BENCH_PEERS
using bench_child::Measure;
// Fixes the number of runs, so that both libraries get the same number of tries and their best
// times compare fairly.
template <typename Work>
Measure InChild(Work work) {
  return bench_child::InChild(kRuns, work);
}
#endif

// Fills the file with the same pseudo-random bytes each time. A size of 0 gives an empty file,
// which is what the small file becomes when fewer than 4 MiB are asked for.
bool WriteTestFile(const std::string& path, size_t bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  std::vector<unsigned char> block(1 << 20);
  // State of a 32-bit xorshift generator. It must not be zero, because zero would stay zero
  // through every shift and the file would hold nothing else.
  uint32_t x = 2463534242u;
  for (size_t done = 0; done < bytes; done += block.size()) {
    for (auto& b : block) {
      x ^= x << 13, x ^= x >> 17, x ^= x << 5;
      b = static_cast<unsigned char>(x);
    }
    // Cuts the last block to the bytes still missing, so the file has exactly the requested size
    // even if that is not a multiple of the block.
    std::fwrite(block.data(), 1, std::min(block.size(), bytes - done), f);
  }
  return std::fclose(f) == 0;
}

// Returns the seconds for composing, or -1 when no name comes back. The clock stops before the
// cleanup, so removing the result is not measured.
double ComposeVexor(const std::string& attachment) {
  MimeComposer composer;
  auto start = std::chrono::steady_clock::now();
  char* name = composer.ComposeWithAttachments("Hello,\r\nthe file is attached.\r\n", attachment.c_str(),
                                               nullptr);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (name == nullptr) return -1;
  // ComposeWithAttachments leaves its message in a file and returns the name. The file goes first,
  // while the name is still valid, and FreeComposed then releases the name. Without the removal
  // each run would leave a message as large as the attachment on disk.
  platform::RemoveFile(name);
  FreeComposed(name);
  return seconds;
}

#if VEXOR_BENCH_PEERS
// With an empty output name GMime writes to its null stream: its encoding
// alone, without the file.
double ComposeGmime(const std::string& attachment, const std::string& output) {
  // Library setup comes before the clock starts, so only building and writing the message is
  // timed.
  g_mime_init();
  auto start = std::chrono::steady_clock::now();
  GMimeMultipart* multipart = g_mime_multipart_new_with_subtype("mixed");
  GMimeTextPart* text = g_mime_text_part_new_with_subtype("plain");
  g_mime_text_part_set_text(text, "Hello,\r\nthe file is attached.\r\n");
  g_mime_multipart_add(multipart, GMIME_OBJECT(text));
  GMimeStream* source = g_mime_stream_fs_open(attachment.c_str(), O_RDONLY, 0, nullptr);
  if (source == nullptr) return -1;
  // The default encoding says that the stream holds the raw file. The part's own encoding, set to
  // Base64 below, is what makes GMime encode while it writes.
  GMimeDataWrapper* content = g_mime_data_wrapper_new_with_stream(source, GMIME_CONTENT_ENCODING_DEFAULT);
  GMimePart* part = g_mime_part_new_with_type("application", "octet-stream");
  g_mime_part_set_content(part, content);
  g_mime_part_set_content_encoding(part, GMIME_CONTENT_ENCODING_BASE64);
  g_mime_part_set_filename(part, "data.bin");
  g_mime_multipart_add(multipart, GMIME_OBJECT(part));
  GMimeStream* out = output.empty()
                         ? g_mime_stream_null_new()
                         : g_mime_stream_fs_open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600, nullptr);
  GMimeFormatOptions* format = g_mime_format_options_new();
  // Setting GMIME_DOS in the environment makes GMime write CR LF line ends. Without it the format
  // options keep their default.
  if (std::getenv("GMIME_DOS")) g_mime_format_options_set_newline_format(format, GMIME_NEWLINE_FORMAT_DOS);
  // Most of the work happens here, since the attachment is read and encoded as the message is
  // written.
  g_mime_object_write_to_stream(GMIME_OBJECT(multipart), format, out);
  g_mime_stream_flush(out);
  // Releasing the stream closes the output file, and this is still inside the timed part.
  g_object_unref(out);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  g_mime_format_options_free(format);
  // The multipart, the part and the wrapper hold references of their own, so these calls only give
  // up the ones this function got. They come after the clock has stopped.
  g_object_unref(content);
  g_object_unref(source);
  g_object_unref(part);
  g_object_unref(text);
  g_object_unref(multipart);
  if (!output.empty()) unlink(output.c_str());
  return seconds;
}
#else
// The best of the runs in this process; -1 when one failed.
double BestOf(const std::string& attachment) {
  // A negative value means that no run has finished yet, so the first time is taken whatever it
  // is.
  double best = -1;
  for (int i = 0; i < kRuns; ++i) {
    double s = ComposeVexor(attachment);
    if (s < 0) return -1;
    if (best < 0 || s < best) best = s;
  }
  return best;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
  char folder[512];
  platform::TempFolder(folder, sizeof folder);
  // The thread id keeps the file names of runs going on at the same time apart.
  const std::string base = std::string(folder) + "vexor-composer-bench-" + std::to_string(platform::ThreadId());
  const std::string small = base + "-small.bin";
  const std::string large = base + "-large.bin";
  // The small file has a quarter of the size, 16 MiB by default. Its peak memory is printed beside
  // the large one's to show whether memory grows with the attachment.
  if (!WriteTestFile(small, (mib / 4) << 20) || !WriteTestFile(large, mib << 20)) {
    std::fprintf(stderr, "cannot write the test files in %s\n", folder);
    return 1;
  }
  // Turns MiB and seconds into GiB/s: 64 MiB in 0.05 seconds is 0.0625 / 0.05, or 1.25.
  auto rate = [&](double seconds, size_t m) { return static_cast<double>(m) / 1024.0 / seconds; };
#if VEXOR_BENCH_PEERS
  const std::string gmimeOut = base + "-gmime.eml";
  Measure vexorSmall = InChild([&] { return ComposeVexor(small); });
  Measure vexor = InChild([&] { return ComposeVexor(large); });
  Measure gmime = InChild([&] { return ComposeGmime(large, gmimeOut); });
  // Without an output file this leaves GMime's encoding cost alone, while the run before it
  // includes the writing that vexor also does.
  Measure gmimeNull = InChild([&] { return ComposeGmime(large, ""); });
  // The inputs are removed before the results are checked, so a failed run leaves none of them
  // behind.
  platform::RemoveFile(small.c_str());
  platform::RemoveFile(large.c_str());
  if (vexor.seconds <= 0 || gmime.seconds <= 0 || gmimeNull.seconds <= 0 || vexorSmall.seconds <= 0) {
    std::fprintf(stderr, "a run failed\n");
    return 1;
  }
  std::printf("ComposeWithAttachments, %zu MiB attachment, best of %d\n", mib, kRuns);
  std::printf("  vexor  %8.3f GiB/s   peak %7ld KiB  (%zu MiB attachment: peak %ld KiB)\n", rate(vexor.seconds, mib),
              vexor.peakKiB, mib / 4, vexorSmall.peakKiB);
  std::printf("  gmime  %8.3f GiB/s   peak %7ld KiB  (to a file, as vexor writes)\n", rate(gmime.seconds, mib),
              gmime.peakKiB);
  std::printf("  gmime  %8.3f GiB/s   peak %7ld KiB  (to its null stream, no file)\n",
              rate(gmimeNull.seconds, mib), gmimeNull.peakKiB);
  // Both sides handle the same attachment, so the throughput ratio is the inverse ratio of the
  // times: 0.2 seconds for GMime and 0.05 for vexor print 4.00x.
  std::printf("  ratio vexor/gmime throughput: %.2fx (file), %.2fx (null stream)\n", gmime.seconds / vexor.seconds,
              gmimeNull.seconds / vexor.seconds);
#else
  // These runs share one process, so a peak memory figure could not be tied to one size and none
  // is printed.
  double vexorSmall = BestOf(small), vexor = BestOf(large);
  platform::RemoveFile(small.c_str());
  platform::RemoveFile(large.c_str());
  if (vexor <= 0 || vexorSmall <= 0) {
    std::fprintf(stderr, "a run failed\n");
    return 1;
  }
  std::printf("ComposeWithAttachments, %zu MiB attachment, best of %d (GMime and peak memory: Linux build only)\n",
              mib, kRuns);
  std::printf("  vexor  %8.3f GiB/s   (%zu MiB attachment: %.3f GiB/s)\n", rate(vexor, mib), mib / 4,
              rate(vexorSmall, mib / 4));
#endif
  return 0;
}
