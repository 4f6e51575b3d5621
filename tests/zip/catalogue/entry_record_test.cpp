// Entry records: reading central records and local headers, the extra
// blocks the component understands, name decoding, date repair, the ZIP64
// rule and copying.
#include <gtest/gtest.h>

#include "memory_stream.h"
#include "zip_writer.h"
#include "zipextractor.h"

namespace {

using zipcomp::TStream;
using zipcomp::TZipHeaderInfo;
using ziptest::Bytes;
using ziptest::MemoryStream;

// One central record built by the writer, the stream standing at it.
struct CentralFixture {
  // ReadCentral reads at the current position and does not search, so the stream is placed on the
  // central record. The start is kept because the tests measure positions and cut the data
  // relative to it.
  explicit CentralFixture(const ziptest::Entry& e) {
    ziptest::ZipBuilder zip;
    zip.Add(e);
    stream.data = zip.Build();
    start = zip.LastLayout().centralStart;
    stream.position = static_cast<int64_t>(start);
  }
  bool Read(TZipHeaderInfo& rec) {
    TStream* s = &stream;
    return rec.ReadCentral(s);
  }
  MemoryStream stream;
  uint64_t start = 0;
};

// These values are what a record holds before anything is read or set. Both extra value pointers
// start null, so the effective sizes come from the plain fields until a ZIP64 record is needed.
TEST(EntryRecord, ANewRecordStartsWithTheFormatsDefaults) {
  TZipHeaderInfo r;
  EXPECT_EQ(r.MadeByVersion, 45);
  EXPECT_EQ(r.NeededVersion, 20);
  EXPECT_EQ(r.CompressionMethod, 8);
  EXPECT_EQ(r.Crc32, 0xFFFFFFFFu);
  EXPECT_EQ(r.InternalAttributes, 1);
  EXPECT_EQ(r.ExternalAttributes, 0x20u);
  EXPECT_EQ(r.Zip64Values(), nullptr);
  EXPECT_EQ(r.AesInfo(), nullptr);
}

TEST(EntryRecord, CentralRecordFieldsAndPosition) {
  ziptest::Entry e = ziptest::Deflated("docs/readme.txt", ziptest::ToBytes(std::string(1000, 'r')));
  e.madeBy = 0x031E;
  e.internalAttributes = 1;
  e.externalAttributes = 0x81A40000u;
  e.comment = "note";
  e.centralExtra = ziptest::ExtraBlock(0x000A, Bytes(32, 0));
  CentralFixture f(e);
  TZipHeaderInfo r;
  ASSERT_TRUE(f.Read(r));
  EXPECT_EQ(r.MadeByVersion, 0x031E);
  EXPECT_EQ(r.CompressionMethod, 8);
  EXPECT_EQ(r.Crc32, e.crc);
  EXPECT_EQ(r.CompressedSize64(), e.data.size());
  EXPECT_EQ(r.UncompressedSize64(), 1000u);
  EXPECT_EQ(r.CommentLength, 4);
  // Reading the central record takes over the comment's length but not its text, hence a length of
  // 4 beside an empty comment.
  EXPECT_TRUE(r.EntryComment().empty());
  // The length covers the block's 4-byte id and size header as well as its 32 bytes of data.
  EXPECT_EQ(r.CentralExtraLength, 36);
  EXPECT_EQ(r.ExternalAttributes, 0x81A40000u);
  EXPECT_EQ(r.CentralHeaderOffset, f.start);
  EXPECT_EQ(r.LocalHeaderOffset64(), 0u);
  // The stored slash comes out as a backslash, and the directory keeps its trailing separator.
  EXPECT_EQ(r.Directory(), u"docs\\");
  EXPECT_EQ(r.FileName(), u"readme.txt");
  // The stream stands at the extra field.
  EXPECT_EQ(static_cast<uint64_t>(f.stream.position), f.start + 46 + 15);
  // The central header's fixed part is 46 bytes and the name "docs/readme.txt" is 15, so the extra
  // field starts 61 bytes after the record.
  EXPECT_EQ(r.ExtraFieldPosition(), f.start + 46 + 15);
}

// A caller may try a read and go on from the same place when it fails. ReadCentral therefore has
// to put the position back and leave the name untouched, even when the damage shows only after the
// fixed header was read.
TEST(EntryRecord, FailedReadsRestoreTheStreamAndKeepTheRecord) {
  struct Case {
    const char* name;
    void (*damage)(Bytes&, size_t central);
  } cases[] = {
      {"wrong signature", [](Bytes& b, size_t c) { b[c] = 'Q'; }},
      {"header cut short", [](Bytes& b, size_t c) { b.resize(c + 40); }},
      {"name cut short", [](Bytes& b, size_t c) { b.resize(c + 46 + 3); }},
  };
  // The cuts leave 40 of the 46 header bytes in one case, and 3 of the 8 name bytes in the other.
  for (const auto& c : cases) {
    CentralFixture f(ziptest::Stored("name.txt", "x"));
    c.damage(f.stream.data, f.start);
    TZipHeaderInfo r;
    r.SetName(u"before");
    EXPECT_FALSE(f.Read(r)) << c.name;
    EXPECT_EQ(static_cast<uint64_t>(f.stream.position), f.start) << c.name;
    EXPECT_EQ(r.FileName(), u"before") << c.name;
  }
}

// Each flag turns one central field into its escape value. The block holds values just for the
// escaped fields, and the last four members are the effective values expected after the read.
struct Zip64Case {
  const char* name;
  bool escUncompressed, escCompressed, escOffset, escDisk;
  Bytes block;  // ZIP64 block data
  uint64_t uncompressed, compressed, offset;
  uint32_t disk;
};

Bytes Le64s(std::initializer_list<uint64_t> values) {
  Bytes b;
  for (uint64_t v : values) ziptest::Put64(b, v);
  return b;
}

// A ZIP64 block has no tags for its values. They stand in the fixed order uncompressed size,
// compressed size, offset, disk, and a field that is not escaped has no place in the block. With
// the compressed size alone escaped, the first 8 bytes are therefore that size.
TEST(EntryRecord, Zip64BlockValuesInFormatOrder) {
  const Zip64Case cases[] = {
      {"both sizes", true, true, false, false, Le64s({111, 222}), 111, 222, 0, 5},
      {"compressed only takes the first 8 bytes", false, true, false, false, Le64s({222}), 7, 222, 0, 5},
      {"offset only", false, false, true, false, Le64s({0x123456789ull}), 7, 6, 0x123456789ull, 5},
      {"all four", true, true, true, true,
       [] {
         // The disk number takes 4 bytes and not 8, so the full block is 3 * 8 + 4 = 28 bytes.
         Bytes b = Le64s({1, 2, 3});
         ziptest::Put32(b, 70000);
         return b;
       }(),
       1, 2, 3, 70000},
  };
  for (const auto& c : cases) {
    ziptest::Entry e = ziptest::Stored("z.bin", "x");
    // The plain values 7, 6 and 5 do not occur in the blocks, so a value taken from the wrong
    // source shows up in the comparison.
    e.centralUncompressedField = c.escUncompressed ? 0xFFFFFFFFu : 7u;
    e.centralCompressedField = c.escCompressed ? 0xFFFFFFFFu : 6u;
    e.centralOffsetField = c.escOffset ? 0xFFFFFFFFu : 0u;
    e.startDisk = c.escDisk ? 0xFFFF : 5;
    e.centralExtra = ziptest::ExtraBlock(0x0001, c.block);
    CentralFixture f(e);
    TZipHeaderInfo r;
    ASSERT_TRUE(f.Read(r)) << c.name;
    EXPECT_EQ(r.UncompressedSize64(), c.uncompressed) << c.name;
    EXPECT_EQ(r.CompressedSize64(), c.compressed) << c.name;
    if (c.escOffset) {
      EXPECT_EQ(r.LocalHeaderOffset64(), c.offset) << c.name;
    }
    EXPECT_EQ(r.StartDisk32(), c.disk) << c.name;
    // The recorded length includes the block's 4-byte header: 20 for two sizes, 32 for all four
    // values.
    EXPECT_EQ(r.Zip64ExtraLength, c.block.size() + 4) << c.name;
  }
}

// A ZIP64 block without room for every value the escapes call for would
// leave 0xFFFFFFFF standing as a size or offset: the record is damaged. With
// no ZIP64 block at all the raw values stand.
TEST(EntryRecord, Zip64BlockTooShortForItsEscapesIsDamaged) {
  ziptest::Entry e = ziptest::Stored("z.bin", "x");
  e.centralUncompressedField = 0xFFFFFFFFu;
  e.centralCompressedField = 0xFFFFFFFFu;
  // Two escapes call for 16 bytes, and the block has 8.
  e.centralExtra = ziptest::ExtraBlock(0x0001, Le64s({111}));
  CentralFixture shortBlock(e);
  TZipHeaderInfo r;
  EXPECT_FALSE(shortBlock.Read(r));

  e.centralExtra.clear();
  CentralFixture noBlock(e);
  // The same record object is used again after the failed read, so a failure must not keep it from
  // reading a good record.
  ASSERT_TRUE(noBlock.Read(r));
  EXPECT_EQ(r.UncompressedSize64(), 0xFFFFFFFFu);
}

// The working record of a run is assigned entry after entry: the ZIP64 and
// AES values of one must not stay for the next.
TEST(EntryRecord, AssignDropsExtraValuesTheSourceLacks) {
  ziptest::Entry big = ziptest::Stored("big.bin", "x");
  big.centralUncompressedField = 0xFFFFFFFFu;
  big.centralCompressedField = 0xFFFFFFFFu;
  big.centralExtra = ziptest::ExtraBlock(0x0001, Le64s({5000000000ull, 5000000000ull}));
  CentralFixture bigFixture(big);
  TZipHeaderInfo first, working;
  ASSERT_TRUE(bigFixture.Read(first));
  // The ZIP64 values have to arrive in the working record first. Without this step the later check
  // for null would prove nothing.
  working.Assign(first);
  ASSERT_EQ(working.UncompressedSize64(), 5000000000ull);

  ziptest::Entry small = ziptest::Stored("small.bin", "x");
  small.centralUncompressedField = 0xFFFFFFFFu;  // an escape with no ZIP64 block: the raw value
  CentralFixture smallFixture(small);
  TZipHeaderInfo second;
  ASSERT_TRUE(smallFixture.Read(second));
  // The second entry's uncompressed size is an escape. Had the first entry's ZIP64 values stayed,
  // it would come out as 5000000000 instead of the raw 0xFFFFFFFF.
  working.Assign(second);
  EXPECT_EQ(working.Zip64Values(), nullptr);
  EXPECT_EQ(working.UncompressedSize64(), 0xFFFFFFFFu);
  EXPECT_EQ(working.CompressedSize64(), second.CompressedSize64());
}

// Method 99 only says that the entry is AES encrypted. The method used under the encryption stands
// in the AES block, and reading the record puts it in place of 99. An unknown strength code gives
// strength 0 but still yields the method; a missing block, or one with 6 bytes of data where 7 are
// needed, gives 0 for both.
TEST(EntryRecord, AesBlockGivesTheRealMethodAndStrength) {
  struct Case {
    const char* name;
    Bytes extra;
    uint16_t method;
    uint8_t strength;
  } cases[] = {
      {"AES-256 over Deflate", ziptest::AesBlock(2, 3, 8), 8, 3},
      {"AES-128 over Stored", ziptest::AesBlock(1, 1, 0), 0, 1},
      {"unknown strength code", ziptest::AesBlock(2, 5, 8), 8, 0},
      {"no AES block", Bytes(), 0, 0},
      {"AES block too short", ziptest::ExtraBlock(0x9901, Bytes{2, 0, 'A', 'E', 3, 8}), 0, 0},
  };
  for (const auto& c : cases) {
    ziptest::Entry e = ziptest::Stored("secret.txt", "x");
    e.method = 99;
    // Bit 0 of the flags marks encryption. IsEncrypted holds in all the cases, also where no
    // usable AES block is found.
    e.flags = 1;
    e.centralExtra = c.extra;
    CentralFixture f(e);
    TZipHeaderInfo r;
    ASSERT_TRUE(f.Read(r)) << c.name;
    EXPECT_EQ(r.CompressionMethod, c.method) << c.name;
    EXPECT_EQ(r.EffectiveMethod(), c.method) << c.name;
    EXPECT_EQ(r.AesStrength, c.strength) << c.name;
    EXPECT_TRUE(r.IsEncrypted()) << c.name;
  }
}

TEST(EntryRecord, UnicodePathBlockReplacesTheName) {
  struct Case {
    const char* name;
    std::string utf8;
    std::u16string directory, fileName;
  } cases[] = {
      {"mismatching CRC is not checked", "\xE4\xB8\xAD/\xE6\x96\x87.txt", u"\u4E2D\\", u"\u6587.txt"},
      {"invalid UTF-8 leaves the header's name", "bad\xFF", u"plain\\", u"name.txt"},
  };
  for (const auto& c : cases) {
    ziptest::Entry e = ziptest::Stored("plain/name.txt", "x");
    // The CRC in the block is meant to match the header's name, and this one does not. The first
    // case shows that the name is replaced all the same.
    e.centralExtra = ziptest::UnicodePathBlock(0xDEADBEEF, c.utf8);
    CentralFixture f(e);
    TZipHeaderInfo r;
    ASSERT_TRUE(f.Read(r)) << c.name;
    EXPECT_EQ(r.Directory(), c.directory) << c.name;
    EXPECT_EQ(r.FileName(), c.fileName) << c.name;
    // The block is kept on the record even when its name was rejected, so a non-null pointer does
    // not mean that the name came from it.
    ASSERT_NE(r.UnicodePathInfo(), nullptr);
    EXPECT_EQ(r.UnicodePathInfo()->NameCrc32, 0xDEADBEEFu);
  }
}

TEST(EntryRecord, ExtraBlocksRunningPastTheFieldEndTheWalk) {
  ziptest::Entry e = ziptest::Stored("a.txt", "x");
  // The compressed size is escaped so that the ZIP64 block ahead of the broken one has a visible
  // effect: 42 shows that blocks read before the walk ends keep their values.
  e.centralCompressedField = 0xFFFFFFFFu;
  // A block claiming 200 bytes in a field of 12, then nothing understood.
  Bytes extra = ziptest::ExtraBlock(0x0001, Le64s({42}));
  ziptest::Put16(extra, 0x7075);
  ziptest::Put16(extra, 200);
  e.centralExtra = extra;
  CentralFixture f(e);
  TZipHeaderInfo r;
  // A block that runs past the field ends the walk but does not make the record damaged, unlike a
  // ZIP64 block too short for its escapes.
  ASSERT_TRUE(f.Read(r));
  EXPECT_EQ(r.CompressedSize64(), 42u);
  EXPECT_EQ(r.UnicodePathInfo(), nullptr);
  EXPECT_EQ(r.FileName(), u"a.txt");
}

// The split comes after the last separator. A name ending in a slash has an empty file name, which
// is how a folder entry is told from a file, and a name without a separator has an empty
// directory.
TEST(EntryRecord, NameSplitsIntoDirectoryAndFileName) {
  struct Case {
    const char* stored;
    std::u16string directory, fileName;
  } cases[] = {
      {"docs/readme.txt", u"docs\\", u"readme.txt"},
      {"a/b", u"a\\", u"b"},
      {"x", u"", u"x"},
      {"docs/", u"docs\\", u""},
      {"a\\b/c", u"a\\b\\", u"c"},
      {"", u"", u""},
  };
  for (const auto& c : cases) {
    CentralFixture f(ziptest::Stored(c.stored, ""));
    TZipHeaderInfo r;
    ASSERT_TRUE(f.Read(r)) << c.stored;
    EXPECT_EQ(r.Directory(), c.directory) << c.stored;
    EXPECT_EQ(r.FileName(), c.fileName) << c.stored;
    // The directory's trailing separator counts: "docs\" and "readme.txt" give 5 + 10 = 15, the
    // length of the stored name.
    EXPECT_EQ(r.NameLength(), c.directory.size() + c.fileName.size()) << c.stored;
  }
}

TEST(EntryRecord, ANameIsDecodedTheWayItsFlagOriginAndRoundTripSay) {
  // The cases with bytes above 0x7F and no UTF-8 flag depend on the system's code pages. 0x82 in
  // page 437 and 0xE9 in page 1252 are both the letter U+00E9; under other pages the expected text
  // would differ, so those cases are passed over.
  const bool westernPages = platform::AnsiCodePage() == 1252 && platform::OemCodePage() == 437;
  struct Case {
    const char* name;
    std::string bytes;
    // Bit 11, 0x0800, is the flag that declares the name to be UTF-8.
    uint16_t flags;
    // The high byte is the host system and the low byte the version, so 0x0B14 is host 11 with
    // version 20.
    uint16_t madeBy;
    zipcomp::TOEMConvert oem;
    std::u16string expected;
    bool needsWesternPages;
  } cases[] = {
      {"UTF-8 flag", "caf\xC3\xA9", 0x0800, 20, zipcomp::oemFlexible, u"caf\u00E9", false},
      {"OEM bytes that survive the round trip read through ANSI", "caf\x82", 0, 20, zipcomp::oemFlexible,
       u"caf\u00E9", true},
      {"UTF-8 without the flag fails the round trip", "caf\xC3\xA9", 0, 20, zipcomp::oemFlexible, u"caf\u00E9",
       true},
      // A name that is not UTF-8 where UTF-8 is expected must never come
      // out empty, which would make the file a folder entry: without the
      // flag it reads in the ANSI code page, with it each stray byte
      // becomes U+FFFD.
      {"oemNever reads UTF-8, else ANSI", "caf\xE9", 0, 20, zipcomp::oemNever, u"caf\u00E9", true},
      {"host 11 reads UTF-8, else ANSI", "caf\xE9", 0, 0x0B14, zipcomp::oemFlexible, u"caf\u00E9", true},
      {"four-byte sequence", "\xF0\x9F\x98\x80", 0x0800, 20, zipcomp::oemFlexible, u"\U0001F600", false},
      {"truncated sequence", "ab\xE4\xB8", 0x0800, 20, zipcomp::oemFlexible, u"ab\uFFFD\uFFFD", false},
      {"flagged but not UTF-8", "\xC0\xAFx", 0x0800, 20, zipcomp::oemFlexible, u"\uFFFD\uFFFDx", false},
  };
  for (const auto& c : cases) {
    if (c.needsWesternPages && !westernPages) continue;
    ziptest::Entry e = ziptest::Stored(c.bytes, "");
    e.flags = c.flags;
    e.madeBy = c.madeBy;
    CentralFixture f(e);
    // The conversion setting has to be given before the read, since the name is decoded while the
    // central record is read.
    TZipHeaderInfo r(c.oem);
    ASSERT_TRUE(f.Read(r)) << c.name;
    EXPECT_EQ(r.FileName(), c.expected) << c.name;
  }
}

TEST(EntryRecord, DosDateTimeIsClamped) {
  using ziptest::DosDateTime;
  // Packs the fields without checking them, so that impossible dates can be made. The date fills
  // the upper 16 bits and the time the lower. Seconds are stored in units of two, so 30 stands for
  // 60 seconds and the largest valid value, 29, for 58.
  auto raw = [](uint32_t year, uint32_t month, uint32_t day, uint32_t h, uint32_t m, uint32_t s2) {
    return ((((year - 1980) << 9) | (month << 5) | day) << 16) | (h << 11) | (m << 5) | s2;
  };
  struct Case {
    const char* name;
    uint32_t in, out;
  } cases[] = {
      {"valid stays", DosDateTime(2020, 5, 17, 13, 45, 58), DosDateTime(2020, 5, 17, 13, 45, 58)},
      {"month 13", raw(2001, 13, 2, 1, 1, 1), raw(2001, 12, 2, 1, 1, 1)},
      {"month 0", raw(2001, 0, 2, 1, 1, 1), raw(2001, 1, 2, 1, 1, 1)},
      {"day 0", raw(2001, 3, 0, 1, 1, 1), raw(2001, 3, 1, 1, 1, 1)},
      {"60 seconds", raw(2001, 3, 4, 1, 1, 30), raw(2001, 3, 4, 1, 1, 29)},
      {"hour 24, minute 60", raw(2001, 3, 4, 24, 60, 0), raw(2001, 3, 4, 23, 59, 0)},
      {"year 2107", raw(2107, 3, 4, 0, 0, 0), raw(2099, 3, 4, 0, 0, 0)},
      {"31 February is kept", raw(2001, 2, 31, 0, 0, 0), raw(2001, 2, 31, 0, 0, 0)},
  };
  // Each field is clamped by itself, without a look at the others. That is why 31 February stays,
  // and why hour 24 becomes 23 without moving to the next day.
  for (const auto& c : cases) EXPECT_EQ(TZipHeaderInfo::SanitizeDosDateTime(c.in), c.out) << c.name;

  ziptest::Entry e = ziptest::Stored("d.txt", "");
  // Month, day and seconds are all out of range here, and ReadCentral has to repair them in one
  // go: 13 becomes 12, 0 becomes 1 and 30 becomes 29.
  e.dosDateTime = raw(2001, 13, 0, 1, 1, 30);
  CentralFixture f(e);
  TZipHeaderInfo r;
  ASSERT_TRUE(f.Read(r));
  EXPECT_EQ(r.ModifiedDateTime, raw(2001, 12, 1, 1, 1, 29));
}

TEST(EntryRecord, ALocalHeaderIsReadOnlyWhereItStands) {
  ziptest::ZipBuilder zip;
  // The prefix puts the header at a position other than zero, so the offset checked below has to
  // come from the stream's position.
  zip.Prefix(Bytes(100, 'x'));
  ziptest::Entry e = ziptest::Deflated("dir/file.bin", Bytes(500, 7));
  e.localExtra = ziptest::ExtraBlock(0x000A, Bytes(8, 0));
  zip.Add(e);
  MemoryStream s(zip.Build());
  s.position = 100;
  TZipHeaderInfo r;
  ASSERT_TRUE(r.ReadLocal(s));
  // A local header has no made-by field. The value becomes 0 and does not keep the 45 of a new
  // record.
  EXPECT_EQ(r.MadeByVersion, 0);
  EXPECT_EQ(r.LocalHeaderOffset64(), 100u);
  EXPECT_EQ(r.LocalExtraLength, 12);
  EXPECT_EQ(r.CompressedSize64(), e.data.size());
  EXPECT_EQ(r.UncompressedSize64(), 500u);
  EXPECT_EQ(r.Directory(), u"dir\\");
  EXPECT_EQ(r.FileName(), u"file.bin");
  // After the fixed 30 bytes and the 12 of "dir/file.bin" the stream stands at the local extra
  // field.
  EXPECT_EQ(s.position, 100 + 30 + 12);

  // One byte into the header the signature no longer matches. The read fails without searching
  // nearby, and the position stays where it was.
  s.position = 101;
  EXPECT_FALSE(r.ReadLocal(s));
  EXPECT_EQ(s.position, 101);
}

TEST(EntryRecord, SettersAndEffectiveValues) {
  TZipHeaderInfo r;
  r.SetDirectory(u"docs");
  // The setter adds the trailing separator, so "docs" and "a.txt" make a name of 5 + 5 = 10
  // characters.
  EXPECT_EQ(r.Directory(), u"docs\\");
  r.SetFileName(u"a.txt");
  EXPECT_EQ(r.NameLength(), 10);
  // 0xFFFFFFFE is the last size kept in the plain field alone. The next call goes past it, which
  // leaves the escape in the field and the real size in the ZIP64 values.
  r.SetCompressedSize64(0xFFFFFFFEu);
  EXPECT_EQ(r.CompressedSize, 0xFFFFFFFEu);
  EXPECT_EQ(r.Zip64Values(), nullptr);
  r.SetCompressedSize64(0x1FFFFFFFFull);
  EXPECT_EQ(r.CompressedSize, 0xFFFFFFFFu);
  EXPECT_EQ(r.CompressedSize64(), 0x1FFFFFFFFull);
  // For the 16-bit disk number 0xFFFF is itself the escape, so the value is read back through the
  // ZIP64 values.
  r.SetStartDisk32(0xFFFF);
  EXPECT_EQ(r.StartDisk, 0xFFFF);
  EXPECT_EQ(r.StartDisk32(), 0xFFFFu);
  // The escape value without a ZIP64 record is taken as it stands.
  TZipHeaderInfo bare;
  bare.UncompressedSize = 0xFFFFFFFFu;
  EXPECT_EQ(bare.UncompressedSize64(), 0xFFFFFFFFu);
  r.SetEntryComment("abc");
  EXPECT_EQ(r.CommentLength, 3);
}

TEST(EntryRecord, TheCompressionPercentRoundsAndStopsAtAHundred) {
  struct Case {
    uint64_t compressed, uncompressed;
    int percent;
  } cases[] = {{0, 0, 0}, {5, 0, 0}, {1, 8, 12}, {3, 8, 38}, {1, 3, 33}, {2, 3, 67}, {8, 8, 100}, {9, 8, 100}};
  for (const auto& c : cases) {
    TZipHeaderInfo r;
    r.SetCompressedSize64(c.compressed);
    r.SetUncompressedSize64(c.uncompressed);
    EXPECT_EQ(r.CompressionPercent(), c.percent) << c.compressed << "/" << c.uncompressed;
  }
}

TEST(EntryRecord, AssignCopiesTheEntryButNotTheReadingState) {
  ziptest::Entry e = ziptest::Stored("p/q.txt", "x");
  e.method = 99;
  e.flags = 1;
  e.centralExtra = ziptest::AesBlock(2, 2, 8);
  ziptest::Bytes u = ziptest::UnicodePathBlock(0, "p/q.txt");
  // Both blocks go into one extra field, so the source has AES values, which Assign copies, and
  // Unicode path values, which it does not.
  e.centralExtra.insert(e.centralExtra.end(), u.begin(), u.end());
  CentralFixture f(e);
  TZipHeaderInfo source;
  ASSERT_TRUE(f.Read(source));
  // 80000 does not fit 16 bits, so the copy gives the right disk only if the ZIP64 values come
  // along.
  source.SetStartDisk32(80000);
  source.SetEntryComment("c");

  TZipHeaderInfo target(zipcomp::oemNever);
  target.Assign(source);
  // The conversion setting belongs to the target and is not overwritten by the source's.
  EXPECT_EQ(target.OEMConvert, zipcomp::oemNever);
  EXPECT_EQ(target.FileName(), u"q.txt");
  EXPECT_EQ(target.Directory(), u"p\\");
  // The source had already replaced 99 by the method from its AES block, and the copy takes that
  // resolved value.
  EXPECT_EQ(target.CompressionMethod, 8);
  EXPECT_EQ(target.AesStrength, 2);
  ASSERT_NE(target.AesInfo(), nullptr);
  EXPECT_EQ(target.AesInfo()->Strength, 2);
  EXPECT_EQ(target.StartDisk32(), 80000u);
  EXPECT_EQ(target.EntryComment(), "c");
  // The Unicode path values, the extra field's position and its length as read describe where and
  // how the source was read. They would be wrong for a record that was filled by copying, so they
  // stay empty.
  EXPECT_EQ(target.UnicodePathInfo(), nullptr);
  EXPECT_EQ(target.ExtraFieldPosition(), 0u);
  EXPECT_EQ(target.CentralExtraLengthAsRead, 0);
}

}  // namespace
