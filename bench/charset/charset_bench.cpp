// VMIME GET of a message whose text body is UTF-8 in quoted-printable
// (16 MiB by default), beside GMime parsing the same file, decoding the
// part and converting it to Shift_JIS (code page 932) through its charset
// filter. Each reader runs in a process of its own; prints throughput,
// peak memory and the ratio. Then the same GET with UTF-8 host text beside
// Shift_JIS host text, for a UTF-8 body and for an ISO-2022-JP one (which
// UTF-8 host text reads through the CP932 mapping), with their ratios.
//
//   charset_bench [MiB]   (default 16, or VEXOR_BENCH_MIB)
#include <fcntl.h>
#include <gmime/gmime.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "../child_run.h"
#include "foundation/com_values.h"
#include "platform/host_text.h"
#include "platform/platform.h"
#include "read/decode_mail.h"

namespace {

constexpr int kRuns = 3;
using bench_child::FileMiB;
using bench_child::Measure;
using bench_child::Seconds;

// Lines of Japanese mail text with some ASCII and a few characters
// Shift_JIS lacks, as quoted-printable: bytes above 0x7F as "=XX", lines
// of at most 76 characters with soft breaks.
bool WriteMessage(const std::string& path, size_t bodyBytes) {
  static const char* const kLines[] = {
      "お世話になっております。来週の会議の資料をお送りします。",
      "Please find the minutes attached; 議事録は別途共有します。",
      "価格は ¥12,000 – 税込みです。①から⑩までの項目をご確認ください。",
      "よろしくお願いいたします。 Grüße aus Tōkyō 😀",
  };
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  std::fputs("Subject: =?UTF-8?B?5Lya6K2w6LOH5paZ?=\r\nFrom: a@example.org\r\nMIME-Version: 1.0\r\n"
             "Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n",
             f);
  static const char kHex[] = "0123456789ABCDEF";
  size_t written = 0;
  std::string line;
  for (size_t k = 0; written < bodyBytes; ++k) {
    line.clear();
    size_t column = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(kLines[k % 4]); *p != 0; ++p) {
      const size_t width = *p >= 0x80 || *p == '=' ? 3 : 1;
      if (column + width > 75) {
        line += "=\r\n";
        column = 0;
      }
      if (width == 3) {
        line += '=';
        line += kHex[*p >> 4];
        line += kHex[*p & 15];
      } else {
        line += static_cast<char>(*p);
      }
      column += width;
    }
    line += "\r\n";
    std::fwrite(line.data(), 1, line.size(), f);
    written += line.size();
  }
  return std::fclose(f) == 0;
}

// The same lines as ISO-2022-JP text, in 7bit: the Japanese mail that most
// mailers in Japan still write.
bool WriteJisMessage(const std::string& path, size_t bodyBytes) {
  static const char kLine[] = "\x1b$B$*@$OC$K$J$C$F$*$j$^$9!#Mh=5$N2q5D$N;qNA$r$*Aw$j$7$^$9!#\x1b(B Minutes: 12,000\r\n";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  std::fputs("Subject: =?ISO-2022-JP?B?GyRCMnE1RDtxTkEbKEI=?=\r\nFrom: a@example.org\r\nMIME-Version: 1.0\r\n"
             "Content-Type: text/plain; charset=ISO-2022-JP\r\nContent-Transfer-Encoding: 7bit\r\n\r\n",
             f);
  for (size_t written = 0; written < bodyBytes; written += sizeof kLine - 1) std::fputs(kLine, f);
  return std::fclose(f) == 0;
}

double ReadVexor(const std::string& mail, const std::string& folder) {
  StringArray result{};
  char error[128];
  auto start = std::chrono::steady_clock::now();
  int count = VMIME("GET", mail.c_str(), folder.c_str(), &result, error);
  double seconds = Seconds(start);
  bool body = false;
  for (int i = 0; i < result.count; ++i) body = body || std::strncmp(result.items[i], "Body: ", 6) == 0;
  VFreeArray(reinterpret_cast<int*>(&result));
  return count > 0 && body && error[0] == '\0' ? seconds : -1;
}

double ReadGmime(const std::string& mail) {
  g_mime_init();
  auto start = std::chrono::steady_clock::now();
  GMimeStream* stream = g_mime_stream_fs_open(mail.c_str(), O_RDONLY, 0, nullptr);
  if (stream == nullptr) return -1;
  GMimeParser* parser = g_mime_parser_new_with_stream(stream);
  GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
  if (message == nullptr) return -1;
  GMimeObject* part = g_mime_message_get_mime_part(message);
  // Decoded by the data wrapper, converted by a charset filter into memory.
  GMimeStream* memory = g_mime_stream_mem_new();
  GMimeStream* filtered = g_mime_stream_filter_new(memory);
  GMimeFilter* charset = g_mime_filter_charset_new("UTF-8", "CP932");
  g_mime_stream_filter_add(GMIME_STREAM_FILTER(filtered), charset);
  g_mime_data_wrapper_write_to_stream(g_mime_part_get_content(GMIME_PART(part)), filtered);
  g_mime_stream_flush(filtered);
  const size_t length = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(memory))->len;
  double seconds = Seconds(start);
  g_object_unref(charset);
  g_object_unref(filtered);
  g_object_unref(memory);
  g_object_unref(message);
  g_object_unref(parser);
  g_object_unref(stream);
  return length > 0 ? seconds : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const char* env = std::getenv("VEXOR_BENCH_MIB");
  size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : env ? std::strtoul(env, nullptr, 10) : 16;
  char temp[512];
  platform::TempFolder(temp, sizeof temp);
  const std::string base = std::string(temp) + "vexor-charset-bench-" + std::to_string(getpid());
  const std::string mail = base + ".eml", folder = base + "-out";
  platform::MakeFolder(folder.c_str());
  if (!WriteMessage(mail, mib << 20)) {
    std::fprintf(stderr, "cannot write the test message in %s\n", temp);
    return 1;
  }
  const std::string jis = base + "-jis.eml";
  if (!WriteJisMessage(jis, mib << 20)) {
    std::fprintf(stderr, "cannot write the test message in %s\n", temp);
    return 1;
  }
  Measure vexor = bench_child::InChild(kRuns, [&] { return ReadVexor(mail, folder); });
  Measure gmime = bench_child::InChild(kRuns, [&] { return ReadGmime(mail); });
  auto inUtf8 = [&](const std::string& path) {
    host::SetCharset("UTF-8");
    return ReadVexor(path, folder);
  };
  Measure utf8 = bench_child::InChild(kRuns, [&] { return inUtf8(mail); });
  Measure jisSjis = bench_child::InChild(kRuns, [&] { return ReadVexor(jis, folder); });
  Measure jisUtf8 = bench_child::InChild(kRuns, [&] { return inUtf8(jis); });
  const double size = FileMiB(mail), jisSize = FileMiB(jis);
  unlink(mail.c_str());
  unlink(jis.c_str());
  platform::RemoveFolder(folder.c_str());
  if (vexor.seconds <= 0 || gmime.seconds <= 0 || utf8.seconds <= 0 || jisSjis.seconds <= 0 || jisUtf8.seconds <= 0) {
    std::fprintf(stderr, "a run failed\n");
    return 1;
  }
  std::printf("GET of a %.1f MiB UTF-8 quoted-printable body to Shift_JIS, best of %d\n", size, kRuns);
  std::printf("  vexor   %8.1f MiB/s   peak %7ld KiB\n", size / vexor.seconds, vexor.peakKiB);
  std::printf("  gmime   %8.1f MiB/s   peak %7ld KiB\n", size / gmime.seconds, gmime.peakKiB);
  std::printf("  ratio vexor/gmime throughput: %.2fx\n", gmime.seconds / vexor.seconds);
  std::printf("The same GET with UTF-8 host text (every character kept)\n");
  std::printf("  vexor   %8.1f MiB/s   peak %7ld KiB\n", size / utf8.seconds, utf8.peakKiB);
  std::printf("  ratio UTF-8/Shift_JIS host text throughput: %.2fx\n", vexor.seconds / utf8.seconds);
  std::printf("GET of a %.1f MiB ISO-2022-JP body, best of %d\n", jisSize, kRuns);
  std::printf("  Shift_JIS host text %8.1f MiB/s   peak %7ld KiB\n", jisSize / jisSjis.seconds, jisSjis.peakKiB);
  std::printf("  UTF-8 host text     %8.1f MiB/s   peak %7ld KiB\n", jisSize / jisUtf8.seconds, jisUtf8.peakKiB);
  std::printf("  ratio UTF-8/Shift_JIS host text throughput: %.2fx\n", jisSjis.seconds / jisUtf8.seconds);
  return 0;
}
