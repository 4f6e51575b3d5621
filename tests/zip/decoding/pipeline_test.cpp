// The decoding pipeline on its own: entries in memory, a recording host, the
// output in a memory stream.
#include "../../../zip/src/decoding/pipeline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../../zip/src/decoding/crc32.h"
#include "fixture_support.h"
#include "memory_stream.h"
#include "zip_writer.h"
#include "zipextractor.h"

namespace {

using zipcomp::TDecodeEnd;
using zipcomp::TDecodeEntry;
using zipcomp::TDecodePipeline;
using zipcomp::TStream;
using ziptest::Bytes;
using ziptest::MemoryStream;

Bytes Pattern(size_t n, uint32_t seed = 1) {
  Bytes b(n);
  uint32_t x = seed;
  for (auto& c : b) {
    x = x * 1103515245u + 12345u;
    c = static_cast<uint8_t>("abcdefgh \n0123"[(x >> 16) % 14]);
  }
  return b;
}

using decodingtest::Noise;

struct RecordingHost : zipcomp::TDecodeHost {
  void BeforeInputBlock() override { ++inputBlocks; }
  void BlockWritten(uint32_t count, uint64_t entryWritten) override {
    blocks.push_back(count);
    totals.push_back(entryWritten);
  }
  bool NextDisk(TStream*& stream) override {
    if (nextDisks.empty()) return false;
    stream = nextDisks.front();
    nextDisks.erase(nextDisks.begin());
    ++diskChanges;
    return true;
  }
  void NoDecoder(uint16_t method) override { noDecoder.push_back(method); }

  int inputBlocks = 0;
  int diskChanges = 0;
  std::vector<uint32_t> blocks;
  std::vector<uint64_t> totals;
  std::vector<uint16_t> noDecoder;
  std::vector<TStream*> nextDisks;
};

// One entry in an archive made by the writer, ready for the pipeline.
struct OneEntry {
  explicit OneEntry(const ziptest::Entry& e) {
    ziptest::ZipBuilder zip;
    zip.Add(e);
    archive.data = zip.Build();
    entry.method = e.method;
    entry.compressedSize = static_cast<int64_t>(e.data.size());
    entry.uncompressedSize = e.uncompressedSize;
    entry.localHeaderOffset = zip.LastLayout().localOffsets[0];
    entry.localNameLength = static_cast<uint16_t>(e.name.size());
    entry.localExtraLength = static_cast<uint16_t>(e.localExtra.size());
    crc = e.crc;
  }
  TDecodeEnd Decode(TDecodePipeline& p, bool passwordGiven = false) {
    TStream* s = &archive;
    return p.Decode(s, entry, output, passwordGiven, host);
  }
  MemoryStream archive;
  MemoryStream output;
  RecordingHost host;
  TDecodeEntry entry;
  uint32_t crc = 0;
};

TEST(DecodingPipeline, StoredEntryGoesOutInBlocksOf32K) {
  const Bytes plain = Noise(70000);
  OneEntry t(ziptest::Stored("a.bin", plain));
  TDecodePipeline p;
  EXPECT_EQ(t.Decode(p), TDecodeEnd::Completed);
  EXPECT_EQ(t.output.data, plain);
  EXPECT_EQ(t.output.writeSizes, (std::vector<int64_t>{32768, 32768, 4464}));
  EXPECT_EQ(t.host.blocks, (std::vector<uint32_t>{32768, 32768, 4464}));
  EXPECT_EQ(t.host.totals, (std::vector<uint64_t>{32768, 65536, 70000}));
  EXPECT_EQ(t.host.inputBlocks, 3);
  EXPECT_EQ(p.Crc(), t.crc);
  EXPECT_EQ(p.BytesWritten(), 70000u);
}

TEST(DecodingPipeline, EmptyStoredEntryWritesNothingAndHasCrcZero) {
  OneEntry t(ziptest::Stored("empty", Bytes()));
  TDecodePipeline p;
  EXPECT_EQ(t.Decode(p), TDecodeEnd::Completed);
  EXPECT_TRUE(t.output.writeSizes.empty());
  EXPECT_TRUE(t.host.blocks.empty());
  EXPECT_EQ(p.Crc(), 0u);
}

TEST(DecodingPipeline, DeflatedEntryDecodesAcrossManyBlocks) {
  const Bytes plain = Pattern(300000);
  OneEntry t(ziptest::Deflated("a.txt", plain));
  TDecodePipeline p;
  EXPECT_EQ(t.Decode(p), TDecodeEnd::Completed);
  EXPECT_EQ(t.output.data, plain);
  EXPECT_EQ(p.Crc(), t.crc);
  for (size_t i = 0; i + 1 < t.output.writeSizes.size(); ++i) EXPECT_EQ(t.output.writeSizes[i], 32768);
  // The same pipeline serves the next entry from a clean state.
  const Bytes other = Noise(1000, 3);
  OneEntry u(ziptest::Deflated("b.bin", other));
  EXPECT_EQ(u.Decode(p), TDecodeEnd::Completed);
  EXPECT_EQ(u.output.data, other);
  EXPECT_EQ(p.Crc(), u.crc);
}

TEST(DecodingPipeline, StreamEndWithAnUntouchedOutputBufferWritesNothingMore) {
  OneEntry t(ziptest::Deflated("exact", Pattern(32768)));
  TDecodePipeline p;
  EXPECT_EQ(t.Decode(p), TDecodeEnd::Completed);
  EXPECT_EQ(t.output.writeSizes, (std::vector<int64_t>{32768}));
}

TEST(DecodingPipeline, TruncatedArchiveIsAPrematureEnd) {
  for (bool deflated : {false, true}) {
    const Bytes plain = Noise(50000);
    ziptest::Entry e = deflated ? ziptest::Deflated("x", plain) : ziptest::Stored("x", plain);
    OneEntry t(e);
    // The archive ends 100 bytes into the entry's data.
    t.archive.data.resize(t.entry.localHeaderOffset + 30 + 1 + 100);
    TDecodePipeline p;
    try {
      t.Decode(p);
      ADD_FAILURE() << "no error, deflated=" << deflated;
    } catch (const zipcomp::EFatalUnzipError& e) {
      EXPECT_STREQ(e.what(), "Premature end of file reached");
    }
  }
}

TEST(DecodingPipeline, TheNextDiskSuppliesTheRestOfTheData) {
  const Bytes plain = Noise(50000);
  OneEntry t(ziptest::Stored("x", plain));
  const size_t cut = t.entry.localHeaderOffset + 30 + 1 + 20000;
  MemoryStream second(Bytes(t.archive.data.begin() + static_cast<long>(cut), t.archive.data.end()));
  t.archive.data.resize(cut);
  t.host.nextDisks.push_back(&second);
  TDecodePipeline p;
  EXPECT_EQ(t.Decode(p), TDecodeEnd::Completed);
  EXPECT_EQ(t.host.diskChanges, 1);
  EXPECT_EQ(t.output.data, plain);
}

TEST(DecodingPipeline, CorruptDeflateDataIsAZlibError) {
  // Final block of the reserved type 3.
  OneEntry t(ziptest::Raw("bad", 8, Bytes{0x07, 0x00, 0x00, 0x00}, 0x12345678, 10));
  TDecodePipeline p;
  try {
    t.Decode(p);
    ADD_FAILURE() << "no error";
  } catch (const zipcomp::EZCompressionError& e) {
    EXPECT_STREQ(e.what(), "error");
  }
}

TEST(DecodingPipeline, DeflateDataEndingBeforeTheStreamEndsIsTruncated) {
  const Bytes plain = Noise(100000);
  ziptest::Entry e = ziptest::Deflated("cut", plain);
  OneEntry t(e);
  // The record claims fewer compressed bytes than the stream needs; what
  // follows in the archive is not given to zlib.
  t.entry.compressedSize = static_cast<int64_t>(e.data.size() / 2);
  TDecodePipeline p;
  EXPECT_EQ(t.Decode(p), TDecodeEnd::Truncated);
  EXPECT_LT(t.output.data.size(), plain.size());
  // No compressed bytes at all.
  t.entry.compressedSize = 0;
  t.output = MemoryStream();
  EXPECT_EQ(t.Decode(p), TDecodeEnd::Truncated);
  EXPECT_TRUE(t.output.data.empty());
}

TEST(DecodingPipeline, OutputNeverPassesTheUncompressedSize) {
  struct Case {
    const char* name;
    bool deflated;
    size_t actual;
    uint64_t declared;
    std::vector<int64_t> writes;
  } cases[] = {
      {"stored, second block would pass", false, 70000, 40000, {32768}},
      {"stored, one byte over", false, 1001, 1000, {}},
      {"deflated, second block would pass", true, 70000, 40000, {32768}},
      {"deflated, nothing declared", true, 10, 0, {}},
  };
  for (const auto& c : cases) {
    const Bytes plain = Pattern(c.actual);
    ziptest::Entry e = c.deflated ? ziptest::Deflated("big", plain) : ziptest::Stored("big", plain);
    OneEntry t(e);
    t.entry.uncompressedSize = c.declared;
    TDecodePipeline p;
    EXPECT_EQ(t.Decode(p), TDecodeEnd::TooLarge) << c.name;
    EXPECT_EQ(t.output.writeSizes, c.writes) << c.name;
    EXPECT_LE(t.output.data.size(), c.declared) << c.name;
  }
}

TEST(DecodingPipeline, MethodsWithoutADecoderWriteNothing) {
  for (uint16_t method : {1, 6, 7, 9, 12, 14, 98, 0xFFFF}) {
    OneEntry t(ziptest::Raw("m", method, Noise(100), 0xABCDEF01u, 100));
    TDecodePipeline p;
    EXPECT_EQ(t.Decode(p), TDecodeEnd::NoDecoder) << method;
    EXPECT_EQ(t.host.noDecoder, (std::vector<uint16_t>{method}));
    EXPECT_TRUE(t.output.writeSizes.empty());
    EXPECT_EQ(p.Crc(), 0u);
  }
}

TEST(DecodingPipeline, ShortWriteOfTheOutputEndsTheRun) {
  OneEntry t(ziptest::Stored("x", Noise(40000)));
  t.output.writeLimit = 1000;
  TDecodePipeline p;
  try {
    t.Decode(p);
    ADD_FAILURE() << "no error";
  } catch (const zipcomp::ECantWriteUCF& e) {
    EXPECT_STREQ(e.what(), "Cant write uncompressed file");
  }
}

// A stand-in for the older methods: copies its input through ReadByte and
// PutByte, which is the interface those decoders use.
struct CopyDecoder : zipcomp::TLegacyDecoder {
  bool Handles(uint16_t method) const override { return method == 1; }
  void Decode(TDecodePipeline& p, uint16_t) override {
    uint16_t b;
    while (p.ReadByte(b) == 8) p.PutByte(static_cast<uint8_t>(b));
    p.FlushOutput();
  }
};

TEST(DecodingPipeline, LegacyDecodersReadByteByByteThroughTheInputBuffer) {
  const Bytes plain = Noise(80000);
  OneEntry t(ziptest::Raw("legacy", 1, plain, ziptest::Crc32(plain), plain.size()));
  TDecodePipeline p;
  CopyDecoder copy;
  p.SetLegacyDecoder(&copy);
  EXPECT_EQ(t.Decode(p), TDecodeEnd::Completed);
  EXPECT_EQ(t.output.data, plain);
  EXPECT_EQ(t.host.inputBlocks, 3);
  EXPECT_EQ(t.output.writeSizes, (std::vector<int64_t>{32768, 32768, 14464}));
  EXPECT_EQ(p.Crc(), ziptest::Crc32(plain));
  // Past the end ReadByte keeps answering 0.
  uint16_t b = 0xAA;
  EXPECT_EQ(p.ReadByte(b), 0);
  EXPECT_EQ(p.ReadByte(b), 0);
}

// ------------------------------------------------------------ traditional encryption

// The cipher run forwards: the 12-byte header (11 filler bytes and the
// check byte), then the data.
Bytes EncryptTraditional(const std::string& password, const Bytes& plain, uint8_t checkByte) {
  zipcomp::TTraditionalCipher c;
  c.InitKeys(password);
  Bytes in = Noise(11, 99);
  in.push_back(checkByte);
  in.insert(in.end(), plain.begin(), plain.end());
  Bytes out(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    out[i] = static_cast<uint8_t>(in[i] ^ c.DecryptByte());
    c.UpdateKeys(in[i]);
  }
  return out;
}

TEST(DecodingPipeline, TraditionalDecryptionForStoredAndDeflated) {
  const Bytes plain = Pattern(90000);
  for (bool deflated : {false, true}) {
    const Bytes payload = deflated ? ziptest::DeflateRaw(plain) : plain;
    const uint32_t crc = ziptest::Crc32(plain);
    ziptest::Entry e = ziptest::Raw("secret", deflated ? 8 : 0, EncryptTraditional("pw", payload, crc >> 24), crc,
                                    plain.size());
    e.flags = 1;
    OneEntry t(e);
    t.entry.encrypted = true;
    t.entry.compressedSize -= 12;
    TDecodePipeline p;
    t.archive.position = static_cast<int64_t>(t.entry.localHeaderOffset + 30 + e.name.size());
    EXPECT_EQ(p.CheckTraditionalHeader(t.archive, "pw"), crc >> 24);
    EXPECT_EQ(t.Decode(p, true), TDecodeEnd::Completed) << deflated;
    EXPECT_EQ(t.output.data, plain) << deflated;
    EXPECT_EQ(p.Crc(), crc);
  }
}

TEST(DecodingPipeline, StoredDataIsDecryptedOnlyWithAPassword) {
  const Bytes plain = Pattern(1000);
  const uint32_t crc = ziptest::Crc32(plain);
  ziptest::Entry e = ziptest::Raw("secret", 0, EncryptTraditional("", plain, crc >> 24), crc, plain.size());
  e.flags = 1;
  OneEntry t(e);
  t.entry.encrypted = true;
  t.entry.compressedSize -= 12;
  TDecodePipeline p;
  t.archive.position = static_cast<int64_t>(t.entry.localHeaderOffset + 30 + e.name.size());
  EXPECT_EQ(p.CheckTraditionalHeader(t.archive, ""), crc >> 24);
  EXPECT_EQ(t.Decode(p, false), TDecodeEnd::Completed);
  EXPECT_NE(t.output.data, plain);
  EXPECT_NE(p.Crc(), crc);
}

TEST(DecodingPipeline, PercentRoundsHalvesToEvenAndCapsAt100) {
  struct Case {
    int64_t done, total;
    int expected;
  } cases[] = {
      {0, 0, 0},     {5, 0, 0},      {5, -1, 0},    {0, 10, 0},       {50, 100, 50},
      {1, 200, 0},   {3, 200, 2},    {5, 200, 2},   {7, 200, 4},      {1, 3, 33},
      {2, 3, 67},    {100, 100, 100}, {250, 100, 100}, {INT64_MAX, 1, 100},
      {INT64_MAX / 2, INT64_MAX, 50},
  };
  for (const auto& c : cases)
    EXPECT_EQ(zipcomp::Percent(c.done, c.total), c.expected) << c.done << "/" << c.total;
}

}  // namespace
