// The decoding pipeline on its own: entries in memory, a recording host, the
// output in a memory stream.
#include "../../../zip/src/decoding/pipeline.h"

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <string>
#include <thread>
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

// Runs a linear congruential generator from `seed`, so equal arguments give equal bytes and a
// shorter pattern is a prefix of a longer one. The literal holds 14 characters before its
// terminating zero, hence the modulo 14. With so few symbols the result compresses well, in
// contrast to Noise.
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

// Logs each callback in call order for the tests to compare. The streams in nextDisks are
// borrowed, so they have to outlive the decoding.
struct RecordingHost : zipcomp::TDecodeHost {
  void BeforeInputBlock() override { ++inputBlocks; }
  void BlockWritten(uint32_t count, uint64_t entryWritten) override {
    blocks.push_back(count);
    totals.push_back(entryWritten);
  }
  bool NextDisk(TStream*& stream) override {
    // An empty list means that no further disk exists. The tests of truncated archives rely on
    // this answer to reach the premature end.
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
  // Takes the sizes and offsets from what the writer laid down, so the entry is consistent until a
  // test alters one field. The pipeline gets no CRC through TDecodeEntry here; `crc` is kept aside
  // for the test to compare with Crc().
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
    // A disk change replaces only this local pointer, so `archive` remains the first disk. Output
    // and host records are not cleared between calls.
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
  // 70000 bytes are two full blocks of 32768 and a rest of 4464. The host hears of the same
  // blocks, with running totals of 32768, 65536 and 70000.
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
  // The absence of any write matters here, not just the empty output: a write of zero bytes would
  // still leave an element in writeSizes.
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
  // The last write is left out because it may be shorter: 300000 bytes make nine blocks of 32768
  // and a last one of 5088.
  for (size_t i = 0; i + 1 < t.output.writeSizes.size(); ++i) EXPECT_EQ(t.output.writeSizes[i], 32768);
  // The same pipeline serves the next entry from a clean state.
  const Bytes other = Noise(1000, 3);
  // Inflate state, output buffer and CRC all have to start afresh here. A CRC carried over from
  // the first entry would fail the comparison below even if the bytes were right.
  OneEntry u(ziptest::Deflated("b.bin", other));
  EXPECT_EQ(u.Decode(p), TDecodeEnd::Completed);
  EXPECT_EQ(u.output.data, other);
  EXPECT_EQ(p.Crc(), u.crc);
}

// 32768 bytes fill the output buffer exactly once. After that block has gone out the Deflate
// stream ends with nothing buffered, and an unconditional last flush would show up as a second
// element in writeSizes.
TEST(DecodingPipeline, StreamEndWithAnUntouchedOutputBufferWritesNothingMore) {
  OneEntry t(ziptest::Deflated("exact", Pattern(32768)));
  TDecodePipeline p;
  EXPECT_EQ(t.Decode(p), TDecodeEnd::Completed);
  EXPECT_EQ(t.output.writeSizes, (std::vector<int64_t>{32768}));
}

// Stored and deflated entries have to fail alike when the archive runs out and the host has no
// further disk. The cut is reckoned from the 30 fixed bytes of the local header and the one-byte
// name "x".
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
  // The first disk keeps the local header, the name and 20000 data bytes, which leaves 30000 for
  // the second.
  const size_t cut = t.entry.localHeaderOffset + 30 + 1 + 20000;
  // The tail has to be copied before the resize below discards it.
  MemoryStream second(Bytes(t.archive.data.begin() + static_cast<long>(cut), t.archive.data.end()));
  t.archive.data.resize(cut);
  t.host.nextDisks.push_back(&second);
  TDecodePipeline p;
  EXPECT_EQ(t.Decode(p), TDecodeEnd::Completed);
  EXPECT_EQ(t.host.diskChanges, 1);
  EXPECT_EQ(t.output.data, plain);
}

// The byte 0x07 has its three low bits set: bit 0 marks the final block and the next two bits give
// the type, 3. Inflate rejects it at once, and the pipeline reports that as an exception, not as a
// TDecodeEnd.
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

// Running out of the entry's own compressed bytes is a result, Truncated, whereas running out of
// archive is an exception. The archive is whole here, so only the declared size can stop the
// input.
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
  // The first run left its partial output behind, so a fresh stream is needed for the check that
  // nothing was written.
  t.output = MemoryStream();
  EXPECT_EQ(t.Decode(p), TDecodeEnd::Truncated);
  EXPECT_TRUE(t.output.data.empty());
}

// The limit is tested against a whole block before that block is written. With 40000 declared, the
// first 32768 bytes fit, but the second block would bring the total to 65536, so none of it is
// written, not even the 7232 bytes that would still fit.
TEST(DecodingPipeline, OutputNeverPassesTheUncompressedSize) {
  struct Case {
    const char* name;
    bool deflated;
    size_t actual;
    uint64_t declared;
    // The writes expected before the refusal; an empty list means that the very first block was
    // already too large.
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

// No legacy decoder is set on this pipeline, so method 1 is refused here although CopyDecoder
// below accepts it. The host is told the method once, and the CRC stays at its starting value of
// 0.
TEST(DecodingPipeline, MethodsWithoutADecoderWriteNothing) {
  for (uint16_t method : {1, 6, 7, 10, 12, 14, 98, 0xFFFF}) {
    OneEntry t(ziptest::Raw("m", method, Noise(100), 0xABCDEF01u, 100));
    TDecodePipeline p;
    EXPECT_EQ(t.Decode(p), TDecodeEnd::NoDecoder) << method;
    EXPECT_EQ(t.host.noDecoder, (std::vector<uint16_t>{method}));
    EXPECT_TRUE(t.output.writeSizes.empty());
    EXPECT_EQ(p.Crc(), 0u);
  }
}

// With the limit at 1000, the first block of 32768 cannot be written whole. The caller has to
// learn of this through an exception, since partial output must not pass for a completed entry.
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
  // Claims a single method number, one that the pipeline does not decode by itself, so the test
  // shows that Decode turns to the registered decoder.
  bool Handles(uint16_t method) const override { return method == 1; }
  void Decode(TDecodePipeline& p, uint16_t) override {
    // ReadByte answers with the number of bits it delivered, so anything but 8 ends the copying
    // loop.
    uint16_t b;
    while (p.ReadByte(b) == 8) p.PutByte(static_cast<uint8_t>(b));
    // PutByte collects bytes in the output buffer. The last, partly filled block, 14464 of the
    // 80000 bytes, goes out through this call.
    p.FlushOutput();
  }
};

TEST(DecodingPipeline, LegacyDecodersReadByteByByteThroughTheInputBuffer) {
  const Bytes plain = Noise(80000);
  OneEntry t(ziptest::Raw("legacy", 1, plain, ziptest::Crc32(plain), plain.size()));
  TDecodePipeline p;
  CopyDecoder copy;
  // The pipeline is handed a pointer, so the decoder has to stay alive while Decode runs.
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
  // The fixed seed keeps the filler, and with it the whole encrypted result, the same from run to
  // run.
  Bytes in = Noise(11, 99);
  in.push_back(checkByte);
  in.insert(in.end(), plain.begin(), plain.end());
  Bytes out(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    // The keystream byte has to be taken before the keys are updated with the same plain byte. In
    // the other order the decrypting side would need the byte it is about to recover.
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
    // The entry's compressed size covers the payload alone. Left in, the 12 header bytes would
    // make the pipeline read past the end of the data.
    t.entry.compressedSize -= 12;
    TDecodePipeline p;
    // The header check reads from the stream's current position, so this is set to just after the
    // local header and name.
    t.archive.position = static_cast<int64_t>(t.entry.localHeaderOffset + 30 + e.name.size());
    // This call also derives the keys that Decode goes on with: Decode is told only that a
    // password was given, never which one. Both calls therefore have to use the same pipeline, in
    // this order.
    EXPECT_EQ(p.CheckTraditionalHeader(t.archive, "pw"), crc >> 24);
    EXPECT_EQ(t.Decode(p, true), TDecodeEnd::Completed) << deflated;
    EXPECT_EQ(t.output.data, plain) << deflated;
    EXPECT_EQ(p.Crc(), crc);
  }
}

// The header check succeeds and leaves valid keys, yet with passwordGiven false the stored bytes
// go out still encrypted. The run counts as Completed all the same: comparing the CRC is left to
// the caller.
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

// ------------------------------------------------------------ reading on a second thread

// WinZip AES-256 data: salt, verifier, the encrypted payload and its code.
Bytes EncryptAes(const std::string& password, const Bytes& payload) {
  // Strength 3 is AES-256, which takes a salt of 16 bytes.
  const Bytes salt = Noise(16, 5);
  zipcomp::TAesDecryptor forward;
  // EXPECT is used because the ASSERT macros return without a value, which does not compile in a
  // function that returns Bytes.
  EXPECT_TRUE(forward.SetUp(3, password, salt.data()));
  uint8_t verifier[zipcomp::TAesDecryptor::kVerifierLength] = {};
  // The decryptor only compares verifiers, so the two bytes are found by trying their values. Each
  // round sets a value that the next condition tests. If the loop runs out, the last one set,
  // 0xFFFF, is the only one left untested.
  for (int v = 0; v < 65536 && !forward.VerifierMatches(verifier); ++v) {
    verifier[0] = static_cast<uint8_t>(v);
    verifier[1] = static_cast<uint8_t>(v >> 8);
  }
  // Counter mode runs both ways; the code is over the encrypted bytes.
  Bytes encrypted = payload;
  forward.Decrypt(encrypted.data(), encrypted.size());
  // The first decryptor was fed the plain payload, so its code would cover the wrong bytes. This
  // one is fed the encrypted bytes just to obtain the code, and the text it recovers is dropped.
  zipcomp::TAesDecryptor back;
  EXPECT_TRUE(back.SetUp(3, password, salt.data()));
  Bytes again = encrypted;
  back.Decrypt(again.data(), again.size());
  uint8_t code[zipcomp::TAesDecryptor::kAuthCodeLength];
  EXPECT_TRUE(back.Finish(code));
  // The pieces around the payload add 28 bytes: 16 of salt, 2 of verifier and 10 of code.
  // DecodeOverlapCase subtracts the same 28 to get the compressed size.
  Bytes out = salt;
  out.insert(out.end(), verifier, verifier + sizeof verifier);
  out.insert(out.end(), encrypted.begin(), encrypted.end());
  out.insert(out.end(), code, code + sizeof code);
  return out;
}

// Notes which threads read from it.
struct ThreadNotingStream : MemoryStream {
  using MemoryStream::MemoryStream;
  int64_t Read(void* buffer, int64_t count) override {
    {
      // The header check and the pipeline's reader may run on different threads, so the set is
      // guarded. The lock is released before the read itself and does not order the reads.
      std::lock_guard<std::mutex> hold(lock);
      readers.insert(std::this_thread::get_id());
    }
    return MemoryStream::Read(buffer, count);
  }
  std::mutex lock;
  std::set<std::thread::id> readers;
};

// Counts the block first and throws afterwards, so cancelAt 3 leaves inputBlocks at 3. A value of
// 0 never matches, because the count is at least 1 by then.
struct CancellingHost : RecordingHost {
  void BeforeInputBlock() override {
    RecordingHost::BeforeInputBlock();
    if (inputBlocks == cancelAt) throw platform::Exception("cancelled");
  }
  int cancelAt = 0;
};

// One row of the comparison between one and two threads. cutAt counts from the start of the
// encrypted payload, after the salt and verifier or the 12-byte header. secondDisk needs a nonzero
// cutAt, since otherwise the second stream stays empty.
struct OverlapCase {
  const char* name;
  bool aes;
  std::string password;   // the one the data is read with ("pw" made it)
  size_t extra;           // stored bytes after the end of the Deflate stream
  size_t cutAt;           // the archive ends this far into the data (0: whole)
  bool secondDisk;        // ...and the rest comes as the next disk
  int64_t declaredLess;   // declared size this much below the real one
  int cancelAt;           // the host stops the run before this input block
};

// Everything the entry's decoding shows to the outside.
struct OverlapOutcome {
  // Either the number of the TDecodeEnd or "error: " with the exception's text, so that results
  // and failures compare as one string.
  std::string end;
  Bytes output;
  std::vector<int64_t> writes;
  std::vector<uint32_t> blocks;
  std::vector<uint64_t> totals;
  int inputBlocks = 0;
  int diskChanges = 0;
  uint32_t crc = 0;
  uint64_t written = 0;
  int64_t position = 0;  // of the stream the decoding ended on
  // Stays false for traditional encryption and for runs that ended in an exception.
  bool codeOk = false;
  bool otherThreadRead = false;
};

// Builds the archive of one case, decodes it with or without the second thread and gathers what
// can be observed. Everything is rebuilt on each call from fixed seeds, so two calls differ only
// in `overlap`.
OverlapOutcome DecodeOverlapCase(const OverlapCase& c, const Bytes& plain, bool overlap) {
  Bytes payload = ziptest::DeflateRaw(plain);
  const Bytes tail = Noise(c.extra, 11);
  // The tail is added before encryption, so it counts as compressed data of the entry although
  // inflate finishes ahead of it.
  payload.insert(payload.end(), tail.begin(), tail.end());
  const uint32_t crc = ziptest::Crc32(plain);
  const Bytes stored = c.aes ? EncryptAes("pw", payload) : EncryptTraditional("pw", payload, crc >> 24);
  ziptest::Entry e = ziptest::Raw("secret", 8, stored, crc, plain.size() - static_cast<size_t>(c.declaredLess));
  e.flags = 1;
  ziptest::ZipBuilder zip;
  zip.Add(e);
  ThreadNotingStream archive(zip.Build());
  const size_t headerEnd = zip.LastLayout().localOffsets[0] + 30 + e.name.size();
  ThreadNotingStream second;
  if (c.cutAt != 0) {
    const size_t cut = headerEnd + (c.aes ? 18 : 12) + c.cutAt;
    if (c.secondDisk) second.data.assign(archive.data.begin() + static_cast<long>(cut), archive.data.end());
    archive.data.resize(cut);
  }
  TDecodeEntry entry;
  entry.method = 8;
  entry.encrypted = true;
  entry.aesStrength = c.aes ? 3 : 0;
  entry.compressedSize = static_cast<int64_t>(stored.size()) - (c.aes ? 28 : 12);
  entry.uncompressedSize = e.uncompressedSize;
  entry.localHeaderOffset = zip.LastLayout().localOffsets[0];
  entry.localNameLength = static_cast<uint16_t>(e.name.size());

  TDecodePipeline p;
  p.SetStageOverlap(overlap);
  CancellingHost host;
  host.cancelAt = c.cancelAt;
  if (c.secondDisk) host.nextDisks.push_back(&second);
  MemoryStream output;
  archive.position = static_cast<int64_t>(headerEnd);
  // The result of the check is ignored on purpose: the cases with a wrong password go on to decode
  // with wrong keys.
  if (c.aes)
    p.CheckAesPassword(archive, 3, c.password);
  else
    p.CheckTraditionalHeader(archive, c.password);
  OverlapOutcome o;
  TStream* s = &archive;
  try {
    o.end = std::to_string(static_cast<int>(p.Decode(s, entry, output, true, host)));
    // After a disk change `s` points to the second stream, so the code is read from there and not
    // from `archive`.
    if (c.aes) o.codeOk = p.AesCodeMatches(*s);
  } catch (const std::exception& error) {
    o.end = std::string("error: ") + error.what();
  }
  o.output = output.data;
  o.writes = output.writeSizes;
  o.blocks = host.blocks;
  o.totals = host.totals;
  o.inputBlocks = host.inputBlocks;
  o.diskChanges = host.diskChanges;
  o.crc = p.Crc();
  o.written = p.BytesWritten();
  o.position = s->Seek(0, zipcomp::SeekOrigin::Current);
  // The sets are read without their lock, which requires that the reading thread has finished by
  // the time Decode returns or throws. The calling thread's own reads, such as the header check,
  // do not count.
  for (auto* stream : {&archive, &second})
    for (const auto& id : stream->readers) o.otherThreadRead |= id != std::this_thread::get_id();
  return o;
}

TEST(DecodingPipeline, ReadingOnASecondThreadChangesNothingButTheThread) {
  // Mostly incompressible, so that the stored data spans many blocks.
  Bytes plain = Noise(260000, 21);
  const Bytes text = Pattern(90001);
  plain.insert(plain.end(), text.begin(), text.end());
  const OverlapCase cases[] = {
      {"traditional", false, "pw", 0, 0, false, 0, 0},
      {"AES", true, "pw", 0, 0, false, 0, 0},
      {"traditional, wrong password", false, "other", 0, 0, false, 0, 0},
      {"AES, wrong password", true, "other", 0, 0, false, 0, 0},
      {"traditional, data past the stream's end", false, "pw", 70000, 0, false, 0, 0},
      {"AES, data past the stream's end", true, "pw", 70000, 0, false, 0, 0},
      {"traditional, archive cut short", false, "pw", 0, 150001, false, 0, 0},
      {"AES, archive cut short", true, "pw", 0, 100000, false, 0, 0},
      {"traditional, rest on the next disk", false, "pw", 0, 70001, true, 0, 0},
      {"AES, rest on the next disk", true, "pw", 0, 32768 * 3, true, 0, 0},
      {"traditional, more than declared", false, "pw", 0, 0, false, 100000, 0},
      {"traditional, cancelled at block 3", false, "pw", 0, 0, false, 0, 3},
      {"AES, cancelled at block 9", true, "pw", 0, 0, false, 0, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const OverlapOutcome one = DecodeOverlapCase(c, plain, false);
    const OverlapOutcome two = DecodeOverlapCase(c, plain, true);
    // These two checks keep the comparison meaningful: if the option were ignored, both runs would
    // take the same path and agree trivially.
    EXPECT_FALSE(one.otherThreadRead);
    EXPECT_TRUE(two.otherThreadRead);
    EXPECT_EQ(two.end, one.end);
    EXPECT_EQ(two.output, one.output);
    EXPECT_EQ(two.writes, one.writes);
    EXPECT_EQ(two.blocks, one.blocks);
    EXPECT_EQ(two.totals, one.totals);
    // A thread that reads ahead must not make the host see more blocks than the single-threaded
    // run, or cancelling and progress would shift.
    EXPECT_EQ(two.inputBlocks, one.inputBlocks);
    EXPECT_EQ(two.diskChanges, one.diskChanges);
    EXPECT_EQ(two.crc, one.crc);
    EXPECT_EQ(two.written, one.written);
    // Blocks read ahead must not leave the stream further on. The AES code is read from this
    // position.
    EXPECT_EQ(two.position, one.position);
    EXPECT_EQ(two.codeOk, one.codeOk);
  }
  // The cases mean what they say on one thread.
  const OverlapOutcome good = DecodeOverlapCase(cases[1], plain, true);
  EXPECT_EQ(good.output, plain);
  EXPECT_TRUE(good.codeOk);
  // The rows are picked by index: 6 is the archive cut short, 8 the rest on the next disk, 11 the
  // cancelled run. Inserting a row above them shifts these numbers.
  EXPECT_EQ(DecodeOverlapCase(cases[6], plain, true).end, "error: Premature end of file reached");
  EXPECT_EQ(DecodeOverlapCase(cases[8], plain, true).output, plain);
  EXPECT_EQ(DecodeOverlapCase(cases[11], plain, true).end, "error: cancelled");
}

// Halves go to the even neighbour: 1 of 200 is 0.5 and gives 0, 3 of 200 is 1.5 and gives 2, 5 of
// 200 is 2.5 and also gives 2. A total of zero or less gives 0. The INT64_MAX rows would overflow
// a plain done * 100 in 64 bits.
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
