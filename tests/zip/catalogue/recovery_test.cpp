// Rebuilding the catalogue from local headers: damaged and misplaced
// directories, prefixed archives, self-extractors, the merge of central
// records, the once-per-catalogue rule and the header search itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <utility>
#include <string>
#include <vector>

#include "../../../zip/src/catalogue/recovery.h"
#include "memory_stream.h"
#include "temp_dir.h"
#include "zip_writer.h"
#include "zipextractor.h"

namespace {

using zipcomp::TZipExtractor;
using ziptest::Bytes;
using ziptest::ZipBuilder;

constexpr size_t kCentralLocalOffset = 42;  // of a central record
constexpr size_t kEndCentralOffset = 16;    // of the end record

// The archive as a writer that forgot the bytes in front of it leaves it:
// every offset counted from the end of the prefix.
Bytes Unadjusted(ZipBuilder& b, size_t prefix) {
  Bytes bytes = b.Build();
  const ziptest::Layout& where = b.LastLayout();
  for (size_t i = 0; i < where.centralOffsets.size(); ++i)
    ziptest::Patch32(bytes, where.centralOffsets[i] + kCentralLocalOffset,
                     static_cast<uint32_t>(where.localOffsets[i] - prefix));
  ziptest::Patch32(bytes, where.endOffset + kEndCentralOffset, static_cast<uint32_t>(where.centralStart - prefix));
  return bytes;
}

ziptest::Entry WithAttributes(ziptest::Entry e, uint32_t attributes) {
  e.externalAttributes = attributes;
  return e;
}

struct Outcome {
  std::vector<std::string> paths;
  int good = 0;
  int bad = 0;
  bool rebuilt = false;
  std::string error;
  // Entries that failed because their data's end was not found, with why.
  std::vector<std::pair<std::string, zipcomp::TEntryEnd>> endUnknown;
};

// Reads the archive and tests every entry as UnZip would.
Outcome ReadAndTest(const ziptest::TempDir& dir, const Bytes& bytes, const std::string& name,
                    zipcomp::TIncompleteZipMode mode = zipcomp::izAssumeMulti) {
  Outcome o;
  TZipExtractor zip;
  zip.SetDoProcessMessages(false);
  zip.SetIncompleteZipMode(mode);
  zip.SetZipName(ziptest::ComponentPath(dir.Write(name, bytes)));
  zip.SetTestOnly(true);
  zip.SetDoAll(true);
  zip.OnEndUnZip = [&](zipcomp::TObject*, int, const platform::WideString&) { ++o.good; };
  zip.OnBadCRC = [&](zipcomp::TObject*, uint32_t, uint32_t, int) { ++o.bad; };
  zip.OnSkippingFile = [&](zipcomp::TObject*, zipcomp::TSkipReason reason, const platform::WideString&, int index,
                           bool&) {
    if (reason == zipcomp::srDataEndUnknown)
      o.endUnknown.emplace_back(platform::WideToUtf8(zip.EntryPath(index) + zip.EntryFileName(index)),
                                zip.EntryInfo(index).DataEnd);
    else
      ++o.bad;
  };
  try {
    zip.PrepareCatalogue();
    for (int i = 0; i < zip.Count(); ++i) o.paths.push_back(platform::WideToUtf8(zip.EntryPath(i) + zip.EntryFileName(i)));
    o.rebuilt = zip.RebuiltFromLocalHeaders();
    zip.UnZip();
  } catch (const std::exception& e) {
    o.error = e.what();
  }
  return o;
}

using Paths = std::vector<std::string>;

TEST(Recovery, DamagedArchivesAreRebuiltFromTheirLocalHeaders) {
  const Bytes big(70000, 'x');
  struct Case {
    const char* name;
    std::function<Bytes()> make;
    zipcomp::TIncompleteZipMode mode;
    Paths paths;
  } cases[] = {
      {"cut in the middle of the central directory",
       [] {
         ZipBuilder b;
         b.Add(ziptest::Stored("a.txt", "alpha")).Add(ziptest::Deflated("b.txt", Bytes(3000, 'b')));
         Bytes bytes = b.Build();
         bytes.resize(b.LastLayout().centralOffsets[1] + 20);
         return bytes;
       },
       zipcomp::izAssumeBad, {"a.txt", "b.txt"}},
      {"end record removed",
       [] {
         ZipBuilder b;
         b.Add(ziptest::Stored("a.txt", "alpha")).Add(ziptest::Stored("dir/c.txt", "gamma"));
         b.EndRecord().omitEndRecord = true;
         return b.Build();
       },
       zipcomp::izAssumeBad, {"a.txt", "dir\\c.txt"}},
      {"offsets not adjusted after a prefix, and a central record damaged",
       [] {
         ZipBuilder b;
         b.Prefix(Bytes(43, 'J'));
         b.Add(ziptest::Stored("a.txt", "alpha")).Add(ziptest::Deflated("b.txt", Bytes(3000, 'b')));
         Bytes bytes = Unadjusted(b, 43);
         bytes[b.LastLayout().centralOffsets[1]] = 'X';
         return bytes;
       },
       zipcomp::izAssumeMulti, {"a.txt", "b.txt"}},
      {"prefix, sizes only in data descriptors, and a central record damaged",
       [] {
         ZipBuilder b;
         b.Prefix(Bytes(15, 'J'));
         ziptest::Entry a = ziptest::Deflated("a.txt", Bytes(5000, 'a'));
         a.dataDescriptor = true;
         ziptest::Entry c = ziptest::Stored("c.txt", "gamma");
         c.dataDescriptor = true;
         b.Add(a).Add(c);
         Bytes bytes = Unadjusted(b, 15);
         bytes[b.LastLayout().centralOffsets[0]] = 'X';
         return bytes;
       },
       zipcomp::izAssumeMulti, {"a.txt", "c.txt"}},
      {"two central records for one local header",
       [] {
         ZipBuilder b;
         b.Add(ziptest::Stored("a", "1")).Add(ziptest::Stored("b", "2"));
         b.CentralOrder({0, 1, 0});
         return b.Build();
       },
       zipcomp::izAssumeMulti, {"a", "b"}},
      {"more entries announced than there are",
       [] {
         ZipBuilder b;
         b.Add(ziptest::Stored("a", "1"));
         b.EndRecord().totalEntries = 2;
         return b.Build();
       },
       zipcomp::izAssumeMulti, {"a"}},
      {"a whole archive inside the comment",
       [] {
         ZipBuilder kept;
         kept.Add(ziptest::Stored("kept.txt", "kept in the comment"));
         const Bytes inner = kept.Build();
         ZipBuilder b;
         b.Add(ziptest::Stored("real.txt", "real"));
         b.EndRecord().comment = std::string(inner.begin(), inner.end());
         return b.Build();
       },
       zipcomp::izAssumeMulti, {"real.txt"}},
      {"an end record inside the comment points into the data",
       [&big] {
         ZipBuilder b;
         b.Add(ziptest::Stored("real.bin", big));
         Bytes fake = {'P', 'K', 5, 6, 0, 0, 0, 0, 1, 0, 1, 0, 46, 0, 0, 0, 100, 0, 0, 0, 0, 0};
         b.EndRecord().comment = std::string(fake.begin(), fake.end());
         return b.Build();
       },
       zipcomp::izAssumeMulti, {"real.bin"}},
  };
  ziptest::TempDir dir;
  for (const auto& c : cases) {
    const Outcome o = ReadAndTest(dir, c.make(), "damaged.zip", c.mode);
    EXPECT_EQ(o.error, "") << c.name;
    EXPECT_TRUE(o.rebuilt) << c.name;
    EXPECT_EQ(o.paths, c.paths) << c.name;
    EXPECT_EQ(o.good, static_cast<int>(c.paths.size())) << c.name;
    EXPECT_EQ(o.bad, 0) << c.name;
  }
}

TEST(Recovery, AnArchiveCutInsideALocalHeaderKeepsThatEntryAsFailed) {
  // Cut at every byte of a header, from a lone "P" to the last byte of its
  // extra field: the entry is found, fails, and is named once its name was
  // whole. The entries before it are extracted as they are.
  ziptest::Entry second = ziptest::Deflated("second.txt", Bytes(3000, 's'));
  second.localExtra = {0x55, 0x54, 5, 0, 1, 0x10, 0x20, 0x30, 0x40};
  ZipBuilder b;
  b.Add(ziptest::Stored("first.txt", "first")).Add(second);
  const Bytes whole = b.Build();
  const size_t secondAt = b.LastLayout().localOffsets[1];
  const size_t nameEnd = 30 + second.name.size();
  const size_t headerEnd = nameEnd + second.localExtra.size();
  ziptest::TempDir dir;
  for (const size_t firstAt : {size_t{0}, secondAt}) {
    for (size_t kept = 1; kept < headerEnd; ++kept) {
      // Cut inside the first header, or inside the second one.
      Bytes bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(firstAt + kept));
      if (firstAt == 0) std::copy(whole.begin() + secondAt, whole.begin() + secondAt + kept, bytes.begin());
      const std::string what = (firstAt == 0 ? "alone, " : "second, ") + std::to_string(kept) + " bytes";
      const Outcome o = ReadAndTest(dir, bytes, "cut.zip", zipcomp::izAssumeBad);
      EXPECT_EQ(o.error, "") << what;
      const std::string name = kept >= nameEnd ? "second.txt" : "";
      EXPECT_EQ(o.paths, firstAt == 0 ? Paths{name} : Paths({"first.txt", name})) << what;
      EXPECT_EQ(o.good, firstAt == 0 ? 0 : 1) << what;
      EXPECT_EQ(o.bad, 0) << what;
      ASSERT_EQ(o.endUnknown.size(), 1u) << what;
      EXPECT_EQ(o.endUnknown[0], std::make_pair(name, zipcomp::eeHeaderCut)) << what;
    }
  }
}

TEST(Recovery, CentralRecordsCompleteTheRebuiltEntries) {
  ZipBuilder b;
  b.Prefix(Bytes(100, 0));
  ziptest::Entry e = WithAttributes(ziptest::Stored("ro.txt", "read only"), 0x21);
  e.comment = "kept";
  b.Add(e).Add(WithAttributes(ziptest::Stored("plain.txt", "plain"), 0x20));
  // A record more is announced than there is: the directory is damaged.
  b.EndRecord().totalEntries = 3;
  ziptest::TempDir dir;
  TZipExtractor zip;
  zip.SetZipName(ziptest::ComponentPath(dir.Write("prefixed.zip", Unadjusted(b, 100))));
  zip.PrepareCatalogue();
  ASSERT_EQ(zip.Count(), 2);
  EXPECT_TRUE(zip.RebuiltFromLocalHeaders());
  EXPECT_EQ(zip.EntryInfo(0).ExternalAttributes, 0x21u);
  EXPECT_EQ(zip.EntryInfo(0).LocalHeaderOffset64(), 100u) << "the offset where the header really is";
  EXPECT_NE(zip.EntryInfo(0).MadeByVersion, 0) << "completed from its central record";
  EXPECT_EQ(zip.EntryComment(0), "kept");
  EXPECT_EQ(zip.EntryInfo(1).ExternalAttributes, 0x20u);
}

TEST(Recovery, ACentralRecordNamingNoHeaderIsDropped) {
  ZipBuilder b;
  ziptest::Entry ghost = ziptest::Stored("ghost", "boo");
  ghost.centralOnly = true;
  ghost.centralOffsetField = 5;  // inside the first header
  b.Add(ziptest::Stored("a", "1")).Add(ghost).Add(ziptest::Stored("b", "2"));
  b.CentralOrder({0, 1, 1, 2});  // the duplicate sends the reader to the scan
  ziptest::TempDir dir;
  const Outcome o = ReadAndTest(dir, b.Build(), "ghost.zip");
  EXPECT_EQ(o.paths, (Paths{"a", "b"}));
  EXPECT_EQ(o.good, 2);
}

// A program in front of the archive whose own bytes hold a header
// signature, with offsets counted from the archive's start.
enum class Damage { None, FirstCentralRecord, NoEndRecord };
Bytes SelfExtractor(size_t stubSize, Damage damage = Damage::None) {
  Bytes stub(stubSize, 0x90);
  const Bytes lure = {'P', 'K', 3, 4, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                      0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 's', 't', 'u', 'b'};
  std::copy(lure.begin(), lure.end(), stub.begin() + 200);
  ZipBuilder b;
  b.Prefix(stub);
  b.Add(ziptest::Stored("setup.ini", "[setup]")).Add(ziptest::Deflated("data.bin", Bytes(20000, 7)));
  if (damage == Damage::NoEndRecord) b.EndRecord().omitEndRecord = true;
  Bytes bytes = Unadjusted(b, stubSize);
  if (damage == Damage::FirstCentralRecord) bytes[b.LastLayout().centralOffsets[0]] = 'X';
  return bytes;
}

TEST(Recovery, SelfExtractorsAreScannedPastTheirProgram) {
  ziptest::TempDir dir;
  const Paths real = {"setup.ini", "data.bin"};
  // The end record tells where the archive begins, however long the
  // program and whatever the name: the directory is read there.
  for (const size_t stub : {size_t{1024}, size_t{15000}})
    for (const char* name : {"stub.EXE", "stub.exe", "stub.zip"}) {
      const Outcome o = ReadAndTest(dir, SelfExtractor(stub), name);
      EXPECT_FALSE(o.rebuilt) << name << " " << stub;
      EXPECT_EQ(o.paths, real) << name << " " << stub;
      EXPECT_EQ(o.good, 2) << name << " " << stub;
    }
  // With its directory damaged, the scan starts there too.
  for (const size_t stub : {size_t{1024}, size_t{15000}})
    for (const char* name : {"stub.EXE", "stub.zip"}) {
      const Outcome o = ReadAndTest(dir, SelfExtractor(stub, Damage::FirstCentralRecord), name);
      EXPECT_TRUE(o.rebuilt) << name << " " << stub;
      EXPECT_EQ(o.paths, real) << name << " " << stub;
      EXPECT_EQ(o.good, 2) << name << " " << stub;
    }
  // Without an end record nothing tells where the archive begins: a
  // self-extractor's program is skipped; under another name the search
  // starts at 0 and takes the lure too, and the real entries after it.
  EXPECT_EQ(ReadAndTest(dir, SelfExtractor(15000, Damage::NoEndRecord), "big-stub.EXE", zipcomp::izAssumeBad).paths,
            real);
  EXPECT_EQ(ReadAndTest(dir, SelfExtractor(15000, Damage::NoEndRecord), "stub.zip", zipcomp::izAssumeBad).paths,
            (Paths{"stub", "setup.ini", "data.bin"}));
}

Bytes Join(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// An archive of three entries with a ZIP64 end record and locator as
// Python writes them past 65,535 entries (the count escaped, the offset and
// size in the end record too), behind a program, offsets not adjusted.
Bytes Zip64SelfExtractor(size_t stubSize) {
  ZipBuilder b;
  b.Prefix(Bytes(stubSize, 0x90));
  b.Add(ziptest::Stored("one.txt", "1")).Add(ziptest::Deflated("two.bin", Bytes(3000, 2)));
  b.Add(ziptest::Stored("three.txt", "3"));
  b.EndRecord().zip64 = true;
  b.EndRecord().thisDisk = 0;
  b.EndRecord().centralStartDisk = 0;
  Bytes bytes = Unadjusted(b, stubSize);
  const ziptest::Layout& where = b.LastLayout();
  ziptest::Patch32(bytes, where.endOffset + 12, static_cast<uint32_t>(where.centralSize));
  ziptest::Patch64(bytes, where.zip64EndOffset + 48, where.centralStart - stubSize);
  ziptest::Patch64(bytes, where.locatorOffset + 8, where.zip64EndOffset - stubSize);
  return bytes;
}

// A whole archive, stored with a data descriptor as a streaming writer
// stores it, followed by another entry; the outer archive after a prefix.
Bytes NestedAfterPrefix(size_t prefix, bool descriptorInsideToo, bool damageDirectory = false) {
  ZipBuilder inner;
  ziptest::Entry x = ziptest::Stored("x.txt", "inner x");
  x.dataDescriptor = descriptorInsideToo;
  inner.Add(x).Add(ziptest::Deflated("y.bin", Bytes(2000, 'y')));
  ziptest::Entry nested = ziptest::Stored("inner.zip", inner.Build());
  nested.dataDescriptor = true;
  ZipBuilder outer;
  outer.Prefix(Bytes(prefix, 'J'));
  outer.Add(nested).Add(ziptest::Stored("after.txt", "after"));
  Bytes bytes = Unadjusted(outer, prefix);
  if (damageDirectory) bytes[outer.LastLayout().centralOffsets[0]] = 'X';
  return bytes;
}

TEST(Recovery, ArchivesBehindOtherBytesAreReadWhereTheEndRecordPlacesThem) {
  // Every other reader takes the archive the end record describes: its
  // directory stands the end record's place less its size, and every
  // offset falls short by the same distance.
  struct Case {
    const char* name;
    std::function<Bytes()> make;
    const char* fileName;
    Paths paths;
  } cases[] = {
      {"offsets not adjusted after a prefix",
       [] {
         ZipBuilder b;
         b.Prefix(Bytes(43, 'J'));
         b.Add(ziptest::Stored("a.txt", "alpha")).Add(ziptest::Deflated("b.txt", Bytes(3000, 'b')));
         return Unadjusted(b, 43);
       },
       "prefixed.zip", {"a.txt", "b.txt"}},
      {"prefix, and sizes only in data descriptors",
       [] {
         ZipBuilder b;
         b.Prefix(Bytes(15, 'J'));
         ziptest::Entry a = ziptest::Deflated("a.txt", Bytes(5000, 'a'));
         a.dataDescriptor = true;
         ziptest::Entry c = ziptest::Stored("c.txt", "gamma");
         c.dataDescriptor = true;
         b.Add(a).Add(c);
         return Unadjusted(b, 15);
       },
       "prefixed.zip", {"a.txt", "c.txt"}},
      {"two archives joined: the second one",
       [] {
         ZipBuilder a, b;
         a.Add(ziptest::Stored("first.txt", "first")).Add(ziptest::Deflated("first.bin", Bytes(4000, 'f')));
         b.Add(ziptest::Stored("second.txt", "second")).Add(ziptest::Deflated("second.bin", Bytes(900, 's')));
         return Join(a.Build(), b.Build());
       },
       "joined.zip", {"second.txt", "second.bin"}},
      {"a program holding an archive of its own, offsets not adjusted",
       [] {
         ZipBuilder resource;
         resource.Add(ziptest::Stored("icon.res", "resource"));
         Bytes stub(20000, 0x90);
         const Bytes embedded = resource.Build();
         // Past the 14,000 bytes a self-extractor's scan skips when nothing
         // tells where its archive begins.
         std::copy(embedded.begin(), embedded.end(), stub.begin() + 15000);
         ZipBuilder b;
         b.Prefix(stub);
         b.Add(ziptest::Stored("setup.ini", "[setup]")).Add(ziptest::Deflated("data.bin", Bytes(20000, 7)));
         return Unadjusted(b, stub.size());
       },
       "setup.exe", {"setup.ini", "data.bin"}},
      {"ZIP64 end record and locator behind a program",
       [] { return Zip64SelfExtractor(1000); }, "setup64.exe", {"one.txt", "two.bin", "three.txt"}},
      {"a stored archive with a descriptor, after a prefix",
       [] { return NestedAfterPrefix(40, true); }, "nested.zip", {"inner.zip", "after.txt"}},
  };
  ziptest::TempDir dir;
  for (const auto& c : cases) {
    const Outcome o = ReadAndTest(dir, c.make(), c.fileName);
    EXPECT_EQ(o.error, "") << c.name;
    EXPECT_FALSE(o.rebuilt) << c.name;
    EXPECT_EQ(o.paths, c.paths) << c.name;
    EXPECT_EQ(o.good, static_cast<int>(c.paths.size())) << c.name;
    EXPECT_EQ(o.bad, 0) << c.name;
  }
}

TEST(Recovery, APrefixAsLongAsAnEntrysOffsetKeepsEveryCentralRecord) {
  // The prefix equals the second entry's offset, so the first header stands
  // where the second's record points before the shift: each record must
  // still complete its own entry, whether the directory is read or merged
  // into a rebuilt catalogue.
  const auto make = [](bool damaged) {
    ZipBuilder probe;
    probe.Add(ziptest::Stored("a.txt", "alpha")).Add(ziptest::Stored("b.txt", "beta"));
    probe.Build();
    const size_t prefix = probe.LastLayout().localOffsets[1];
    ZipBuilder b;
    b.Prefix(Bytes(prefix, 'J'));
    ziptest::Entry a = WithAttributes(ziptest::Stored("a.txt", "alpha"), 0x21);
    ziptest::Entry e = WithAttributes(ziptest::Stored("b.txt", "beta"), 0x22);
    e.comment = "second";
    b.Add(a).Add(e);
    if (damaged) b.EndRecord().totalEntries = 3;
    return Unadjusted(b, prefix);
  };
  ziptest::TempDir dir;
  for (const bool damaged : {false, true}) {
    TZipExtractor zip;
    zip.SetZipName(ziptest::ComponentPath(dir.Write(damaged ? "damaged.zip" : "whole.zip", make(damaged))));
    zip.PrepareCatalogue();
    ASSERT_EQ(zip.Count(), 2) << damaged;
    EXPECT_EQ(zip.RebuiltFromLocalHeaders(), damaged);
    EXPECT_EQ(zip.EntryInfo(0).ExternalAttributes, 0x21u) << damaged;
    EXPECT_EQ(zip.EntryInfo(1).ExternalAttributes, 0x22u) << damaged;
    EXPECT_EQ(zip.EntryComment(1), "second") << damaged;
  }
}

// The archive without its central directory and end record: what a cut
// or a lost directory leaves, rebuilt with izAssumeBad.
Bytes WithoutDirectory(ZipBuilder& b) {
  Bytes bytes = b.Build();
  bytes.resize(b.LastLayout().centralStart);
  return bytes;
}

ziptest::Entry Deferred(ziptest::Entry e) {
  e.dataDescriptor = true;
  return e;
}

using Failed = std::vector<std::pair<std::string, zipcomp::TEntryEnd>>;

TEST(Recovery, DeferredSizesComeFromTheDescriptorOrTheEntryFails) {
  const Bytes text = ziptest::ToBytes(std::string(3000, 'q') + "end");
  Bytes zeros(4000, 0);
  zeros[3999] = 1;
  struct Case {
    const char* name;
    std::function<Bytes()> make;
    Paths paths;
    int good;
    Failed failed;
  } cases[] = {
      {"Deflate, descriptor with signature",
       [&] {
         ZipBuilder b;
         b.Add(Deferred(ziptest::Deflated("d.txt", text))).Add(Deferred(ziptest::Deflated("e.txt", Bytes(70, 'e'))));
         return WithoutDirectory(b);
       },
       {"d.txt", "e.txt"}, 2, {}},
      {"Deflate, descriptor without signature",
       [&] {
         ZipBuilder b;
         ziptest::Entry d = Deferred(ziptest::Deflated("d.txt", text));
         d.descriptorSignature = false;
         b.Add(d).Add(ziptest::Stored("next.txt", "next"));
         return WithoutDirectory(b);
       },
       {"d.txt", "next.txt"}, 2, {}},
      {"Stored, descriptor with signature",
       [&] {
         ZipBuilder b;
         b.Add(Deferred(ziptest::Stored("s.txt", text))).Add(Deferred(ziptest::Stored("t.txt", "t")));
         return WithoutDirectory(b);
       },
       {"s.txt", "t.txt"}, 2, {}},
      {"Stored, descriptor without signature",
       [&] {
         ZipBuilder b;
         ziptest::Entry s1 = Deferred(ziptest::Stored("s.txt", text));
         s1.descriptorSignature = false;
         b.Add(s1).Add(ziptest::Stored("next.txt", "next"));
         return WithoutDirectory(b);
       },
       {"s.txt", "next.txt"}, 2, {}},
      {"descriptors without signature, the last one at the end of the file",
       [&] {
         ZipBuilder b;
         ziptest::Entry s1 = Deferred(ziptest::Stored("s.txt", text));
         s1.descriptorSignature = false;
         ziptest::Entry empty = Deferred(ziptest::Stored("empty.txt", ""));
         empty.descriptorSignature = false;
         empty.descriptorZip64 = true;
         b.Add(s1).Add(empty);
         return WithoutDirectory(b);
       },
       {"s.txt", "empty.txt"}, 2, {}},
      {"Stored and Deflate, ZIP64 descriptors",
       [&] {
         ZipBuilder b;
         ziptest::Entry s1 = Deferred(ziptest::Stored("s.txt", text));
         s1.descriptorZip64 = true;
         ziptest::Entry d = Deferred(ziptest::Deflated("d.txt", text));
         d.descriptorZip64 = true;
         b.Add(s1).Add(d);
         return WithoutDirectory(b);
       },
       {"s.txt", "d.txt"}, 2, {}},
      {"Stored data that starts like an empty descriptor",
       [&] {
         ZipBuilder b;
         ziptest::Entry z = Deferred(ziptest::Stored("zeros.bin", zeros));
         z.descriptorSignature = false;
         b.Add(z).Add(ziptest::Stored("next.txt", "next"));
         return WithoutDirectory(b);
       },
       {"zeros.bin", "next.txt"}, 2, {}},
      {"a stored archive with descriptors of its own",
       [] {
         // Without the outer directory and end record the inner archive's
         // end record would be the last in the file, and the file that
         // archive: the outer end record stays, its directory damaged, and
         // the scan must step over the inner archive, directory and end
         // record included.
         return NestedAfterPrefix(0, true, true);
       },
       {"inner.zip", "after.txt"}, 2, {}},
      {"Deflate without its descriptor",
       [&] {
         ZipBuilder b;
         b.Add(ziptest::Stored("first.txt", "first"));
         Bytes bytes = b.Build();
         bytes.resize(b.LastLayout().centralStart);
         ZipBuilder c;
         ziptest::Entry d = Deferred(ziptest::Deflated("lost.txt", text));
         c.Add(d).Add(ziptest::Stored("later.txt", "later"));
         Bytes rest = WithoutDirectory(c);
         // Take the descriptor out: 16 bytes right before the second header.
         const size_t second = c.LastLayout().localOffsets[1];
         rest.erase(rest.begin() + static_cast<long>(second - 16), rest.begin() + static_cast<long>(second));
         return Join(bytes, rest);
       },
       {"first.txt", "lost.txt", "later.txt"}, 2, {{"lost.txt", zipcomp::eeNoDescriptor}}},
      {"Stored, cut before its descriptor",
       [&] {
         ZipBuilder b;
         b.Add(ziptest::Stored("first.txt", "first")).Add(Deferred(ziptest::Stored("cut.txt", text)));
         Bytes bytes = WithoutDirectory(b);
         bytes.resize(bytes.size() - 40);
         return bytes;
       },
       {"first.txt", "cut.txt"}, 1, {{"cut.txt", zipcomp::eeRunsToEnd}}},
      {"an archive cut inside a stored archive",
       [] {
         Bytes bytes = NestedAfterPrefix(0, true);
         // Cut in the inner archive's second entry: its headers must not
         // come out as the outer archive's entries.
         const auto y = std::search(bytes.begin(), bytes.end(), std::begin("y.bin"), std::end("y.bin") - 1);
         bytes.resize(static_cast<size_t>(y - bytes.begin()) + 40);
         return bytes;
       },
       {"inner.zip"}, 0, {{"inner.zip", zipcomp::eeRunsToEnd}}},
      {"a method that cannot tell where it ends",
       [&] {
         ZipBuilder b;
         ziptest::Entry imploded = Deferred(ziptest::Raw("old.bin", 6, Bytes(300, 0x55), 0x12345678, 900));
         b.Add(imploded).Add(ziptest::Stored("next.txt", "next"));
         return WithoutDirectory(b);
       },
       {"old.bin", "next.txt"}, 1, {{"old.bin", zipcomp::eeUndetermined}}},
  };
  ziptest::TempDir dir;
  for (const auto& c : cases) {
    const Outcome o = ReadAndTest(dir, c.make(), "streamed.zip", zipcomp::izAssumeBad);
    EXPECT_EQ(o.error, "") << c.name;
    EXPECT_TRUE(o.rebuilt) << c.name;
    EXPECT_EQ(o.paths, c.paths) << c.name;
    EXPECT_EQ(o.good, c.good) << c.name;
    EXPECT_EQ(o.bad, 0) << c.name;
    EXPECT_EQ(o.endUnknown, c.failed) << c.name;
  }
}

TEST(Recovery, ACentralRecordStillCompletesAnEntryWithDeferredSizes) {
  // A streaming writer's archive whose second central record is damaged:
  // the first record completes its entry, the others take their descriptors.
  ZipBuilder b;
  b.Add(Deferred(ziptest::Deflated("a.txt", Bytes(5000, 'a'))));
  b.Add(Deferred(ziptest::Stored("b.txt", "bravo")));
  b.Add(Deferred(ziptest::Deflated("c.txt", Bytes(700, 'c'))));
  Bytes bytes = b.Build();
  bytes[b.LastLayout().centralOffsets[1] + 2] = 9;
  ziptest::TempDir dir;
  const Outcome o = ReadAndTest(dir, bytes, "python.zip");
  EXPECT_TRUE(o.rebuilt);
  EXPECT_EQ(o.paths, (Paths{"a.txt", "b.txt", "c.txt"}));
  EXPECT_EQ(o.good, 3);
  EXPECT_EQ(o.bad, 0);
  EXPECT_TRUE(o.endUnknown.empty());
}

TEST(Recovery, ADirectoryOffsetPastTheEndLeavesTheScanTheFileAsItIs) {
  // Reading the directory where the end record says moves the archive
  // stream far past the end of the file; the scan that follows still ends
  // where the file ends (a stored entry without its descriptor runs to it).
  ZipBuilder b;
  b.Add(ziptest::Stored("first.txt", "first")).Add(Deferred(ziptest::Stored("cut.txt", Bytes(600, 'c'))));
  b.EndRecord().centralOffset = 8000000;
  Bytes bytes = b.Build();
  const ziptest::Layout where = b.LastLayout();
  // Its descriptor gone, and the directory damaged where it stands.
  bytes[where.centralStart] = 'X';
  bytes.erase(bytes.begin() + static_cast<long>(where.centralStart - 16),
              bytes.begin() + static_cast<long>(where.centralStart));
  ziptest::TempDir dir;
  const Outcome o = ReadAndTest(dir, bytes, "far.zip");
  EXPECT_TRUE(o.rebuilt);
  EXPECT_EQ(o.paths, (Paths{"first.txt", "cut.txt"}));
  EXPECT_EQ(o.good, 1);
  EXPECT_EQ(o.endUnknown, (Failed{{"cut.txt", zipcomp::eeRunsToEnd}}));
}

TEST(Recovery, ScanRunsOncePerCatalogue) {
  ziptest::TempDir dir;
  ZipBuilder b;
  b.Add(ziptest::Stored("a", "1")).Add(ziptest::Stored("b", "2"));
  b.CentralOrder({0, 0});
  const auto path = dir.Write("twice.zip", b.Build());
  TZipExtractor zip;
  zip.SetZipName(ziptest::ComponentPath(path));
  zip.PrepareCatalogue();
  EXPECT_TRUE(zip.RebuiltFromLocalHeaders());
  EXPECT_EQ(zip.Count(), 2);
  // The file changes: a new catalogue, which may be rebuilt in its turn.
  ZipBuilder c;
  c.Add(ziptest::Stored("x", "1")).Add(ziptest::Stored("y", "2")).Add(ziptest::Stored("z", "3"));
  c.CentralOrder({2, 2});
  dir.Write("twice.zip", c.Build());
  std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) - std::chrono::hours(48));
  zip.EnsureCatalogue();
  EXPECT_EQ(zip.Count(), 3);
  EXPECT_TRUE(zip.RebuiltFromLocalHeaders());
}

TEST(Recovery, TheScanStopsOnlyAtHeadersWithAPlausibleVersion) {
  struct Case {
    const char* name;
    Bytes bytes;
    bool centralToo;
    zipcomp::TScanHit hit;
    int64_t at;
  } cases[] = {
      {"plain header", {'x', 'P', 'K', 3, 4, 20, 0}, false, zipcomp::TScanHit::Local, 1},
      {"version 10.0 or more is data", {'P', 'K', 3, 4, 0, 10, 'P', 'K', 3, 4, 20, 0}, false,
       zipcomp::TScanHit::Local, 6},
      {"a signature without its version", {'a', 'P', 'K', 3, 4, 20}, false, zipcomp::TScanHit::None, 0},
      {"central record first, when asked", {'P', 'K', 1, 2, 'P', 'K', 3, 4, 20, 0}, true,
       zipcomp::TScanHit::Central, 0},
      {"central record ignored otherwise", {'P', 'K', 1, 2, 'P', 'K', 3, 4, 20, 0}, false,
       zipcomp::TScanHit::Local, 4},
  };
  for (const auto& c : cases) {
    ziptest::MemoryStream stream(c.bytes);
    zipcomp::TSignatureSearch search(stream, nullptr);
    int64_t at = 0;
    EXPECT_EQ(search.Next(0, c.centralToo, at), c.hit) << c.name;
    if (c.hit != zipcomp::TScanHit::None) {
      EXPECT_EQ(at, c.at) << c.name;
    }
  }
  // A signature across the boundary of two blocks of the search.
  Bytes across(static_cast<size_t>(zipcomp::TSignatureSearch::kBlockSize) + 10, 0);
  const size_t split = static_cast<size_t>(zipcomp::TSignatureSearch::kBlockSize) - 2;
  const Bytes header = {'P', 'K', 3, 4, 20, 0};
  std::copy(header.begin(), header.end(), across.begin() + static_cast<long>(split));
  ziptest::MemoryStream stream(across);
  zipcomp::TSignatureSearch search(stream, nullptr);
  int64_t at = 0;
  EXPECT_EQ(search.Next(0, false, at), zipcomp::TScanHit::Local);
  EXPECT_EQ(at, static_cast<int64_t>(split));
}

}  // namespace
