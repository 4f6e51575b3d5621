// The component's catalogue side on real files: naming, reading, the
// incomplete-archive modes, damaged directories, accessors.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include <filesystem>
#include <functional>
#include <map>

#include "../../../zip/src/catalogue/endcentral.h"
#include "temp_dir.h"
#include "zip_writer.h"
#include "zipextractor.h"

namespace {

using zipcomp::TZipExtractor;
using ziptest::Bytes;
using ziptest::ZipBuilder;

// Writes small built archives to a temporary directory and checks what one extractor reports as it
// is named, read, sorted and cleared. Naming a file reads nothing, so the tests set modes and
// handlers first and then call PrepareCatalogue or EnsureCatalogue. The two differ for an archive
// without an end record: in the default mode PrepareCatalogue returns quietly, while
// EnsureCatalogue raises. Failures are compared by exception type and message together, and the
// extractor's state is checked after many of them, since a failed PrepareCatalogue can also clear
// the archive's name.
template <typename E>
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const E& e) {
    return e.what();
  } catch (const std::exception& e) {
    // An exception of another type comes back with a prefix, so the comparison fails and its
    // output still shows what was thrown.
    return std::string("other exception: ") + e.what();
  }
  return "(no exception)";
}

// Each test gets a fresh directory and extractor. Calling Use again within a test renames the same
// extractor, so settings such as KeepZipOpen carry over to the second archive.
class ArchiveOpening : public ::testing::Test {
 protected:
  // Writes the archive and names it in the component.
  platform::WideString Use(const Bytes& bytes, const std::string& name = "test.zip") {
    const platform::WideString path = ziptest::ComponentPath(dir.Write(name, bytes));
    zip.SetZipName(path);
    return path;
  }
  std::vector<std::u16string> Paths() {
    std::vector<std::u16string> v;
    // Path and file name are joined because a folder entry has only the first: "empty/" gives the
    // path "empty\" and an empty file name.
    for (int i = 0; i < zip.Count(); ++i) v.push_back(zip.EntryPath(i) + zip.EntryFileName(i));
    return v;
  }

  // Declared before zip and therefore destroyed after it, so the extractor is gone before the
  // directory that holds its archive.
  ziptest::TempDir dir;
  TZipExtractor zip;
};

Bytes ThreeEntries() {
  ZipBuilder b;
  b.Add(ziptest::Stored("docs/readme.txt", "read me"))
      .Add(ziptest::Deflated("big.bin", Bytes(5000, 1)))
      .Add(ziptest::Folder("empty/"));
  return b.Build();
}

TEST_F(ArchiveOpening, ReadsTheCatalogueOnDemand) {
  Use(ThreeEntries());
  EXPECT_EQ(zip.Count(), 0) << "naming reads nothing";
  EXPECT_FALSE(zip.ArchiveIsOpen());
  zip.PrepareCatalogue();
  EXPECT_FALSE(zip.ArchiveIsOpen()) << "released after reading";
  ASSERT_EQ(zip.Count(), 3);
  // Names are stored with forward slashes and reported with backslashes; expected paths must use
  // the latter.
  EXPECT_EQ(Paths(), (std::vector<std::u16string>{u"docs\\readme.txt", u"big.bin", u"empty\\"}));
  EXPECT_EQ(zip.EntryFileName(2), u"");
  EXPECT_EQ(zip.EntryInfo(1).UncompressedSize64(), 5000u);
  EXPECT_NE(zip.CatalogueDate(), 0u);
}

TEST_F(ArchiveOpening, KeepZipOpenKeepsTheFile) {
  Use(ThreeEntries());
  zip.SetKeepZipOpen(true);
  zip.PrepareCatalogue();
  EXPECT_TRUE(zip.ArchiveIsOpen());
  // Clearing closes the kept file and drops the name, but KeepZipOpen is a setting and survives.
  zip.ClearCatalogue();
  EXPECT_FALSE(zip.ArchiveIsOpen());
  EXPECT_TRUE(zip.KeepZipOpen());
  EXPECT_EQ(zip.ZipName(), u"");
}

TEST_F(ArchiveOpening, AnIndexOutsideTheCatalogueIsAListErrorNamingIt) {
  Use(ThreeEntries());
  zip.PrepareCatalogue();
  EXPECT_EQ(ErrorOf<platform::EListError>([&] { zip.EntryFileName(3); }), "Index 3 is out of range");
  EXPECT_EQ(ErrorOf<platform::EListError>([&] { zip.EntryPath(-1); }), "Index -1 is out of range");
  EXPECT_EQ(ErrorOf<platform::EListError>([&] { zip.EntryComment(7); }), "Index 7 is out of range");
  TZipExtractor fresh;
  EXPECT_EQ(fresh.Count(), 0);
  EXPECT_EQ(ErrorOf<platform::EListError>([&] { fresh.EntryFileName(0); }), "Index 0 is out of range");
}

TEST_F(ArchiveOpening, EmptyFileIsAnEmptyArchive) {
  Use(Bytes());
  zip.PrepareCatalogue();
  EXPECT_EQ(zip.Count(), 0);
  // EnsureCatalogue raises for an incomplete archive, so this shows that a file of zero bytes
  // counts as complete with no entries.
  EXPECT_NO_THROW(zip.EnsureCatalogue());
}

TEST_F(ArchiveOpening, SameNameInOtherCaseKeepsEverything) {
  const auto path = Use(ThreeEntries());
  zip.SetKeepZipOpen(true);
  zip.PrepareCatalogue();
  // Only the case differs, so this must count as the same archive: a real change of name would
  // close the file and empty the catalogue. The first spelling stays in ZipName.
  zip.SetZipName(platform::UpperCase(path));
  EXPECT_EQ(zip.Count(), 3);
  EXPECT_TRUE(zip.ArchiveIsOpen());
  EXPECT_EQ(zip.ZipName(), path);
}

TEST_F(ArchiveOpening, NewNameForgetsTheArchive) {
  Use(ThreeEntries());
  zip.SetKeepZipOpen(true);
  zip.PrepareCatalogue();
  Use(ThreeEntries(), "other.data.zip");
  EXPECT_EQ(zip.Count(), 0);
  EXPECT_FALSE(zip.ArchiveIsOpen());
  // The stem ends at the first dot of the file name: "other.data.zip" gives "other", not
  // "other.data".
  EXPECT_EQ(zip.ZipNameStem(), ziptest::ComponentPath(dir / "other"));
}

#ifndef _WIN32
// Where there is a file-open dialog it would wait for a user.
TEST_F(ArchiveOpening, CancelledFileDialogChangesNothing) {
  const auto path = Use(ThreeEntries());
  EXPECT_EQ(ErrorOf<zipcomp::EUserCanceled>([&] { zip.SetZipName(path + u"?"); }),
            "User canceled setting zip file name.");
  EXPECT_EQ(zip.ZipName(), path);
}
#endif

Bytes WithoutEndRecord() {
  ZipBuilder b;
  b.Add(ziptest::Stored("a.txt", "a"));
  // Must be set before Build, which writes the archive from these settings.
  b.EndRecord().omitEndRecord = true;
  return b.Build();
}

TEST_F(ArchiveOpening, IncompleteArchiveModes) {
  const auto path = ziptest::ComponentPath(dir.Write("incomplete.zip", WithoutEndRecord()));
  {
    TZipExtractor z;
    z.SetZipName(path);
    z.SetIncompleteZipMode(zipcomp::izAssumeNotAZip);
    EXPECT_EQ(ErrorOf<zipcomp::ENotAZipFile>([&] { z.PrepareCatalogue(); }), "Not a valid zip file!");
    EXPECT_EQ(z.ZipName(), u"") << "cleared through PrepareCatalogue";
  }
  {
    TZipExtractor z;
    // The text ends with a local header signature that has no header behind it, so finding the
    // signature alone must not pass for an entry.
    z.SetZipName(ziptest::ComponentPath(dir.Write("no-headers.zip", ziptest::ToBytes("PK no header in here PK\3\4"))));
    z.SetIncompleteZipMode(zipcomp::izAssumeBad);
    EXPECT_EQ(ErrorOf<zipcomp::EBadZipFile>([&] { z.EnsureCatalogue(); }), "Not a valid zip file!");
    EXPECT_EQ(z.ZipName(), u"");
  }
  {
    TZipExtractor z;
    z.SetZipName(path);
    // No mode is set here, so the default izAssumeMulti applies: the missing end record may be on
    // another disk, and PrepareCatalogue keeps the name for a later attempt.
    z.PrepareCatalogue();
    EXPECT_EQ(z.ZipName(), path) << "incomplete: not cleared";
    EXPECT_EQ(ErrorOf<zipcomp::EIncompleteZip>([&] { z.EnsureCatalogue(); }), "Incomplete Zip File");
  }
}

TEST_F(ArchiveOpening, IncompleteHandlerIsAskedAgainUntilItDecides) {
  Use(WithoutEndRecord());
  int calls = 0;
  zip.OnInCompleteZip = [&](zipcomp::TObject* sender, zipcomp::TIncompleteZipMode& mode) {
    EXPECT_EQ(sender, &zip);
    EXPECT_EQ(mode, zipcomp::izAssumeMulti);
    // Calls 1 and 2 leave the mode at izAssumeMulti, which decides nothing, so the question is
    // repeated. Call 3 changes it, and that ends the asking with ENotAZipFile.
    if (++calls == 3) mode = zipcomp::izAssumeNotAZip;
  };
  EXPECT_EQ(ErrorOf<zipcomp::ENotAZipFile>([&] { zip.PrepareCatalogue(); }), "Not a valid zip file!");
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(zip.IncompleteZipMode(), zipcomp::izAssumeNotAZip) << "the handler's choice stays";
}

TEST_F(ArchiveOpening, CatalogueIsInLocalHeaderOrder) {
  ZipBuilder b;
  b.Add(ziptest::Stored("first", "1")).Add(ziptest::Stored("second", "2")).Add(ziptest::Stored("third", "3"));
  // The directory lists third, first, second, while the local headers stay in the order of the Add
  // calls.
  b.CentralOrder({2, 0, 1});
  Use(b.Build());
  zip.PrepareCatalogue();
  EXPECT_EQ(Paths(), (std::vector<std::u16string>{u"first", u"second", u"third"}));
}

// Directories in reverse and in random order, large enough that placing
// the records one by one would be quadratic: the catalogue is in local-header
// order all the same.
TEST_F(ArchiveOpening, AnyDirectoryOrderGivesLocalHeaderOrder) {
  constexpr size_t kCount = 3000;
  std::vector<size_t> reversed(kCount), shuffled(kCount);
  for (size_t i = 0; i < kCount; ++i) reversed[i] = shuffled[i] = kCount - 1 - i;
  // The fixed seed repeats the same shuffle on each run, so a failure can be reproduced.
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(5));
  std::vector<std::u16string> expected;
  for (size_t i = 0; i < kCount; ++i) expected.push_back(u"e" + platform::Widen(std::to_string(i).c_str()));
  int name = 0;
  for (const auto* order : {&reversed, &shuffled}) {
    ZipBuilder b;
    for (size_t i = 0; i < kCount; ++i) b.Add(ziptest::Stored("e" + std::to_string(i), "x"));
    b.CentralOrder(*order);
    // A new name for each order makes the extractor drop the previous catalogue instead of keeping
    // it as the same archive.
    Use(b.Build(), "order" + std::to_string(++name) + ".zip");
    zip.PrepareCatalogue();
    EXPECT_EQ(Paths(), expected);
  }
}

TEST_F(ArchiveOpening, MissingExtraFieldIsSteppedBackOnce) {
  ZipBuilder b;
  ziptest::Entry a = ziptest::Stored("a.txt", "1");
  // Going by the declared length, the reader would start 9 bytes into the record of b.txt and lose
  // it.
  a.centralExtraLengthField = 9;  // declared, but not written
  b.Add(a).Add(ziptest::Stored("b.txt", "2")).Add(ziptest::Stored("c.txt", "3"));
  Use(b.Build());
  zip.PrepareCatalogue();
  EXPECT_EQ(Paths(), (std::vector<std::u16string>{u"a.txt", u"b.txt", u"c.txt"}));
  EXPECT_EQ(zip.EntryInfo(0).CentralExtraLength, 0) << "the record's claim is withdrawn";
}

TEST_F(ArchiveOpening, MissingArchiveFileRaisesTheSystemError) {
  zip.SetZipName(ziptest::ComponentPath(dir / "not-there.zip"));
  EXPECT_THROW(zip.PrepareCatalogue(), platform::Exception);
  EXPECT_EQ(zip.ZipName(), u"");
}

TEST_F(ArchiveOpening, SortModeFollowsOnlyAtTheNextRead) {
  ZipBuilder b;
  b.Add(ziptest::Stored("b", "")).Add(ziptest::Stored("c", "")).Add(ziptest::Stored("a", ""));
  Use(b.Build());
  zip.PrepareCatalogue();
  zip.SetSortMode(zipcomp::ByName);
  EXPECT_EQ(zip.EntryFileName(0), u"b") << "positions unchanged until the view is rebuilt";
  // The mode is already ByName from SetSortMode, yet the view must still be rebuilt; returning
  // early on an equal mode would leave b, c, a.
  EXPECT_EQ(zip.ApplySortMode(zipcomp::ByName), zipcomp::ByName);
  EXPECT_EQ(Paths(), (std::vector<std::u16string>{u"a", u"b", u"c"}));
  zip.ApplySortMode(zipcomp::ByNone);
  EXPECT_EQ(zip.EntryFileName(0), u"b");
}

TEST_F(ArchiveOpening, ChangedFileIsReadAgain) {
  const auto path = Use(ThreeEntries());
  zip.PrepareCatalogue();
  ASSERT_EQ(zip.Count(), 3);
  ZipBuilder b;
  b.Add(ziptest::Stored("only", ""));
  dir.Write("test.zip", b.Build());
  // The two writes can fall within one tick of the file time. Moving it two days makes the change
  // visible, and moving it backwards shows that an older time counts as a change too.
  std::filesystem::last_write_time(dir / "test.zip", std::filesystem::last_write_time(dir / "test.zip") -
                                                         std::chrono::hours(48));
  zip.EnsureCatalogue();
  EXPECT_EQ(Paths(), (std::vector<std::u16string>{u"only"}));
}

TEST_F(ArchiveOpening, CommentsAreReadWhenAskedFor) {
  ZipBuilder b;
  ziptest::Entry e = ziptest::Stored("a", "1");
  e.comment = "entry note";
  b.Add(e).Add(ziptest::Stored("b", "2"));
  b.EndRecord().comment = "archive note";
  Use(b.Build());
  zip.PrepareCatalogue();
  // The record holds no comment after reading; EntryComment fetches it from the file on request.
  EXPECT_TRUE(zip.EntryInfo(0).EntryComment().empty());
  EXPECT_EQ(zip.EntryComment(0), "entry note");
  EXPECT_EQ(zip.EntryComment(1), "");
  EXPECT_EQ(zip.ArchiveComment(), "archive note");
  // Fetching comments must not mark them as changed; only the SetEntryComment below does, and it
  // sets the flag on the end record although the comment belongs to an entry.
  EXPECT_FALSE(zip.EndRecord().CommentChanged);
  zip.SetEntryComment(1, "set");
  EXPECT_EQ(zip.EntryComment(1), "set");
  EXPECT_TRUE(zip.EndRecord().CommentChanged);
  EXPECT_FALSE(zip.ArchiveIsOpen());
}

TEST_F(ArchiveOpening, Zip64EndRecordGivesCountAndOffset) {
  ZipBuilder b;
  ziptest::Entry e = ziptest::Stored("big", "data");
  e.zip64 = true;
  b.Add(e).Add(ziptest::Stored("small", "x"));
  b.EndRecord().zip64 = true;
  Use(b.Build());
  zip.PrepareCatalogue();
  ASSERT_EQ(zip.Count(), 2);
  EXPECT_EQ(zip.EntryInfo(0).UncompressedSize64(), 4u);
  EXPECT_EQ(zip.EntryInfo(0).LocalHeaderOffset64(), 0u);
}

TEST_F(ArchiveOpening, ConfigurationFileStandsInForAMissingEndRecord) {
  // The configuration file: a copy of the central directory from its offset
  // 0, followed by the end record.
  ZipBuilder b;
  b.Add(ziptest::Stored("one", "1")).Add(ziptest::Stored("two", "2"));
  const Bytes whole = b.Build();
  const auto& where = b.LastLayout();
  Bytes config(whole.begin() + static_cast<long>(where.centralStart), whole.end());
  dir.Write("set.zfc", config);
  // The archive is cut where its directory began, leaving only local headers and data. The
  // configuration file is found by the shared stem: set.zip goes with set.zfc.
  Use(Bytes(whole.begin(), whole.begin() + static_cast<long>(where.centralStart)), "set.zip");
  zip.PrepareCatalogue();
  EXPECT_EQ(Paths(), (std::vector<std::u16string>{u"one", u"two"}));
}

TEST_F(ArchiveOpening, LastDiskOfASetReadsEntryCommentsAtOnce) {
  ZipBuilder b;
  ziptest::Entry e = ziptest::Stored("a", "1");
  e.comment = "on the set";
  b.Add(e);
  // Disk numbers count from 0, so disk 1 as the last one means a set of two, with this file at
  // index 1.
  b.EndRecord().thisDisk = 1;
  b.EndRecord().centralStartDisk = 1;
  b.EndRecord().comment = "set comment";
  Use(b.Build());
  zip.SetKeepZipOpen(true);
  zip.PrepareCatalogue();
  EXPECT_EQ(zip.DiskSetKind(), zipcomp::dskSplitFiles);
  EXPECT_EQ(zip.DiskCount(), 2);
  EXPECT_EQ(zip.OpenDiskIndex(), 1);
  // Read through EntryInfo, which fetches nothing: the comment must already have been stored while
  // the catalogue was read.
  EXPECT_EQ(zip.EntryInfo(0).EntryComment(), "on the set");
  EXPECT_EQ(zip.EndRecord().ArchiveComment, "set comment");
}

TEST_F(ArchiveOpening, CentralDirectoryOnALaterDiskIsNoEndRecord) {
  ZipBuilder b;
  b.Add(ziptest::Stored("a", "1"));
  b.EndRecord().thisDisk = 0;
  // A directory cannot start on a disk after the one holding its end record, so this record is
  // rejected and the archive counts as having none.
  b.EndRecord().centralStartDisk = 1;
  Use(b.Build());
  EXPECT_EQ(ErrorOf<zipcomp::EIncompleteZip>([&] { zip.EnsureCatalogue(); }), "Incomplete Zip File");
}

// Disk numbers are counted in int: a ZIP64 record that numbers its own
// disk beyond that is no end record either (the disk after it would not be
// a number).
TEST_F(ArchiveOpening, DiskNumberBeyondCountingIsNoEndRecord) {
  for (const uint32_t disk : {0x7fffffffu, 0xffffffffu}) {
    ZipBuilder b;
    b.Add(ziptest::Stored("a", "1"));
    b.EndRecord().zip64 = true;
    b.EndRecord().zip64ThisDisk = disk;
    b.EndRecord().zip64CentralStartDisk = disk;
    Use(b.Build(), "disk-" + std::to_string(disk) + ".zip");
    EXPECT_EQ(ErrorOf<zipcomp::EIncompleteZip>([&] { zip.EnsureCatalogue(); }), "Incomplete Zip File") << disk;
  }
}

TEST_F(ArchiveOpening, MissingPartOfASplitArchiveIsNamed) {
  ZipBuilder b;
  b.Add(ziptest::Stored("a", "1"));
  // This file is the last of three (disks 0, 1, 2) and the directory starts on disk 0, so the
  // reader needs set.z01, which was never written.
  b.EndRecord().thisDisk = 2;
  b.EndRecord().centralStartDisk = 0;
  Use(b.Build(), "set.zip");
  const std::string error = ErrorOf<platform::EOSError>([&] { zip.PrepareCatalogue(); });
  EXPECT_NE(error.find("set.z01"), std::string::npos) << error;
  EXPECT_NE(error.find("part 1 of 3"), std::string::npos) << error;
  EXPECT_EQ(zip.ZipName(), u"");
}

// An end record may claim any number of entries: the catalogue sets room
// aside on its word only as far as the bytes after the directory's start
// could hold records, and the archive reads as the entries it has.
TEST_F(ArchiveOpening, DeclaredCountBeyondTheArchiveTakesNoRoom) {
  struct Case {
    const char* name;
    bool zip64;
    // Reserving for 2^40 entries would take a terabyte even at one byte each, so a reader that
    // believed the count would fail before reaching the two real records.
    uint64_t count;
  } cases[] = {{"end record", false, 0xFFFF}, {"ZIP64 end record", true, uint64_t{1} << 40}};
  for (const auto& c : cases) {
    ZipBuilder b;
    b.Add(ziptest::Stored("a", "1")).Add(ziptest::Stored("b", "2"));
    if (c.zip64) {
      b.EndRecord().zip64 = true;
      b.EndRecord().zip64TotalEntries = c.count;
    } else {
      b.EndRecord().totalEntries = static_cast<uint16_t>(c.count);
      b.EndRecord().entriesThisDisk = static_cast<uint16_t>(c.count);
    }
    Use(b.Build(), std::string(c.name) + ".zip");
    ASSERT_NO_THROW(zip.PrepareCatalogue()) << c.name;
    EXPECT_EQ(Paths(), (std::vector<std::u16string>{u"a", u"b"})) << c.name;
  }
}

// The entries of one folder hold one string for its name, in every order of
// the view and in a catalogue rebuilt from the local headers; a copy of a
// record keeps the name after the catalogue is gone.
TEST_F(ArchiveOpening, EntriesOfOneFolderShareItsName) {
  ZipBuilder b;
  b.Add(ziptest::Stored("docs/b.txt", "1"))
      .Add(ziptest::Stored("src/x.c", "2"))
      .Add(ziptest::Stored("docs/a.txt", "3"))
      .Add(ziptest::Stored("top.txt", "4"))
      .Add(ziptest::Folder("src/"));
  const Bytes plain = b.Build();
  b.CentralOrder({0, 1, 2, 3, 4, 4});  // the duplicate sends the reader to the scan
  // Built from the same entries, so the two archives differ in their directories and the same
  // folder checks apply to both.
  const Bytes rebuilt = b.Build();
  for (const Bytes* bytes : {&plain, &rebuilt}) {
    Use(*bytes, bytes == &plain ? "plain.zip" : "rebuilt.zip");
    zip.PrepareCatalogue();
    ASSERT_EQ(zip.RebuiltFromLocalHeaders(), bytes == &rebuilt);
    for (const auto mode : {zipcomp::ByNone, zipcomp::ByName, zipcomp::ByFileName}) {
      zip.ApplySortMode(mode);
      std::map<std::u16string, const std::u16string*> held;
      for (int i = 0; i < zip.Count(); ++i) {
        // Must stay a reference: the check below compares addresses, and a copy would have its
        // own.
        const std::u16string& folder = zip.EntryInfo(i).Directory();
        // emplace keeps the first address seen for a folder name and returns it for later entries,
        // so an entry holding its own string with equal text fails.
        EXPECT_EQ(held.emplace(folder, &folder).first->second, &folder) << "entry " << i << ", mode " << mode;
      }
      EXPECT_EQ(held.size(), 3u);
      EXPECT_EQ(held.count(u"docs\\") + held.count(u"src\\") + held.count(u""), 3u);
    }
  }
  zipcomp::TZipHeaderInfo copy;
  copy.Assign(zip.EntryInfo(0));
  // Copied by value, because the string that Directory refers to may go with the catalogue on the
  // next line.
  const platform::WideString name = zip.EntryInfo(0).Directory();
  zip.ClearCatalogue();
  EXPECT_EQ(copy.Directory(), name);
}

TEST_F(ArchiveOpening, NamesOutsideTheCodePage) {
  // The name mixes three-byte UTF-8 characters with a four-byte one, which needs a surrogate pair
  // in 16-bit text, so both conversions are exercised on the way to opening the file.
  Use(ThreeEntries(), "\xE4\xB8\xAD\xE6\x96\x87-\xF0\x9F\x98\x80.zip");
  zip.PrepareCatalogue();
  EXPECT_EQ(zip.Count(), 3);
}

}  // namespace
