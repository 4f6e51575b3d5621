// Rebuilding the catalogue from local headers: damaged and misplaced
// directories, prefixed archives, self-extractors, the merge of central
// records, the once-per-catalogue rule and the header search itself.
#include <gtest/gtest.h>

#include <functional>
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
      {"offsets not adjusted after a prefix",
       [] {
         ZipBuilder b;
         b.Prefix(Bytes(43, 'J'));
         b.Add(ziptest::Stored("a.txt", "alpha")).Add(ziptest::Deflated("b.txt", Bytes(3000, 'b')));
         return Unadjusted(b, 43);
       },
       zipcomp::izAssumeMulti, {"a.txt", "b.txt"}},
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

TEST(Recovery, CentralRecordsCompleteTheRebuiltEntries) {
  ZipBuilder b;
  b.Prefix(Bytes(100, 0));
  ziptest::Entry e = WithAttributes(ziptest::Stored("ro.txt", "read only"), 0x21);
  e.comment = "kept";
  b.Add(e).Add(WithAttributes(ziptest::Stored("plain.txt", "plain"), 0x20));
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
Bytes SelfExtractor(size_t stubSize) {
  Bytes stub(stubSize, 0x90);
  const Bytes lure = {'P', 'K', 3, 4, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                      0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 's', 't', 'u', 'b'};
  std::copy(lure.begin(), lure.end(), stub.begin() + 200);
  ZipBuilder b;
  b.Prefix(stub);
  b.Add(ziptest::Stored("setup.ini", "[setup]")).Add(ziptest::Deflated("data.bin", Bytes(20000, 7)));
  return Unadjusted(b, stubSize);
}

TEST(Recovery, SelfExtractorsAreScannedPastTheirProgram) {
  ziptest::TempDir dir;
  const Paths real = {"setup.ini", "data.bin"};
  EXPECT_EQ(ReadAndTest(dir, SelfExtractor(15000), "big-stub.EXE").paths, real);
  EXPECT_EQ(ReadAndTest(dir, SelfExtractor(15000), "big-stub.exe").good, 2);
  // A program shorter than the usual skip: the end record tells where the
  // archive starts.
  EXPECT_EQ(ReadAndTest(dir, SelfExtractor(1024), "small-stub.exe").paths, real);
  // Under another name the search starts at 0 and takes the lure too; the
  // real entries are found after it.
  const Outcome asZip = ReadAndTest(dir, SelfExtractor(15000), "stub.zip");
  EXPECT_EQ(asZip.paths, (Paths{"stub", "setup.ini", "data.bin"}));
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

TEST(Recovery, HeaderSearchRules) {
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
