// MD5 of a large buffer and HMAC-MD5 of 64-byte inputs (as CRAM-MD5 answers
// challenges).
#include <vector>

#include "digest/md5.h"
#include "harness.h"

#if VEXOR_BENCH_PEERS
#include <openssl/evp.h>
#include <openssl/hmac.h>
#endif

namespace {

using codec_bench::RandomBytes;

constexpr size_t kHmacInput = 64;
// Each round reads 100000 consecutive inputs of 64 bytes, 6400000 bytes from the start of
// RandomBytes, so VEXOR_BENCH_MIB must be at least 7 for these benchmarks.
constexpr int kHmacRounds = 100000;

void Md5Big(benchmark::State& state) {
  const std::vector<unsigned char>& in = RandomBytes();
  unsigned char digest[16];
  for (auto _ : state) {
    // A new context for every round, used in the order start, add, finish, so each round hashes
    // the whole buffer from the beginning.
    Md5Context context;
    Md5Start(&context);
    Md5Add(&context, in.data(), in.size());
    Md5Finish(&context, digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(in.size()));
}
VEXOR_CODEC_BENCH("md5/64MiB", Md5Big);

void HmacSmall(benchmark::State& state) {
  const std::vector<unsigned char>& in = RandomBytes();
  const char* key = "tanstaaftanstaaf";
  // 32 hex digits and a terminator.
  char hex[33];
  for (auto _ : state) {
    for (int k = 0; k < kHmacRounds; ++k) {
      HmacMd5Hex(in.data() + k * kHmacInput, kHmacInput, key, 16, hex);
      benchmark::DoNotOptimize(hex);
    }
  }
  // Counts the message bytes only. HMAC also hashes key blocks and an inner digest, which weigh
  // heavily on inputs this short, so the rate is far below that of plain MD5.
  state.SetBytesProcessed(state.iterations() * kHmacRounds * static_cast<int64_t>(kHmacInput));
}
VEXOR_CODEC_BENCH("hmac-md5/64-byte inputs", HmacSmall);

#if VEXOR_BENCH_PEERS

void OpenSslMd5Big(benchmark::State& state) {
  const std::vector<unsigned char>& in = RandomBytes();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  for (auto _ : state) {
    // Does start, add and finish in one call, including the setup of its context.
    EVP_Digest(in.data(), in.size(), digest, &length, EVP_md5(), nullptr);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(in.size()));
}
VEXOR_CODEC_BENCH("openssl/md5/64MiB", OpenSslMd5Big);

void OpenSslHmacSmall(benchmark::State& state) {
  const std::vector<unsigned char>& in = RandomBytes();
  const char* key = "tanstaaftanstaaf";
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  for (auto _ : state) {
    for (int k = 0; k < kHmacRounds; ++k) {
      HMAC(EVP_md5(), key, 16, in.data() + k * kHmacInput, kHmacInput, digest, &length);
      benchmark::DoNotOptimize(digest);
    }
  }
  state.SetBytesProcessed(state.iterations() * kHmacRounds * static_cast<int64_t>(kHmacInput));
}
VEXOR_CODEC_BENCH("openssl/hmac-md5/64-byte inputs", OpenSslHmacSmall);

// A goal of 0.95 accepts being up to 5% slower than OpenSSL.
VEXOR_CODEC_RATIO("md5/64MiB", "openssl/md5/64MiB", 0.95);
VEXOR_CODEC_RATIO("hmac-md5/64-byte inputs", "openssl/hmac-md5/64-byte inputs", 0.95);

#endif

}  // namespace
