// The PPMd decoder through the pipeline, on every target: 7zz's archives
// of text larger than the model's memory (restarted and cut back), the
// entry's two-byte header in its variants, data cut short or damaged, a
// declared size beyond the data, several threads at once.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "../zip/decoding/fixture_support.h"
#include "decoding/pipeline.h"
#include "decode_one.h"
#include "test_paths.h"
#include "zip_writer.h"
#include "zipmethods.h"

namespace {

using zipcomp::TDecodeEnd;
using Bytes = std::vector<uint8_t>;

// GoogleTest runs SetUp once, ahead of the first test, so the decoders that RegisterAll adds are
// in place before a pipeline looks one up. No test has to register them itself, and the threads
// below find the registry already filled.
class Registered : public ::testing::Environment {
 public:
  void SetUp() override { zipmethods::RegisterAll(); }
};
// GoogleTest owns the environment and deletes it. The constant is there so that the call runs
// during static initialization, before RUN_ALL_TESTS starts.
const auto* const kRegistered = ::testing::AddGlobalTestEnvironment(new Registered);

// Runs the bytes as method 98, PPMd in ZIP. The check on noDecoder keeps a missing registration
// apart from a decoder that refused the data, which the tests read from the end value.
ziptest::DecodedEntry Decode(const Bytes& stored, uint64_t declared) {
  ziptest::DecodedEntry d = ziptest::DecodeOne(98, stored, declared);
  EXPECT_EQ(d.noDecoder, 0);
  return d;
}

std::string Methods() { return testpaths::FixturesDir() + "/methods/"; }

struct Entry {
  decodingtest::FirstEntry entry;
  Bytes plain;
};

// These checks do not stop the test: after a failed one the entry is still returned. A test that
// indexes the stored bytes relies on the fixture having been read.
Entry Load(const std::string& archive, const std::string& plainFile) {
  Entry e{decodingtest::ReadFirstEntry(Methods() + archive), decodingtest::ReadWholeFile(Methods() + plainFile)};
  EXPECT_TRUE(e.entry.found) << archive;
  EXPECT_EQ(e.entry.method, 98) << archive;
  EXPECT_EQ(e.entry.uncompressedSize, e.plain.size()) << archive;
  return e;
}

TEST(Ppmd, ArchivesOf7zzRestartedAndCutBack) {
  for (const char* model : {"o4-1m", "o16-1m"}) {
    for (const char* restore : {"restart", "cutoff"}) {
      const std::string name = std::string("ppmdbig-") + restore + "-" + model + ".zip";
      const Entry e = Load(name, "ppmd-tree/big.txt");
      // The restore method is in the top four bits of the header.
      ASSERT_GE(e.entry.stored.size(), 2u);
      // The header is stored low byte first, so its top four bits are the upper half of the second
      // byte: 0x10 >> 4 gives 1 for cutoff, and 0x00 gives 0 for restart.
      EXPECT_EQ(e.entry.stored[1] >> 4, std::string(restore) == "cutoff" ? 1 : 0) << name;
      const ziptest::DecodedEntry d = Decode(e.entry.stored, e.plain.size());
      EXPECT_EQ(d.end, TDecodeEnd::Completed) << name;
      EXPECT_TRUE(d.out == e.plain) << name;
      EXPECT_EQ(d.crc, e.entry.crc32) << name;
    }
  }
}

TEST(Ppmd, AHeaderOutsideTheFormatIsDamagedAndACutOneTruncated) {
  const Entry e = Load("ppmd-text.zip", "tree/text.txt");
  const Bytes& stored = e.entry.stored;
  // Each case changes one field of a real header and keeps the other bits. Clearing the low four
  // bits means order 0 + 1 = 1, below PPMd's minimum of 2; the other two put 2 or 15 in the
  // restore field, where the archives above use 0 and 1.
  struct {
    const char* what;
    uint16_t header;
    TDecodeEnd end;
  } bad[] = {
      {"order 1", static_cast<uint16_t>((stored[0] | stored[1] << 8) & ~0xF), TDecodeEnd::Damaged},
      {"freezing the model", static_cast<uint16_t>((stored[0] | (stored[1] << 8 & 0x0FFF)) | 2 << 12), TDecodeEnd::Damaged},
      {"restore method 15", static_cast<uint16_t>(stored[0] | stored[1] << 8 | 0xF000), TDecodeEnd::Damaged},
  };
  for (const auto& c : bad) {
    Bytes b = stored;
    b[0] = static_cast<uint8_t>(c.header);
    b[1] = static_cast<uint8_t>(c.header >> 8);
    const ziptest::DecodedEntry d = Decode(b, e.plain.size());
    EXPECT_EQ(d.end, c.end) << c.what;
    // The refusal has to come before the first byte of output.
    EXPECT_TRUE(d.out.empty()) << c.what;
  }
  EXPECT_EQ(Decode(Bytes{stored[0]}, 10).end, TDecodeEnd::Truncated);
  // The header is whole here, but two bytes of data cannot yield the ten declared.
  EXPECT_EQ(Decode(Bytes{stored[0], stored[1], 1, 2}, 10).end, TDecodeEnd::Truncated);
}

TEST(Ppmd, DataCutShortOrDamagedNeverPassesAsGood) {
  const Entry e = Load("ppmd-text.zip", "tree/text.txt");
  const Bytes& stored = e.entry.stored;
  const uint32_t crc = ziptest::Crc32(e.plain);
  for (size_t k = 1; k < 16; ++k) {
    // The position stays behind the header and inside the data. With 1602 stored bytes, k = 1
    // gives 102 and k = 15 gives 1502, so the header is intact and flipped[at] is in range.
    const size_t at = 2 + (stored.size() - 2) * k / 16;
    const ziptest::DecodedEntry c = Decode(Bytes(stored.begin(), stored.begin() + static_cast<std::ptrdiff_t>(at)), e.plain.size());
    EXPECT_LE(c.out.size(), e.plain.size());
    // Completed with too little output is allowed, since the size gives it away. Completed at the
    // full size is not.
    EXPECT_FALSE(c.end == TDecodeEnd::Completed && c.out.size() == e.plain.size()) << "cut at " << at;
    Bytes flipped = stored;
    flipped[at] ^= 0x5A;
    const ziptest::DecodedEntry f = Decode(flipped, e.plain.size());
    EXPECT_LE(f.out.size(), e.plain.size());
    // PPMd data carries no checksum of its own, so a flipped byte may still decode to the full
    // length. The CRC must then differ, unless the text came out right after all.
    EXPECT_TRUE(f.crc != crc || f.out == e.plain) << "flipped at " << at;
  }
}

TEST(Ppmd, ADeclaredSizeBeyondTheDataEndsAtTheEndMarkOrAsCutShort) {
  const Entry e = Load("ppmd-text.zip", "tree/text.txt");
  const ziptest::DecodedEntry d = Decode(e.entry.stored, e.plain.size() + 1000);
  EXPECT_TRUE((d.end == TDecodeEnd::Completed && d.out == e.plain) || d.end == TDecodeEnd::Truncated);
  // Compares only the length both have. Under Truncated the output may be shorter or longer than
  // the text, but what overlaps must match.
  EXPECT_TRUE(Bytes(d.out.begin(), d.out.begin() + static_cast<std::ptrdiff_t>(std::min(d.out.size(), e.plain.size()))) ==
              Bytes(e.plain.begin(), e.plain.begin() + static_cast<std::ptrdiff_t>(std::min(d.out.size(), e.plain.size()))));
}

// Each entry has a model of its own: several threads decode at once.
TEST(Ppmd, SeveralThreadsAtOnce) {
  const Entry e = Load("ppmd-text.zip", "tree/text.txt");
  // Each thread writes its own int, so no lock is needed. With vector<bool> neighbouring elements
  // could share a byte and the writes would race.
  std::vector<int> good(4, 0);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < good.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 2; ++round) {
        const ziptest::DecodedEntry d = Decode(e.entry.stored, e.plain.size());
        good[t] += d.end == TDecodeEnd::Completed && d.out == e.plain;
      }
    });
  }
  // The counts may be read only after the joins, and a thread destroyed while still joinable would
  // end the program.
  for (auto& th : threads) th.join();
  for (int g : good) EXPECT_EQ(g, 2);
}

}  // namespace
