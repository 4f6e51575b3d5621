// Throughput of the decoding primitives, one line per measurement.
//
//   decoding_bench [seconds-per-measurement]
//   decoding_bench --tree DIR [passes]
//       Our inflater beside zlib on the files under DIR (bench/gen_data.py's
//       mixed tree), each raw-Deflated at level 6 once: whole-buffer, one
//       thread, no CRC. The two take turns file by file, timed by the
//       thread's CPU clock (default 5 passes); the median pass of each and
//       their ratio are printed.
//
// Every figure is for data already in memory and in the decoder's 32 KB runs,
// which is how the pipeline calls these functions; "large" CRC figures run
// over a buffer well beyond the caches.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <time.h>
#include <string>
#include <vector>

#include "decoding/aes_ctr.h"
#include "decoding/crc32.h"
#include "decoding/inflater.h"
#include "zlib_inflater.h"
#include "decoding/zipcrypto.h"
#include "platform/crypto.h"
#include <zlib.h>

namespace {

// Shortest time in seconds a measurement loops. main replaces it with its first argument when
// there is one and it is not --tree.
double g_seconds = 0.5;
// Takes the CRC results. Being volatile, it makes the compiler keep the stores and so the work
// behind them. Each CRC step also reads it as its start value, so one call depends on the result
// of the one before.
volatile uint32_t g_sink;

// A 32-bit xorshift generator with a fixed seed, so two runs of the program measure the same
// bytes. The seed must not be 0: from a zero state the three shifts yield zeros for ever.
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
    // Eight steps lie between two looks at the clock, so that reading it weighs little beside
    // short steps such as the 100-byte CRC. The loop may overrun g_seconds; the rate stays right
    // because it divides by the time really taken.
    for (int i = 0; i < 8; ++i) step();
    steps += 8;
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  } while (elapsed < g_seconds);
  // Decimal units: 80000 steps of 32768 bytes in 0.5 s make 5.24e9 bytes a second, printed as 5.24
  // GB/s.
  const double rate = static_cast<double>(bytesPerStep) * steps / elapsed;
  if (rate >= 1e9)
    std::printf("%-44s %8.2f GB/s\n", name, rate / 1e9);
  else
    std::printf("%-44s %8.1f MB/s\n", name, rate / 1e6);
}

// Compresses `in` with a single deflate call, so `out` must arrive large enough for the whole
// stream: its size is all the room deflate is given. On return it is cut to the bytes written.
void RawDeflate(const std::vector<uint8_t>& in, std::vector<uint8_t>& out) {
  z_stream z{};
  // Negative window bits ask zlib for bare Deflate data with no zlib header or checksum around it,
  // as ZIP entries hold it. The decoders measured below are given just that.
  deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
}

// Like Measure, but for steps without a byte count: it prints the average time of one step. 500
// steps in 0.5 s give 1000.0 us. The clock is read after every step, which is negligible for work
// as long as a key derivation.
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

// One file of the tree, kept in memory in compressed form only. `size` is its length before
// compression: the output room the decoders get and the length OursWhole checks.
struct TTreeFile {
  std::vector<uint8_t> compressed;
  size_t size;
};

// zlib in one call over the whole entry, as a whole-entry decoder would use it.
bool ZlibWhole(const TTreeFile& f, std::vector<uint8_t>& out) {
  // Setting up and freeing the stream is part of the call, so the time taken by TreeBench includes
  // it.
  z_stream z{};
  inflateInit2(&z, -MAX_WBITS);
  z.next_in = const_cast<Bytef*>(f.compressed.data());
  z.avail_in = static_cast<uInt>(f.compressed.size());
  z.next_out = out.data();
  // The exact size of this file, not out.size(): the buffer is shared by all files and sized for
  // the largest.
  z.avail_out = static_cast<uInt>(f.size);
  // With Z_FINISH and all the input at hand, Z_STREAM_END comes back only if the stream ended
  // within the room given; a cut or damaged stream gives another code.
  const int r = inflate(&z, Z_FINISH);
  inflateEnd(&z);
  return r == Z_STREAM_END;
}

// Has the signature of ZlibWhole, so that `timed` can take either one as a plain function pointer.
// A stream that ends early with too few bytes counts as a failure too.
bool OursWhole(const TTreeFile& f, std::vector<uint8_t>& out) {
  const auto r = zipcomp::InflateBuffer(f.compressed.data(), f.compressed.size(), out.data(), f.size);
  return r.status == zipcomp::TInflateStatus::Done && r.outputSize == f.size;
}

// Reads and compresses the whole tree first, so that no disk access or compression falls into the
// timed part. Returns 0, or 2 if the folder holds no regular file; a failed decode ends the
// program with 1.
int TreeBench(const char* dir, int passes) {
  namespace fs = std::filesystem;
  std::vector<TTreeFile> files;
  size_t total = 0, packed = 0, largest = 0;
  std::vector<fs::path> paths;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) paths.push_back(e.path());
  // The directory iterator promises no order; sorting gives each run the same sequence of files.
  std::sort(paths.begin(), paths.end());
  for (const auto& p : paths) {
    std::ifstream in(p, std::ios::binary);
    std::vector<uint8_t> plain((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Data that does not compress grows a little, so there is 1 % and 1024 bytes to spare:
    // 1,000,000 bytes get 1,011,024. An empty file still gets 1024 for its end marker.
    std::vector<uint8_t> c(plain.size() + plain.size() / 100 + 1024);
    RawDeflate(plain, c);
    total += plain.size();
    packed += c.size();
    largest = std::max(largest, plain.size());
    // Only the compressed form is kept; `plain` is freed at the end of each round.
    files.push_back({std::move(c), plain.size()});
  }
  if (files.empty()) {
    std::fprintf(stderr, "no files under %s\n", dir);
    return 2;
  }
  std::printf("%zu files, %.1f MB, raw-Deflated at level 6 to %.1f MB\n", files.size(), total / 1e6, packed / 1e6);
  // One buffer for both decoders, so they write to the same memory. The extra byte keeps it from
  // being empty when every file is, and data() then still points to something.
  std::vector<uint8_t> out(largest + 1);
  // Each file is decoded by both, one right after the other (the order
  // turns every pass), and timed by the thread's own CPU clock: what other
  // processes do to the machine falls on both alike and the ratio holds.
  auto cpuNow = [] {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
  };
  // Returns the CPU seconds of one decode. A failure ends the program at once, since the time of a
  // broken decode would spoil the sums.
  auto timed = [&](bool (*decode)(const TTreeFile&, std::vector<uint8_t>&), const TTreeFile& f) {
    const double start = cpuNow();
    if (!decode(f, out)) {
      std::fprintf(stderr, "a file did not decode\n");
      std::exit(1);
    }
    return cpuNow() - start;
  };
  std::vector<double> zlibTimes, oursTimes;
  // A round whose times are thrown away: first-use costs of either decoder stay out of the passes
  // below.
  for (const auto& f : files) {
    timed(ZlibWhole, f);
    timed(OursWhole, f);
  }
  // Each pass adds up one total per decoder. With 5 passes zlib goes first in passes 0, 2 and 4,
  // ours in 1 and 3.
  for (int i = 0; i < passes; ++i) {
    double z = 0, o = 0;
    for (const auto& f : files) {
      if (i % 2 == 0) {
        z += timed(ZlibWhole, f);
        o += timed(OursWhole, f);
      } else {
        o += timed(OursWhole, f);
        z += timed(ZlibWhole, f);
      }
    }
    zlibTimes.push_back(z);
    oursTimes.push_back(o);
  }
  // Sorts a copy, so the caller's times stay in pass order, which the paired ratios below rely on.
  // For an even number it takes the upper of the two middle values: of 4, the third smallest.
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  // Rates count uncompressed bytes, and the longest time is the lowest rate, hence back() before
  // front(). For 100 MB, passes of 0.20 to 0.25 s print as 400.0 to 500.0 MB/s.
  auto show = [&](const char* name, const std::vector<double>& times) {
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    std::printf("%-28s median %8.1f MB/s   (passes %.1f to %.1f MB/s)\n", name, total / median(times) / 1e6,
                total / sorted.back() / 1e6, total / sorted.front() / 1e6);
  };
  show("inflate, zlib whole-buffer", zlibTimes);
  show("inflate, ours whole-buffer", oursTimes);
  std::vector<double> ratios;
  // Time of zlib over time of ours is our throughput over zlib's: 0.30 s against 0.20 s gives
  // 1.50. Both times of a ratio come from the same pass, so they met the same conditions.
  for (int i = 0; i < passes; ++i) ratios.push_back(zlibTimes[i] / oursTimes[i]);
  std::sort(ratios.begin(), ratios.end());
  std::printf("ours / zlib throughput: median of medians %.2f x; paired passes %.2f to %.2f x\n",
              median(zlibTimes) / median(oursTimes), ratios.front(), ratios.back());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::string(argv[1]) == "--tree") return TreeBench(argv[2], argc > 3 ? std::atoi(argv[3]) : 5);
  if (argc > 1) g_seconds = std::atof(argv[1]);
  namespace crc = zipcomp::crc32_detail;

  std::vector<uint8_t> run = Noise(32768);
  std::vector<uint8_t> large = Noise(size_t{256} << 20);
  // The ciphers below work in place. They get a copy, so that `run` stays the noise the inflate
  // text is made from.
  std::vector<uint8_t> work = run;

  // ---------------------------------------------------------------- CRC-32
  Measure("crc32 tables, 32 KB runs", run.size(), [&] { g_sink = crc::UpdateTables(g_sink, run.data(), run.size()); });
  // The carry-less multiply version may only be called where HaveClmul() allows it; elsewhere its
  // line is left out of the output.
  if (crc::HaveClmul())
    Measure("crc32 clmul, 32 KB runs", run.size(), [&] { g_sink = crc::UpdateClmul(g_sink, run.data(), run.size()); });
  Measure("crc32 dispatch, 32 KB runs", run.size(), [&] { g_sink = zipcomp::Crc32Update(g_sink, run.data(), run.size()); });
  Measure("crc32 dispatch, 256 MB buffer", large.size(),
          [&] { g_sink = zipcomp::Crc32Update(g_sink, large.data(), large.size()); });
  // Short runs show the cost of a call itself, which the 32 KB runs hide.
  Measure("crc32 dispatch, 100-byte runs", 100, [&] { g_sink = zipcomp::Crc32Update(g_sink, run.data(), 100); });

  // ---------------------------------------------------------------- traditional cipher
  {
    // The keys are set once, outside the step. Each step then decrypts what the last one left in
    // `work`, with the cipher's state running on.
    zipcomp::TTraditionalCipher cipher;
    cipher.InitKeys(std::string("password"));
    Measure("traditional cipher decrypt, 32 KB runs", work.size(), [&] { cipher.Decrypt(work.data(), work.size()); });
  }

  // ---------------------------------------------------------------- AES
  const uint8_t salt[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  // Strengths 1, 2 and 3 give key sizes of 64 * strength + 64 bits: 128, 192 and 256.
  for (int strength = 1; strength <= 3; ++strength) {
    zipcomp::TAesDecryptor aes;
    aes.SetUp(strength, std::string("password"), salt);
    const std::string name = "aes-" + std::to_string(64 * strength + 64) + " ctr + hmac decrypt, 32 KB runs";
    Measure(name.c_str(), work.size(), [&] { aes.Decrypt(work.data(), work.size()); });
  }
  {
    uint8_t key[32] = {};
    // The two parts of the AES figure measured apart, cipher and HMAC. 32768 / 16 makes the 2048
    // blocks per call; the one-block line beside it shows what calling costs.
    auto ecb = platform::crypto::AesEcb::Create(key, 32);
    Measure("  of which aes-256 ecb, 2048 blocks per call", work.size(),
            [&] { ecb->EncryptBlocks(work.data(), work.data(), work.size() / 16); });
    Measure("  aes-256 ecb, 1 block per call", 16, [&] { ecb->EncryptBlocks(work.data(), work.data(), 1); });
    auto hmac = platform::crypto::HmacSha1::Create(key, 32);
    Measure("  of which hmac-sha1 update, 32 KB runs", work.size(), [&] { hmac->Update(work.data(), work.size()); });
  }
  // Here the set-up is the step itself, whereas the decrypt figures above set up once before the
  // clock starts.
  for (int strength = 1; strength <= 3; ++strength) {
    zipcomp::TAesDecryptor aes;
    const std::string name = "aes-" + std::to_string(64 * strength + 64) + " key set-up (pbkdf2, 1000 iterations)";
    MeasureTime(name.c_str(), [&] { aes.SetUp(strength, std::string("password"), salt); });
  }

  // ---------------------------------------------------------------- inflate, for scale
  {
    std::vector<uint8_t> text(4 << 20);
    // A 44-byte phrase in which noise flips the lowest bit of about half the characters ('t'
    // becomes 'u'), since pure repetition would compress to almost nothing. Phrase and noise line
    // up again only after 360448 bytes, far beyond Deflate's 32 KB window.
    for (size_t i = 0; i < text.size(); ++i) text[i] = "the quick brown fox jumps over the lazy dog\n"[i % 44] ^ (run[i & 32767] & 1);
    std::vector<uint8_t> compressed(text.size() + 1024);
    RawDeflate(text, compressed);
    zipcomp::TZlibInflater inflater;
    std::vector<uint8_t> out(32768);
    Measure("raw inflate (zlib), output rate", text.size(), [&] {
      inflater.Begin();
      inflater.SetInput(compressed.data(), static_cast<uint32_t>(compressed.size()));
      // The same 32 KB are overwritten each round, as the data itself is not wanted. The first
      // result other than kOk, the end of the stream included, ends the loop.
      for (;;) {
        inflater.SetOutput(out.data(), static_cast<uint32_t>(out.size()));
        const int r = inflater.Inflate();
        if (r != zipcomp::TZlibInflater::kOk) break;
      }
    });
    zipcomp::TInflater ours;
    Measure("raw inflate (ours, streaming), output rate", text.size(), [&] {
      ours.Begin(false);
      ours.SetInput(compressed.data(), compressed.size());
      // Tells the inflater that no more input follows. OutputFull then just asks for a fresh
      // buffer: 4 MB of text fill the 32 KB one 128 times.
      ours.SetInputEnd();
      for (;;) {
        ours.SetOutput(out.data(), out.size());
        if (ours.Inflate() != zipcomp::TInflateStatus::OutputFull) break;
      }
    });
    // Room for the entire output, so this variant needs no stops to hand out runs; the line above
    // shows what those cost.
    std::vector<uint8_t> whole(text.size());
    Measure("raw inflate (ours, whole-buffer), output rate", text.size(),
            [&] { zipcomp::InflateBuffer(compressed.data(), compressed.size(), whole.data(), whole.size()); });
  }
  return 0;
}

