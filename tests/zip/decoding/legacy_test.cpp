// The Shrunk, Reduced and Imploded decoders: round trips through the test
// writers, hand-made streams for the corners of each format, damaged data,
// the peer corpus's real archives, and one damaged entry inside a run.
#include "../../../zip/src/decoding/legacy.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../../../zip/src/decoding/crc32.h"
#include "decode_one.h"
#include "fixture_support.h"
#include "legacy_writers.h"
#include "memory_stream.h"
#include "temp_dir.h"
#include "test_paths.h"
#include "zip_writer.h"
#include "zipextractor.h"

namespace {

using zipcomp::TDecodeEnd;
using ziptest::BitWriter;
using ziptest::Bytes;
using ziptest::ImplodeTokens;

Bytes Text(size_t n, uint32_t seed = 1) { return ziptest::WordText(n, seed); }

using decodingtest::Noise;

// Noise with repeats: copies of earlier pieces at every distance up to
// 16 KB, some bytes 144 among them.
Bytes Mixed(size_t n) {
  Bytes b = Noise(512, 3);
  uint32_t x = 11;
  while (b.size() < n) {
    x = x * 1103515245u + 12345u;
    const size_t len = 3 + (x >> 8) % 300, back = 1 + (x >> 12) % std::min<size_t>(b.size(), 16384);
    for (size_t i = 0; i < len && b.size() < n; ++i) b.push_back(b[b.size() - back]);
    b.push_back(static_cast<uint8_t>(x >> 24));
    if (x & 1) b.push_back(144);
  }
  b.resize(n);
  return b;
}

using Decoded = ziptest::DecodedEntry;

// One entry of the given method through the pipeline with the component's
// legacy decoders.
Decoded Decode(uint16_t method, const Bytes& stored, uint64_t declared, uint16_t bitFlags = 0) {
  return ziptest::DecodeOne(method, stored, declared, bitFlags);
}

void ExpectDecodes(uint16_t method, const Bytes& stored, const Bytes& plain, uint16_t bitFlags, const std::string& what) {
  const Decoded d = Decode(method, stored, plain.size(), bitFlags);
  EXPECT_EQ(d.end, TDecodeEnd::Completed) << what;
  EXPECT_EQ(d.out.size(), plain.size()) << what;
  EXPECT_TRUE(d.out == plain) << what;
  EXPECT_EQ(d.crc, ziptest::Crc32(plain)) << what;
}

// ------------------------------------------------------------ round trips

TEST(LegacyMethods, RoundTripsThroughTheWriters) {
  const struct {
    const char* name;
    Bytes plain;
  } inputs[] = {
      {"one byte", Bytes{'A'}},
      {"text", Text(200000)},
      {"noise", Noise(40000)},
      {"mixed", Mixed(150000)},
      {"one byte repeated", Bytes(70000, 'z')},
  };
  for (const auto& in : inputs) {
    const std::string n = in.name;
    ExpectDecodes(1, ziptest::Shrink(in.plain), in.plain, 0, n + ", shrunk");
    ExpectDecodes(1, ziptest::Shrink(in.plain, {300, false}), in.plain, 0, n + ", shrunk, clearing every 300 codes");
    ExpectDecodes(1, ziptest::Shrink(in.plain, {0, true}), in.plain, 0, n + ", shrunk, never clearing");
    for (int factor = 1; factor <= 4; ++factor) {
      for (uint32_t followers : {0u, 5u, 63u})
        ExpectDecodes(static_cast<uint16_t>(1 + factor), ziptest::Reduce(in.plain, factor, followers), in.plain, 0,
                      n + ", reduced, factor " + std::to_string(factor) + ", sets of " + std::to_string(followers));
    }
    for (uint16_t flags : {0, 2, 4, 6})
      ExpectDecodes(6, ziptest::Implode(in.plain, flags), in.plain, flags, n + ", imploded, flags " + std::to_string(flags));
  }
}

TEST(LegacyMethods, EmptyEntriesWriteNothing) {
  for (uint16_t method = 1; method <= 6; ++method) {
    const Decoded d = Decode(method, Bytes(), 0);
    EXPECT_EQ(d.end, TDecodeEnd::Completed) << method;
    EXPECT_TRUE(d.out.empty()) << method;
  }
}

// ------------------------------------------------------------ Shrunk

// Codes of the given widths, least-significant bit first.
Bytes Codes(std::initializer_list<std::pair<uint32_t, uint32_t>> codes) {
  BitWriter w;
  for (auto [code, width] : codes) w.Put(code, width);
  return w.Finish();
}

TEST(Unshrink, CornersOfTheCodeStream) {
  const struct {
    const char* name;
    Bytes stored;
    std::string plain;
  } cases[] = {
      {"one byte is one 9-bit code", Bytes{'A', 0}, "A"},
      // 257 is not defined yet when it comes: the previous string and its
      // own first byte.
      {"a code not yet defined", Codes({{'a', 9}, {257, 9}, {257, 9}}), "aaaaa"},
      // 256, 1: every later code one bit wider.
      {"the code size grows", Codes({{'a', 9}, {256, 9}, {1, 9}, {'b', 10}, {257, 10}}), "abab"},
      // 256, 2 with a table of {257 "ab", 258 "ba", 259 "abc"}: 258 and
      // 259 are leaves and go, 257 is a prefix and stays; the free codes
      // 258 and 259 then take "ca" and "aa" (without the clear they would
      // still be "ba" and "abc").
      {"a partial clear keeps the prefixes",
       Codes({{'a', 9}, {'b', 9}, {257, 9}, {'c', 9}, {256, 9}, {2, 9}, {'a', 9}, {257, 9}, {258, 9}, {259, 9}}),
       "ababcaabcaaa"},
  };
  for (const auto& c : cases) {
    const Bytes plain(c.plain.begin(), c.plain.end());
    ExpectDecodes(1, c.stored, plain, 0, c.name);
  }
}

TEST(Unshrink, OutputStopsAtTheDeclaredSize) {
  const Bytes plain = Text(5000);
  const Decoded d = Decode(1, ziptest::Shrink(plain), 1234);
  EXPECT_EQ(d.end, TDecodeEnd::Completed);
  EXPECT_TRUE(d.out == Bytes(plain.begin(), plain.begin() + 1234));
}

TEST(Unshrink, DamagedStreamsEndTheEntry) {
  // Codes wider than 13 bits.
  Bytes tooWide = Codes({{'a', 9}});
  {
    BitWriter w;
    w.Put('a', 9);
    for (uint32_t width = 9; width <= 13; ++width) w.Put(256, width), w.Put(1, width);
    w.Put('b', 14);
    tooWide = w.Finish();
  }
  EXPECT_EQ(Decode(1, tooWide, 10).end, TDecodeEnd::Damaged);
  // A chain that keeps leading back to an undefined previous code.
  EXPECT_EQ(Decode(1, Codes({{300, 9}, {301, 9}}), 100000).end, TDecodeEnd::Damaged);
}

// ------------------------------------------------------------ Reduced

// A Reduced stream without follower sets: the bytes as they are.
Bytes PlainReduced(std::initializer_list<uint8_t> bytes) {
  BitWriter w;
  for (int c = 0; c < 256; ++c) w.Put(0, 6);
  for (uint8_t b : bytes) w.Put(b, 8);
  return w.Finish();
}

TEST(Unreduce, CornersOfTheExpansion) {
  const struct {
    const char* name;
    int factor;
    Bytes stored;
    Bytes plain;
  } cases[] = {
      {"DLE 0 is a literal DLE", 1, PlainReduced({'a', 144, 0, 'b'}), Bytes{'a', 144, 'b'}},
      // Length 2 + 3 from distance 10, with one byte written so far.
      {"a copy from before the data gives zeros", 1, PlainReduced({'x', 144, 2, 9}), Bytes{'x', 0, 0, 0, 0, 0}},
      // Factor 1: a length field of 127 continues in the next byte:
      // 127 + 10 + 3 bytes from distance 1.
      {"the length escape", 1, PlainReduced({'a', 144, 127, 10, 0}), Bytes(141, 'a')},
      // Factor 4: distance high bits 0xF, length 1 + 3: from 4096 back.
      {"the longest distance", 4, PlainReduced({'q', 144, 0xF1, 0xFF}), Bytes{'q', 0, 0, 0, 0}},
  };
  for (const auto& c : cases) ExpectDecodes(static_cast<uint16_t>(1 + c.factor), c.stored, c.plain, 0, c.name);
}

TEST(Unreduce, DamagedStreamsEndTheEntry) {
  const Bytes plain = Mixed(20000);
  Bytes cut = ziptest::Reduce(plain, 2);
  cut.resize(cut.size() / 2);
  EXPECT_EQ(Decode(3, cut, plain.size()).end, TDecodeEnd::Damaged);
  // A set of 3 followers read with 2 bits: index 3 lies outside it.
  BitWriter w;
  for (int c = 255; c > 0; --c) w.Put(0, 6);
  w.Put(3, 6);
  for (uint8_t b : {'a', 'b', 'c'}) w.Put(b, 8);
  w.Put(0, 1), w.Put(3, 2);
  EXPECT_EQ(Decode(2, w.Finish(), 5).end, TDecodeEnd::Damaged);
  // Sets cut short.
  EXPECT_EQ(Decode(2, Bytes(10, 0xFF), 5).end, TDecodeEnd::Damaged);
}

// ------------------------------------------------------------ Imploded

TEST(Explode, CornersOfTheTokens) {
  const struct {
    const char* name;
    uint16_t flags;
    Bytes stored;
    Bytes plain;
  } cases[] = {
      {"two trees: shortest match 2", 0, ImplodeTokens(0).Literal('a').Literal('b').Match(2, 2).Finish(),
       Bytes{'a', 'b', 'a', 'b'}},
      {"three trees: shortest match 3", 4, ImplodeTokens(4).Literal('a').Literal('b').Match(2, 3).Finish(),
       Bytes{'a', 'b', 'a', 'b', 'a'}},
      {"length code 63 and 255: 320", 0, ImplodeTokens(0).Literal('z').Match(1, 320).Finish(), Bytes(321, 'z')},
      {"length code 63 and 255 with the literal tree: 321", 4, ImplodeTokens(4).Literal('z').Match(1, 321).Finish(),
       Bytes(322, 'z')},
      {"a copy from before the data gives zeros", 2, ImplodeTokens(2).Literal('k').Match(8192, 3).Finish(),
       Bytes{'k', 0, 0, 0}},
  };
  for (const auto& c : cases) ExpectDecodes(6, c.stored, c.plain, c.flags, c.name);
}

TEST(Explode, TheEightKDictionaryReachesFurtherThanFourK) {
  Bytes plain = Noise(6000, 5);
  const Bytes head(plain.begin(), plain.begin() + 300);
  plain.insert(plain.end(), head.begin(), head.end());  // 6000 back
  for (uint16_t flags : {2, 6}) ExpectDecodes(6, ziptest::Implode(plain, flags), plain, flags, "8K");
  // Read as a 4 KB dictionary the same stream means something else.
  const Decoded d = Decode(6, ziptest::Implode(plain, 2), plain.size(), 0);
  EXPECT_FALSE(d.end == TDecodeEnd::Completed && d.out == plain);
}

TEST(Explode, AMatchPastTheDeclaredSizeIsCut) {
  const Decoded d = Decode(6, ImplodeTokens(0).Literal('a').Match(1, 100).Finish(), 50);
  EXPECT_EQ(d.end, TDecodeEnd::Completed);
  EXPECT_TRUE(d.out == Bytes(50, 'a'));
}

TEST(Explode, DamagedStreamsEndTheEntry) {
  const struct {
    const char* name;
    Bytes stored;
  } cases[] = {
      // count byte, then groups (high 4 bits: repeat - 1, low 4: length - 1)
      {"a tree of fewer codes than symbols", Bytes{0x00, 0xF5}},
      {"a tree of more codes than symbols", Bytes{0x04, 0xF5, 0xF5, 0xF5, 0xF5, 0xF5}},
      {"over-subscribed lengths", Bytes{0x03, 0xF4, 0xF4, 0xF4, 0xF4}},
      {"incomplete lengths", Bytes{0x03, 0xF6, 0xF6, 0xF6, 0xF6}},
      {"trees cut short", Bytes{0x03, 0xF5}},
  };
  for (const auto& c : cases) EXPECT_EQ(Decode(6, c.stored, 10).end, TDecodeEnd::Damaged) << c.name;
  const Bytes plain = Mixed(30000);
  Bytes cut = ziptest::Implode(plain, 6);
  cut.resize(cut.size() * 2 / 3);
  EXPECT_EQ(Decode(6, cut, plain.size(), 6).end, TDecodeEnd::Damaged);
}

// ------------------------------------------------------------ in a run

TEST(LegacyMethods, ADamagedEntryEndsOnlyItselfInARun) {
  const Bytes plain = Text(30000);
  Bytes cut = ziptest::Implode(plain, 4);
  cut.resize(cut.size() / 2);
  ziptest::Entry damaged = ziptest::Raw("damaged.txt", 6, cut, 0, plain.size());  // CRC 0: not checked
  damaged.flags = 4;
  ziptest::Entry shrunk = ziptest::Raw("shrunk.txt", 1, ziptest::Shrink(plain), ziptest::Crc32(plain), plain.size());
  ziptest::Entry reduced =
      ziptest::Raw("reduced.txt", 5, ziptest::Reduce(plain, 4), ziptest::Crc32(plain), plain.size());
  ziptest::ZipBuilder zip;
  zip.Add(damaged).Add(shrunk).Add(reduced);
  ziptest::TempDir dir;
  zipcomp::TZipExtractor z;
  z.SetZipName(ziptest::ComponentPath(dir.Write("a.zip", zip.Build())));
  z.SetDestDir(ziptest::ComponentPath(dir / "out"));
  z.SetDoAll(true);
  z.SetDoProcessMessages(false);
  std::vector<int> good, bad;
  z.OnEndUnZip = [&](zipcomp::TObject*, int i, const platform::WideString&) { good.push_back(i); };
  z.OnBadCRC = [&](zipcomp::TObject*, uint32_t, uint32_t, int i) { bad.push_back(i); };
  EXPECT_EQ(z.UnZip(), 2);
  EXPECT_EQ(good, (std::vector<int>{1, 2}));
  EXPECT_EQ(bad, (std::vector<int>{0}));
  EXPECT_FALSE(std::filesystem::exists(dir / "out" / "damaged.txt"));
  EXPECT_TRUE(ziptest::ReadFileBytes(dir / "out" / "reduced.txt") == plain);
}

}  // namespace
