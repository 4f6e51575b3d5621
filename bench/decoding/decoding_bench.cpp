// Throughput of the decoding primitives, one line per measurement.
//
//   decoding_bench [seconds-per-measurement]
//
// Every figure is for data already in memory and in the decoder's 32 KB runs,
// which is how the pipeline calls these functions; "large" CRC figures run
// over a buffer well beyond the caches.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "decoding/aes_ctr.h"
#include "decoding/crc32.h"
#include "decoding/inflate_raw.h"
#include "decoding/zipcrypto.h"
#include "platform/crypto.h"
#include <zlib.h>

namespace {

double g_seconds = 0.5;
volatile uint32_t g_sink;

std::vector<uint8_t> Noise(size_t n) {
  std::vector<uint8_t> out(n);
  uint32_t x = 2463534242u;
  for (auto& b : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<uint8_t>(x);
  }
  return out;
}

// Runs `step` (which processes `bytesPerStep` bytes) until the time is up and
// prints the rate.
void Measure(const char* name, size_t bytesPerStep, const std::function<void()>& step) {
  using Clock = std::chrono::steady_clock;
  step();  // warm caches and lazily opened providers
  size_t steps = 0;
  const auto start = Clock::now();
  double elapsed = 0;
  do {
    for (int i = 0; i < 8; ++i) step();
    steps += 8;
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  } while (elapsed < g_seconds);
  const double rate = static_cast<double>(bytesPerStep) * steps / elapsed;
  if (rate >= 1e9)
    std::printf("%-44s %8.2f GB/s\n", name, rate / 1e9);
  else
    std::printf("%-44s %8.1f MB/s\n", name, rate / 1e6);
}

void RawDeflate(const std::vector<uint8_t>& in, std::vector<uint8_t>& out) {
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
}

void MeasureTime(const char* name, const std::function<void()>& step) {
  using Clock = std::chrono::steady_clock;
  step();
  size_t steps = 0;
  const auto start = Clock::now();
  double elapsed = 0;
  do {
    step();
    ++steps;
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  } while (elapsed < g_seconds);
  std::printf("%-44s %8.1f us\n", name, elapsed / steps * 1e6);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) g_seconds = std::atof(argv[1]);
  namespace crc = zipcomp::crc32_detail;

  std::vector<uint8_t> run = Noise(32768);
  std::vector<uint8_t> large = Noise(size_t{256} << 20);
  std::vector<uint8_t> work = run;

  // ---------------------------------------------------------------- CRC-32
  Measure("crc32 tables, 32 KB runs", run.size(), [&] { g_sink = crc::UpdateTables(g_sink, run.data(), run.size()); });
  if (crc::HaveClmul())
    Measure("crc32 clmul, 32 KB runs", run.size(), [&] { g_sink = crc::UpdateClmul(g_sink, run.data(), run.size()); });
  Measure("crc32 dispatch, 32 KB runs", run.size(), [&] { g_sink = zipcomp::Crc32Update(g_sink, run.data(), run.size()); });
  Measure("crc32 dispatch, 256 MB buffer", large.size(),
          [&] { g_sink = zipcomp::Crc32Update(g_sink, large.data(), large.size()); });
  Measure("crc32 dispatch, 100-byte runs", 100, [&] { g_sink = zipcomp::Crc32Update(g_sink, run.data(), 100); });

  // ---------------------------------------------------------------- traditional cipher
  {
    zipcomp::TTraditionalCipher cipher;
    cipher.InitKeys(std::string("password"));
    Measure("traditional cipher decrypt, 32 KB runs", work.size(), [&] { cipher.Decrypt(work.data(), work.size()); });
  }

  // ---------------------------------------------------------------- AES
  const uint8_t salt[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  for (int strength = 1; strength <= 3; ++strength) {
    zipcomp::TAesDecryptor aes;
    aes.SetUp(strength, std::string("password"), salt);
    const std::string name = "aes-" + std::to_string(64 * strength + 64) + " ctr + hmac decrypt, 32 KB runs";
    Measure(name.c_str(), work.size(), [&] { aes.Decrypt(work.data(), work.size()); });
  }
  {
    uint8_t key[32] = {};
    auto ecb = platform::crypto::AesEcb::Create(key, 32);
    Measure("  of which aes-256 ecb, 2048 blocks per call", work.size(),
            [&] { ecb->EncryptBlocks(work.data(), work.data(), work.size() / 16); });
    Measure("  aes-256 ecb, 1 block per call", 16, [&] { ecb->EncryptBlocks(work.data(), work.data(), 1); });
    auto hmac = platform::crypto::HmacSha1::Create(key, 32);
    Measure("  of which hmac-sha1 update, 32 KB runs", work.size(), [&] { hmac->Update(work.data(), work.size()); });
  }
  for (int strength = 1; strength <= 3; ++strength) {
    zipcomp::TAesDecryptor aes;
    const std::string name = "aes-" + std::to_string(64 * strength + 64) + " key set-up (pbkdf2, 1000 iterations)";
    MeasureTime(name.c_str(), [&] { aes.SetUp(strength, std::string("password"), salt); });
  }

  // ---------------------------------------------------------------- inflate, for scale
  {
    std::vector<uint8_t> text(4 << 20);
    for (size_t i = 0; i < text.size(); ++i) text[i] = "the quick brown fox jumps over the lazy dog\n"[i % 44] ^ (run[i & 32767] & 1);
    std::vector<uint8_t> compressed(text.size() + 1024);
    RawDeflate(text, compressed);
    zipcomp::TRawInflater inflater;
    std::vector<uint8_t> out(32768);
    Measure("raw inflate (zlib), output rate", text.size(), [&] {
      inflater.Begin();
      inflater.SetInput(compressed.data(), static_cast<uint32_t>(compressed.size()));
      for (;;) {
        inflater.SetOutput(out.data(), static_cast<uint32_t>(out.size()));
        const int r = inflater.Inflate();
        if (r != zipcomp::TRawInflater::kOk) break;
      }
    });
  }
  return 0;
}

