// The decoders of the method library through the pipeline: round trips
// through the libraries' encoders, LZMA's header in its variants, data cut
// short or damaged at many places, declared sizes that are too small, and
// the decoders at work on several threads at once.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "decoding/pipeline.h"
#include "decode_one.h"
#include "method_encoders.h"
#include "zip_writer.h"
#include "zipmethods.h"

namespace {

using methodtest::Bytes;
using zipcomp::TDecodeEnd;

class Registered : public ::testing::Environment {
 public:
  void SetUp() override { zipmethods::RegisterAll(); }
};
const auto* const kRegistered = ::testing::AddGlobalTestEnvironment(new Registered);

Bytes Text(size_t n, uint32_t seed = 1) { return ziptest::WordText(n, seed); }

Bytes Noise(size_t n, uint32_t x = 7) {
  Bytes b(n);
  for (auto& c : b) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    c = static_cast<uint8_t>(x);
  }
  return b;
}

ziptest::DecodedEntry Decode(uint16_t method, const Bytes& stored, uint64_t declared, uint16_t flags = 0) {
  ziptest::DecodedEntry d = ziptest::DecodeOne(method, stored, declared, flags);
  EXPECT_EQ(d.noDecoder, 0);
  return d;
}

struct Method {
  const char* name;
  uint16_t number;
  uint16_t flags;
  Bytes (*encode)(const Bytes&);
};

const Method kMethods[] = {
    {"BZip2", 12, 0, methodtest::Bzip2},
    {"LZMA with end marker", 14, 2, [](const Bytes& b) { return methodtest::Lzma(b, true); }},
    {"LZMA ending at its size", 14, 0, [](const Bytes& b) { return methodtest::Lzma(b, false); }},
    {"XZ", 95, 0, methodtest::Xz},
    {"Zstandard", 93, 0, [](const Bytes& b) { return methodtest::Zstd(b); }},
};

TEST(LibraryMethods, TheLibraryDecodesItsMethods) {
  for (uint16_t m : {12, 14, 93, 95, 98}) EXPECT_TRUE(zipmethods::Decodes(m)) << m;
  for (uint16_t m : {0, 8, 99}) EXPECT_FALSE(zipmethods::Decodes(m)) << m;
  for (uint16_t m : {12, 14, 93, 95, 98}) EXPECT_TRUE(zipcomp::MethodHasDecoder(m)) << m;
}

TEST(LibraryMethods, RoundTripsThroughTheLibrariesEncoders) {
  const std::vector<Bytes> inputs = {Bytes{'x'}, Text(1000), Text(200000, 3), Noise(70000), Bytes(300000, 0)};
  for (const Method& m : kMethods) {
    for (const Bytes& plain : inputs) {
      const ziptest::DecodedEntry d = Decode(m.number, m.encode(plain), plain.size(), m.flags);
      const std::string what = std::string(m.name) + ", " + std::to_string(plain.size()) + " bytes";
      EXPECT_EQ(d.end, TDecodeEnd::Completed) << what;
      EXPECT_TRUE(d.out == plain) << what;
      EXPECT_EQ(d.crc, ziptest::Crc32(plain)) << what;
    }
  }
}

// Whatever the damage, an entry never passes as good with other bytes, and
// never writes more than it declares.
TEST(LibraryMethods, DataCutShortOrDamagedNeverPassesAsGood) {
  const Bytes plain = Text(100000, 5);
  for (const Method& m : kMethods) {
    const Bytes stored = m.encode(plain);
    for (size_t k = 1; k < 24; ++k) {
      const size_t at = stored.size() * k / 24;
      Bytes cut(stored.begin(), stored.begin() + static_cast<std::ptrdiff_t>(at));
      const ziptest::DecodedEntry c = Decode(m.number, cut, plain.size(), m.flags);
      EXPECT_FALSE(c.end == TDecodeEnd::Completed && c.out.size() == plain.size()) << m.name << " cut at " << at;
      Bytes flipped = stored;
      flipped[at] ^= 0x55;
      flipped[std::min(at + 1, flipped.size() - 1)] ^= 0xA0;
      const ziptest::DecodedEntry f = Decode(m.number, flipped, plain.size(), m.flags);
      EXPECT_LE(f.out.size(), plain.size()) << m.name;
      EXPECT_FALSE(f.end == TDecodeEnd::Completed && f.out.size() == plain.size() && f.crc == ziptest::Crc32(plain) &&
                   f.out != plain)
          << m.name << " flipped at " << at;
    }
  }
}

TEST(LibraryMethods, OutputStopsAtTheDeclaredSize) {
  const Bytes plain = Text(150000, 9);
  for (const Method& m : kMethods) {
    for (uint64_t declared : {uint64_t{0}, uint64_t{1}, uint64_t{32768}, uint64_t{100000}}) {
      const ziptest::DecodedEntry d = Decode(m.number, m.encode(plain), declared, m.flags);
      EXPECT_LE(d.out.size(), declared) << m.name;
      // LZMA's dictionary is no larger than the size, and its data must
      // end at the size: a match reaching further, or data beyond the size,
      // is damage.
      if (m.number == 14)
        EXPECT_TRUE(d.end == TDecodeEnd::TooLarge || d.end == TDecodeEnd::Damaged) << m.name << " declared " << declared;
      else
        EXPECT_EQ(d.end, TDecodeEnd::TooLarge) << m.name << " declared " << declared;
    }
  }
}

TEST(LibraryMethods, AnLzmaHeaderOfUnusualLengthOrDictionaryDecodesAndABadOneDoesNot) {
  const Bytes plain = Text(50000, 2);
  const Bytes stored = methodtest::Lzma(plain, true);
  // Longer properties: the extra bytes are passed over.
  Bytes longer = stored;
  longer[2] = 7;
  longer.insert(longer.begin() + 9, {0xEE, 0xEE});
  EXPECT_EQ(Decode(14, longer, plain.size(), 2).out, plain);
  // A dictionary far beyond the data decodes in what the data needs.
  Bytes huge = stored;
  huge[5] = huge[6] = huge[7] = huge[8] = 0xFF;
  const ziptest::DecodedEntry h = Decode(14, huge, plain.size(), 2);
  EXPECT_EQ(h.end, TDecodeEnd::Completed);
  EXPECT_EQ(h.out, plain);
  // An end marker where the flags promise none is taken as well.
  EXPECT_EQ(Decode(14, stored, plain.size(), 0).out, plain);
  struct {
    const char* what;
    Bytes data;
    TDecodeEnd end;
  } bad[] = {
      {"properties shorter than 5", Bytes{9, 20, 4, 0, 0x5D, 0, 0, 1}, TDecodeEnd::Damaged},
      {"lc lp pb out of range", Bytes{9, 20, 5, 0, 225, 0, 0, 1, 0, 0, 0, 0}, TDecodeEnd::Damaged},
      {"lc + lp above 4", Bytes{9, 20, 5, 0, 8 + 9 * 1, 0, 0, 1, 0, 0, 0, 0}, TDecodeEnd::Damaged},
      {"header cut", Bytes{9, 20, 5}, TDecodeEnd::Truncated},
      {"properties cut", Bytes{9, 20, 5, 0, 0x5D, 0}, TDecodeEnd::Truncated},
      {"no data", Bytes{}, TDecodeEnd::Truncated},
  };
  for (const auto& c : bad) {
    const ziptest::DecodedEntry d = Decode(14, c.data, 100, 2);
    EXPECT_EQ(d.end, c.end) << c.what;
    EXPECT_TRUE(d.out.empty()) << c.what;
  }
}

TEST(LibraryMethods, ZstandardFramesInARowAndSkippableFrames) {
  const Bytes a = Text(40000, 4), b = Noise(5000);
  Bytes stored = methodtest::Zstd(a, 1);
  const Bytes skippable = {0x5E, 0x2A, 0x4D, 0x18, 3, 0, 0, 0, 1, 2, 3};
  stored.insert(stored.end(), skippable.begin(), skippable.end());
  const Bytes second = methodtest::Zstd(b, 19);
  stored.insert(stored.end(), second.begin(), second.end());
  Bytes plain = a;
  plain.insert(plain.end(), b.begin(), b.end());
  const ziptest::DecodedEntry d = Decode(93, stored, plain.size());
  EXPECT_EQ(d.end, TDecodeEnd::Completed);
  EXPECT_EQ(d.out, plain);
  // Bytes after the last frame that are no frame: damaged.
  stored.push_back(0x42);
  EXPECT_EQ(Decode(93, stored, plain.size()).end, TDecodeEnd::Damaged);
}

// The decoders keep their state per entry: several threads decode at once.
TEST(LibraryMethods, SeveralThreadsAtOnce) {
  const Bytes plain = Text(120000, 8);
  std::vector<Bytes> stored;
  for (const Method& m : kMethods) stored.push_back(m.encode(plain));
  std::vector<int> good(8, 0);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < good.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round) {
        const size_t i = (t + round) % stored.size();
        const ziptest::DecodedEntry d = Decode(kMethods[i].number, stored[i], plain.size(), kMethods[i].flags);
        good[t] += d.end == TDecodeEnd::Completed && d.out == plain;
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int g : good) EXPECT_EQ(g, 3);
}

}  // namespace
