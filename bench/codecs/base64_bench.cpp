// Base64 as the library uses it: whole buffers, 51-byte attachment slices,
// and mail bodies decoded line by line (76 characters and CR LF).
#include <cstring>
#include <string>
#include <vector>

#include "harness.h"
#include "mime/base64.h"

#if VEXOR_BENCH_PEERS
#include <gmime/gmime.h>
#include <openssl/evp.h>
#endif

namespace {

using codec_bench::BigSize;
using codec_bench::RandomBytes;

// 51 bytes encode to 68 characters (51 / 3 * 4) with no padding, so a slice and its terminator fit
// the 72-byte line buffers below.
constexpr size_t kSlice = 51;
constexpr size_t kLineBytes = 57;  // 76 characters

// The random bytes as a mail body: 76-character lines ending in CR LF.
const std::string& EncodedLines() {
  // The text is built on the first call and then shared. The decoding benchmarks fetch it before
  // their timed loops, so building it is not counted in any rate.
  static const std::string text = [] {
    const std::vector<unsigned char>& bytes = RandomBytes();
    std::string t;
    // Each full line turns 57 bytes into 76 characters and CR LF, 78 in all. The division drops
    // the short last line, which the extra 100 covers, so the string does not have to grow while
    // it is filled.
    t.reserve(bytes.size() / kLineBytes * 78 + 100);
    char line[128];
    for (size_t at = 0; at < bytes.size(); at += kLineBytes) {
      // The last line may be short. For 64 MiB, 1177348 full lines leave 28 bytes, which encode to
      // 40 characters, so the text ends in a 42-byte line.
      size_t n = std::min(kLineBytes, bytes.size() - at);
      Base64Encoder::Encode(static_cast<int>(n), bytes.data() + at, line, sizeof(line));
      // Appending line as a C string relies on Encode ending its output with a zero.
      t += line;
      t += "\r\n";
    }
    return t;
  }();
  return text;
}

// Where each line starts, so that line splitting is not measured.
const std::vector<size_t>& LineStarts() {
  static const std::vector<size_t> starts = [] {
    std::vector<size_t> s;
    const std::string& text = EncodedLines();
    // A fixed step of 78 finds the line starts because every line but the last is full. A change
    // of kLineBytes must be carried into this step and into the 78 in the line loops below.
    for (size_t at = 0; at < text.size(); at += 78) s.push_back(at);
    return s;
  }();
  return starts;
}

void EncodeBig(benchmark::State& state) {
  const std::vector<unsigned char>& in = RandomBytes();
  // Rounds the input up to whole groups of three, four characters each, plus one for the
  // terminator: 64 MiB gives 22369622 groups and 89478489 bytes. This size and the input size are
  // passed as int, so the input must stay below 1.5 GiB.
  std::vector<char> out((in.size() + 2) / 3 * 4 + 1);
  for (auto _ : state) {
    Base64Encoder::Encode(static_cast<int>(in.size()), in.data(), out.data(), static_cast<int>(out.size()));
    // Makes the compiler treat the buffer as used, so it cannot drop the encoding as dead work.
    benchmark::DoNotOptimize(out.data());
  }
  // Encoding rates count the raw input bytes, whereas the decoding benchmarks count the encoded
  // text, line ends included. Rates therefore compare only within one direction.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(in.size()));
}
VEXOR_CODEC_BENCH("base64/Encode/64MiB", EncodeBig);

void EncodeSlices(benchmark::State& state) {
  const std::vector<unsigned char>& in = RandomBytes();
  char line[72];
  // Bytes after the last full slice are left out, 4 of them at 64 MiB, and the processed count
  // below leaves them out too.
  const size_t slices = in.size() / kSlice;
  for (auto _ : state) {
    for (size_t k = 0; k < slices; ++k) {
      Base64Encoder::Encode(kSlice, in.data() + k * kSlice, line, sizeof(line));
      benchmark::DoNotOptimize(line);
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(slices * kSlice));
}
VEXOR_CODEC_BENCH("base64/Encode/51-byte slices", EncodeSlices);

void DecodeLines(benchmark::State& state) {
  const std::string& text = EncodedLines();
  const std::vector<size_t>& starts = LineStarts();
  // The decoded bytes are as many as RandomBytes holds, so BigSize is enough for the result and 16
  // bytes stay spare.
  std::vector<char> out(BigSize() + 16);
  for (auto _ : state) {
    // One decoder takes all the lines of a round in order, and a fresh one for each round makes
    // the rounds start alike.
    Base64Decoder decoder;
    size_t at = 0;
    for (size_t start : starts) {
      // 78 for every line but the last, which gets what is left of the text.
      size_t n = std::min<size_t>(78, text.size() - start);
      int got = decoder.Decode(text.data() + start, static_cast<int>(n), out.data() + at,
                               static_cast<int>(out.size() - at));
      // Decode returns the number of bytes it wrote. Adding it places the next line's output
      // straight after and shrinks the capacity passed with it.
      at += static_cast<size_t>(got);
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
VEXOR_CODEC_BENCH("base64/Decode/lines", DecodeLines);

void DecodeWhole(benchmark::State& state) {
  const std::string& text = EncodedLines();
  std::vector<char> out(BigSize() + 16);
  for (auto _ : state) {
    Base64Decoder decoder;
    // The same text as in DecodeLines, so the difference between the two rates is the cost of one
    // call per line. Here the decoder meets the CR LF pairs inside its input.
    decoder.Decode(text.data(), static_cast<int>(text.size()), out.data(), static_cast<int>(out.size()));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
VEXOR_CODEC_BENCH("base64/Decode/one call", DecodeWhole);

#if VEXOR_BENCH_PEERS

void OpenSslEncodeBig(benchmark::State& state) {
  const std::vector<unsigned char>& in = RandomBytes();
  // EVP_EncodeBlock writes no line breaks but does add a terminator, so it needs the same size as
  // our encoder.
  std::vector<unsigned char> out((in.size() + 2) / 3 * 4 + 1);
  for (auto _ : state) {
    EVP_EncodeBlock(out.data(), in.data(), static_cast<int>(in.size()));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(in.size()));
}
VEXOR_CODEC_BENCH("openssl/EVP_EncodeBlock/64MiB", OpenSslEncodeBig);

void OpenSslEncodeSlices(benchmark::State& state) {
  const std::vector<unsigned char>& in = RandomBytes();
  unsigned char line[72];
  const size_t slices = in.size() / kSlice;
  for (auto _ : state) {
    for (size_t k = 0; k < slices; ++k) {
      EVP_EncodeBlock(line, in.data() + k * kSlice, kSlice);
      benchmark::DoNotOptimize(line);
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(slices * kSlice));
}
VEXOR_CODEC_BENCH("openssl/EVP_EncodeBlock/51-byte slices", OpenSslEncodeSlices);

void OpenSslDecodeLines(benchmark::State& state) {
  const std::string& text = EncodedLines();
  const std::vector<size_t>& starts = LineStarts();
  std::vector<unsigned char> out(BigSize() + 16);
  // Allocated once outside the timed loop. EVP_DecodeInit then resets it, so no state passes from
  // one round to the next.
  EVP_ENCODE_CTX* context = EVP_ENCODE_CTX_new();
  for (auto _ : state) {
    EVP_DecodeInit(context);
    size_t at = 0;
    for (size_t start : starts) {
      int n = static_cast<int>(std::min<size_t>(78, text.size() - start));
      int got = 0;
      EVP_DecodeUpdate(context, out.data() + at, &got,
                       reinterpret_cast<const unsigned char*>(text.data() + start), n);
      at += static_cast<size_t>(got);
    }
    int got = 0;
    // Ends the decode as the API requires. Anything still held back goes after the bytes already
    // written.
    EVP_DecodeFinal(context, out.data() + at, &got);
    benchmark::DoNotOptimize(out.data());
  }
  EVP_ENCODE_CTX_free(context);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
VEXOR_CODEC_BENCH("openssl/EVP_DecodeUpdate/lines", OpenSslDecodeLines);

void OpenSslDecodeWhole(benchmark::State& state) {
  const std::string& text = EncodedLines();
  std::vector<unsigned char> out(BigSize() + 16);
  EVP_ENCODE_CTX* context = EVP_ENCODE_CTX_new();
  for (auto _ : state) {
    EVP_DecodeInit(context);
    int got = 0;
    EVP_DecodeUpdate(context, out.data(), &got, reinterpret_cast<const unsigned char*>(text.data()),
                     static_cast<int>(text.size()));
    int last = 0;
    EVP_DecodeFinal(context, out.data() + got, &last);
    benchmark::DoNotOptimize(out.data());
  }
  EVP_ENCODE_CTX_free(context);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
VEXOR_CODEC_BENCH("openssl/EVP_DecodeUpdate/one call", OpenSslDecodeWhole);

void GMimeEncodeBig(benchmark::State& state) {
  const std::vector<unsigned char>& in = RandomBytes();
  // GMime breaks its Base64 into lines, so the output is somewhat longer than 4/3 of the input.
  // Twice the input leaves ample room.
  std::vector<unsigned char> out(in.size() * 2 + 64);
  for (auto _ : state) {
    int step = 0;
    // step and save carry the encoder's position and leftover bytes between calls, and must start
    // at zero in each round.
    guint32 save = 0;
    size_t n = g_mime_encoding_base64_encode_step(in.data(), in.size(), out.data(), &step, &save);
    // Writes the last incomplete group with its padding. 64 MiB leaves one byte over after the
    // groups of three, so without this call the output would lack its end.
    g_mime_encoding_base64_encode_close(nullptr, 0, out.data() + n, &step, &save);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(in.size()));
}
VEXOR_CODEC_BENCH("gmime/encode_step/64MiB", GMimeEncodeBig);

void GMimeDecodeLines(benchmark::State& state) {
  const std::string& text = EncodedLines();
  const std::vector<size_t>& starts = LineStarts();
  std::vector<unsigned char> out(BigSize() + 16);
  for (auto _ : state) {
    int step = 0;
    // Kept across all lines of a round, since a decoder fed in pieces must remember a group that
    // is cut between two calls.
    guint32 save = 0;
    size_t at = 0;
    for (size_t start : starts) {
      size_t n = std::min<size_t>(78, text.size() - start);
      at += g_mime_encoding_base64_decode_step(reinterpret_cast<const unsigned char*>(text.data() + start), n,
                                               out.data() + at, &step, &save);
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
VEXOR_CODEC_BENCH("gmime/decode_step/lines", GMimeDecodeLines);

void GMimeDecodeWhole(benchmark::State& state) {
  const std::string& text = EncodedLines();
  std::vector<unsigned char> out(BigSize() + 16);
  for (auto _ : state) {
    int step = 0;
    guint32 save = 0;
    g_mime_encoding_base64_decode_step(reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                                       out.data(), &step, &save);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
VEXOR_CODEC_BENCH("gmime/decode_step/one call", GMimeDecodeWhole);

// Both names must match registered ones exactly, or the line is left out of the table. A goal of 0
// prints the ratio without judging it.
VEXOR_CODEC_RATIO("base64/Encode/64MiB", "openssl/EVP_EncodeBlock/64MiB", 1.5);
VEXOR_CODEC_RATIO("base64/Encode/64MiB", "gmime/encode_step/64MiB", 0);
VEXOR_CODEC_RATIO("base64/Encode/51-byte slices", "openssl/EVP_EncodeBlock/51-byte slices", 0);
VEXOR_CODEC_RATIO("base64/Decode/lines", "gmime/decode_step/lines", 2.0);
VEXOR_CODEC_RATIO("base64/Decode/lines", "openssl/EVP_DecodeUpdate/lines", 0);
VEXOR_CODEC_RATIO("base64/Decode/one call", "gmime/decode_step/one call", 0);
VEXOR_CODEC_RATIO("base64/Decode/one call", "openssl/EVP_DecodeUpdate/one call", 0);

#endif

}  // namespace
