// Japanese conversions on a large text of Japanese lines with some ASCII:
// Shift_JIS to ISO-2022-JP (ConvertText) and back (JisToSjis), and EUC-JP to
// Shift_JIS (EucToSjis).
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "foundation/vcstr.h"
#include "harness.h"
#include "mime/japanese.h"

#if VEXOR_BENCH_PEERS
#include <iconv.h>
#endif

namespace {

using codec_bench::BigSize;

// Lines of hiragana, katakana and kanji (rows 0x24, 0x25, 0x30-0x4E) with
// ASCII words between, ending in CR LF; as Shift_JIS, ISO-2022-JP and EUC-JP.
struct Texts {
  // The same characters in three encodings. sjis and euc are built side by side, and jis is then
  // converted from sjis.
  std::string sjis, jis, euc;
};

const Texts& Sample() {
  static const Texts texts = [] {
    Texts t;
    std::mt19937 random(17);
    const size_t size = BigSize();
    // The loop stops only between lines, so the last line can pass size. A line has at most 36
    // words of 7 bytes and CR LF, 254 bytes, which the extra 256 covers.
    t.sjis.reserve(size + 256);
    t.euc.reserve(size + 256);
    while (t.sjis.size() < size) {
      int run = 0;
      for (int k = 0; k < 36; ++k) {
        if (random() % 12 == 0) {
          static const char* const words[] = {" Vexor ", " 2026 ", " mail ", ", ", " OK "};
          const char* w = words[random() % 5];
          t.sjis += w;
          t.euc += w;
          continue;
        }
        // One character in four is kana, from row 0x24 or 0x25. The rest are kanji from rows 0x30
        // to 0x4E, which have no gaps.
        int row = random() % 4 == 0 ? 0x24 + static_cast<int>(random() % 2) : 0x30 + static_cast<int>(random() % 0x1F);
        // Stops at the last assigned cell of the row: 0x73 for hiragana, 0x76 for katakana and
        // 0x7E for kanji. An unassigned cell could make the iconv peer fail, and IconvBig aborts
        // on that.
        int cell = 0x21 + static_cast<int>(random() % (row == 0x24 ? 0x53 : row == 0x25 ? 0x56 : 0x5E));
        uint16_t sjis = JisPairToSjis(static_cast<uint16_t>(row << 8 | cell));
        t.sjis += static_cast<char>(sjis >> 8);
        t.sjis += static_cast<char>(sjis & 0xFF);
        // EUC-JP is the JIS pair with the top bit of both bytes set. Row 0x24, cell 0x22 becomes
        // A4 A2 here and 82 A0 in Shift_JIS.
        t.euc += static_cast<char>(row | 0x80);
        t.euc += static_cast<char>(cell | 0x80);
        ++run;
      }
      t.sjis += "\r\n";
      t.euc += "\r\n";
    }
    VCStr out;
    ConvertText(t.sjis.c_str(), out, 0);
    t.jis.assign(out.data, static_cast<size_t>(out.length));
    return t;
  }();
  return texts;
}

void ConvertBig(benchmark::State& state) {
  const std::string& text = Sample().sjis;
  // One buffer for all rounds, as the peer gets one.
  VCStr out;
  for (auto _ : state) {
    out.Clear();
    ConvertText(text.c_str(), out, 0);
    benchmark::DoNotOptimize(out.data);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
VEXOR_CODEC_BENCH("japanese/ConvertText", ConvertBig);

void JisBig(benchmark::State& state) {
  const std::string& text = Sample().jis;
  std::vector<char> work(text.size() + 1);
  for (auto _ : state) {
    // JisToSjis converts the buffer in place, so each round needs the original text again,
    // terminator included. The copy is kept out of the measured time.
    state.PauseTiming();
    std::memcpy(work.data(), text.c_str(), text.size() + 1);
    state.ResumeTiming();
    JisToSjis(work.data());
    benchmark::DoNotOptimize(work.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
VEXOR_CODEC_BENCH("japanese/JisToSjis", JisBig);

void EucBig(benchmark::State& state) {
  const std::string& text = Sample().euc;
  for (auto _ : state) {
    int length = 0;
    char* out = EucToSjis(text.data(), static_cast<int>(text.size()), &length);
    benchmark::DoNotOptimize(out);
    // The result is a new buffer that the caller frees, so this rate includes an allocation and a
    // release per round.
    std::free(out);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
VEXOR_CODEC_BENCH("japanese/EucToSjis", EucBig);

#if VEXOR_BENCH_PEERS

void IconvBig(benchmark::State& state, const char* to, const char* from, const std::string& text) {
  iconv_t cd = iconv_open(to, from);
  // Going to ISO-2022-JP, the text grows by the three-byte escapes around ASCII words. Twice the
  // input leaves room for them.
  std::vector<char> out(text.size() * 2 + 64);
  for (auto _ : state) {
    // Returns the converter to its initial state, since ISO-2022-JP has shift states that would
    // otherwise pass into the next round.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* src = const_cast<char*>(text.data());
    size_t srcLeft = text.size();
    char* dst = out.data();
    size_t dstLeft = out.size();
    // Stops on invalid input or a full buffer, so a partial conversion never yields a rate.
    if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1)) std::abort();
    // Writes any escape still needed to return the output to its initial state.
    iconv(cd, nullptr, nullptr, &dst, &dstLeft);
    benchmark::DoNotOptimize(out.data());
  }
  iconv_close(cd);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

void IconvToJis(benchmark::State& state) { IconvBig(state, "ISO-2022-JP", "CP932", Sample().sjis); }
VEXOR_CODEC_BENCH("iconv/CP932 to ISO-2022-JP", IconvToJis);
void IconvFromJis(benchmark::State& state) { IconvBig(state, "CP932", "ISO-2022-JP", Sample().jis); }
VEXOR_CODEC_BENCH("iconv/ISO-2022-JP to CP932", IconvFromJis);
void IconvFromEuc(benchmark::State& state) { IconvBig(state, "CP932", "EUC-JP", Sample().euc); }
VEXOR_CODEC_BENCH("iconv/EUC-JP to CP932", IconvFromEuc);

VEXOR_CODEC_RATIO("japanese/ConvertText", "iconv/CP932 to ISO-2022-JP", 10);
VEXOR_CODEC_RATIO("japanese/JisToSjis", "iconv/ISO-2022-JP to CP932", 2);
VEXOR_CODEC_RATIO("japanese/EucToSjis", "iconv/EUC-JP to CP932", 2);

#endif

}  // namespace
