// What extraction must never do, whatever the archive holds: put a bad
// entry under its name, destroy the file a bad entry was to replace, leave a
// temporary file behind, grow a file past the bytes decoded, or write
// through a link that stands in the destination.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "unzip_harness.h"
#include "zipextractor.h"

namespace {

namespace fs = std::filesystem;
using platform::WideString;
using unziptest::Build;
using unziptest::Encrypted;
using unziptest::Harness;
using unziptest::Log;
using unziptest::Text;
using ziptest::Bytes;
using ziptest::ComponentPath;

const Bytes kOld = ziptest::ToBytes("the user's own file");

// Entries that fail in every way an entry can, each over an older file of
// its name. The older file must come through untouched, with no temporary
// file beside it.
TEST(SafeOutput, AFailedEntryLeavesTheFileItWasToReplace) {
  const Bytes plain = Text(70000);
  struct Case {
    const char* name;
    ziptest::Entry entry;
    Log log;
  };
  ziptest::Entry badCrc = ziptest::Deflated("f.txt", plain);
  badCrc.crc ^= 1;
  ziptest::Entry claimsMore = ziptest::Stored("f.txt", Text(100));
  claimsMore.uncompressedSize = 1000;  // 100 real bytes, CRC right: must not come out padded
  ziptest::Entry claimsHuge = ziptest::Stored("f.txt", Text(10));
  claimsHuge.uncompressedSize = 0xFFFFFFF0u;  // nothing of that size may be made
  ziptest::Entry longer = ziptest::Stored("f.txt", plain);
  longer.uncompressedSize = 40000;
  ziptest::Entry cut = ziptest::Deflated("f.txt", Text(100000, 'q'));
  cut.data.resize(cut.data.size() / 2);
  ziptest::Entry zeroCrc = ziptest::Stored("f.txt", Text(100));
  zeroCrc.crc = 0;  // a CRC of 0 is no licence to skip the check
  const Case cases[] = {
      {"bad CRC", badCrc, {"info 1 70000", "start 0 f.txt", "badcrc 0 differ", "complete 0"}},
      {"declares more than it holds", claimsMore, {"info 1 1000", "start 0 f.txt", "badcrc 0 same", "complete 0"}},
      {"declares 4 GiB", claimsHuge, {"info 1 4294967280", "start 0 f.txt", "badcrc 0 same", "complete 0"}},
      {"holds more than it declares", longer, {"info 1 40000", "start 0 f.txt", "badcrc 0 differ", "complete 0"}},
      {"Deflate stream cut short", cut, {"info 1 100000", "start 0 f.txt", "badcrc 0 differ", "complete 0"}},
      {"stored CRC of 0", zeroCrc, {"info 1 100", "start 0 f.txt", "badcrc 0 differ", "complete 0"}},
      {"wrong password",
       Encrypted("f.txt", "right", plain),
       {"info 1 70000", "start 0 f.txt", "skip srBadPassword f.txt 0", "complete 0"}},
  };
  for (const auto& c : cases) {
    Harness h(Build({c.entry}));
    h.dir.Write("out/f.txt", kOld);
    h.z.SetOverwriteMode(zipcomp::Always);
    h.z.SetPassword("wrong");
    bool sawFile = true;
    h.onBadCrc = [&] { sawFile = fs::exists(h.Out("f.txt")) && h.OutBytes("f.txt") != kOld; };
    EXPECT_EQ(h.z.UnZip(), 0) << c.name;
    EXPECT_EQ(h.log, c.log) << c.name;
    EXPECT_TRUE(!sawFile || c.entry.flags & 1) << c.name << ": the bad data appeared under the name";
    EXPECT_EQ(h.FilesBelow(h.dir / "out"), (std::set<std::string>{"f.txt"})) << c.name;
    EXPECT_EQ(h.OutBytes("f.txt"), kOld) << c.name;
    // Without an older file nothing at all is left.
    fs::remove(h.Out("f.txt"));
    h.z.UnZip();
    EXPECT_TRUE(h.FilesBelow(h.dir / "out").empty()) << c.name;
  }
}

// A run that ends by an error in the middle of an entry leaves the older
// file too.
TEST(SafeOutput, ARunEndingErrorLeavesTheOlderFile) {
  ziptest::ZipBuilder zip;
  zip.Add(ziptest::Stored("big.bin", Text(200000)));
  Bytes archive = zip.Build();
  const ziptest::Layout where = zip.LastLayout();
  const size_t cutFrom = where.localOffsets[0] + 30 + 7 + 70000;
  archive.erase(archive.begin() + static_cast<long>(cutFrom), archive.begin() + static_cast<long>(where.centralStart));
  ziptest::Patch32(archive, archive.size() - 22 + 16, static_cast<uint32_t>(cutFrom));
  Harness h(archive);
  h.dir.Write("out/big.bin", kOld);
  h.z.SetOverwriteMode(zipcomp::Always);
  EXPECT_THROW(h.z.UnZip(), zipcomp::EFatalUnzipError);
  EXPECT_EQ(h.FilesBelow(h.dir / "out"), (std::set<std::string>{"big.bin"}));
  EXPECT_EQ(h.OutBytes("big.bin"), kOld);
}

// A handler that ends the process in the middle of an entry (the
// installer's Cancel) discards the temporary file first; the older file is
// still the only one there.
TEST(SafeOutput, DiscardPendingOutputRemovesTheFileBeingWritten) {
  Harness h(Build({ziptest::Stored("f.txt", Text(200000))}));
  h.dir.Write("out/f.txt", kOld);
  h.z.SetOverwriteMode(zipcomp::Always);
  std::set<std::string> whileWriting, afterDiscard;
  h.z.OnFilePercentDone = [&](zipcomp::TObject*, int) {
    if (!whileWriting.empty()) return;
    whileWriting = h.FilesBelow(h.dir / "out");
    zipcomp::DiscardPendingOutput();
    afterDiscard = h.FilesBelow(h.dir / "out");
  };
  h.z.UnZip();
  EXPECT_EQ(whileWriting.size(), 2u);
#ifndef _WIN32
  EXPECT_EQ(afterDiscard, (std::set<std::string>{"f.txt"}));
#endif
  // On Windows the discarded file goes as its handle closes (at the latest
  // when the process ends); either way it can no longer take the name.
  EXPECT_EQ(h.log, (Log{"info 1 200000", "start 0 f.txt", "skip srCreateError f.txt 0", "complete 0"}));
  EXPECT_EQ(h.FilesBelow(h.dir / "out"), (std::set<std::string>{"f.txt"}));
  EXPECT_EQ(h.OutBytes("f.txt"), kOld);
}

// A good entry replaces the older file only at its end: the handlers of the
// entry's start still see the older file, and the end event the new one.
TEST(SafeOutput, AGoodEntryReplacesTheFileAtItsEnd) {
  Harness h(Build({ziptest::Stored("f.txt", "new contents")}));
  h.dir.Write("out/f.txt", kOld);
  h.z.SetOverwriteMode(zipcomp::Always);
  Bytes seenInProgress;
  h.z.OnFilePercentDone = [&](zipcomp::TObject*, int) { seenInProgress = h.OutBytes("f.txt"); };
  h.onEnd = [&](const WideString&) { EXPECT_EQ(h.OutBytes("f.txt"), ziptest::ToBytes("new contents")); };
  EXPECT_EQ(h.z.UnZip(), 1);
  EXPECT_EQ(seenInProgress, kOld);
  EXPECT_EQ(h.FilesBelow(h.dir / "out"), (std::set<std::string>{"f.txt"}));
}

// A caller that records the files its run adds may have a new file made
// under its final name (OnCreateAtFinalName): asked before the name is
// looked at, its create-new failing where something stands; the file gets
// its bytes, time and attributes through its own handle, with no temporary
// name beside it; a failed entry's file goes; an older file is still
// replaced at the end, under a temporary name.
TEST(SafeOutput, AFileMadeUnderItsFinalNameByTheCaller) {
  ziptest::Entry good = ziptest::Stored("new.txt", "new contents");
  good.externalAttributes = platform::kAttrReadOnly | platform::kAttrArchive;
  ziptest::Entry bad = ziptest::Deflated("bad.txt", Text(70000));
  bad.crc ^= 1;
  Harness h(Build({good, bad, ziptest::Stored("old.txt", "replaced")}));
  h.dir.Write("out/old.txt", kOld);
  h.z.SetOverwriteMode(zipcomp::Always);
  h.z.SetWorkers(1);
  std::vector<std::string> asked;
  h.z.OnCreateAtFinalName = [&](zipcomp::TObject*, int, const WideString& fname) {
    asked.push_back(h.Rel(fname));
    return platform::File::Open(fname, platform::kModeCreateNew);
  };
  std::set<std::string> whileWriting;
  h.z.OnFilePercentDone = [&](zipcomp::TObject*, int) { whileWriting = h.FilesBelow(h.dir / "out"); };
  h.onBadCrc = [&] { EXPECT_EQ(whileWriting, (std::set<std::string>{"bad.txt", "new.txt", "old.txt"})); };
  EXPECT_EQ(h.z.UnZip(), 2);
  EXPECT_EQ(asked, (std::vector<std::string>{"new.txt", "bad.txt", "old.txt"}));
  EXPECT_EQ(h.log, (Log{"info 3 70020", "start 0 new.txt", "end 0 new.txt", "start 1 bad.txt", "badcrc 1 differ",
                        "start 2 old.txt", "end 2 old.txt", "complete 2"}));
  EXPECT_EQ(whileWriting.size(), 3u);  // old.txt and its temporary name, new.txt
  EXPECT_EQ(h.FilesBelow(h.dir / "out"), (std::set<std::string>{"new.txt", "old.txt"}));
  EXPECT_EQ(h.OutBytes("new.txt"), ziptest::ToBytes("new contents"));
  EXPECT_EQ(h.OutBytes("old.txt"), ziptest::ToBytes("replaced"));
  EXPECT_EQ(platform::FileDosDateTime(ComponentPath(h.Out("new.txt"))), static_cast<int64_t>(good.dosDateTime));
  EXPECT_TRUE(platform::GetAttributes(ComponentPath(h.Out("new.txt"))) & platform::kAttrReadOnly);
  platform::SetAttributes(ComponentPath(h.Out("new.txt")), platform::kAttrArchive);
}

#ifndef _WIN32
// Links planted in the destination, pointing outside it. Whatever an
// archive names, nothing outside changes.
TEST(SafeOutput, LinksInTheDestinationAreNeverFollowed) {
  Harness h(Build({ziptest::Stored("sym.txt", "new"), ziptest::Stored("hard.txt", "new"),
                   ziptest::Stored("sub/x.txt", "new"), ziptest::Stored("ok/y.txt", "new")}));
  const fs::path outside = h.dir / "outside";
  h.dir.Write("outside/target.txt", kOld);
  h.dir.Write("outside/hard.txt", kOld);
  fs::create_directories(h.dir / "out");
  fs::create_symlink(outside / "target.txt", h.Out("sym.txt"));
  fs::create_hard_link(outside / "hard.txt", h.Out("hard.txt"));
  fs::create_directory_symlink(outside, h.Out("sub"));
  h.z.SetOverwriteMode(zipcomp::Always);
  h.z.SetRecreateDirs(true);
  EXPECT_EQ(h.z.UnZip(), 3);
  EXPECT_EQ(h.log, (Log{"info 4 12", "start 0 sym.txt", "end 0 sym.txt", "start 1 hard.txt", "end 1 hard.txt",
                        "start 2 sub/x.txt", "skip srUnsafePath sub/x.txt 2", "start 3 ok/y.txt", "end 3 ok/y.txt",
                        "complete 3"}));
  // The links at the names are replaced by regular files.
  EXPECT_FALSE(fs::is_symlink(h.Out("sym.txt")));
  EXPECT_EQ(h.OutBytes("sym.txt"), ziptest::ToBytes("new"));
  EXPECT_EQ(h.OutBytes("hard.txt"), ziptest::ToBytes("new"));
  // Outside, everything is as it was.
  EXPECT_EQ(ziptest::ReadFileBytes(outside / "target.txt"), kOld);
  EXPECT_EQ(ziptest::ReadFileBytes(outside / "hard.txt"), kOld);
  EXPECT_FALSE(fs::exists(outside / "x.txt"));
  EXPECT_TRUE(fs::is_symlink(h.Out("sub")));
}

// Retry on a link in the path walks it again: once the link is gone, the
// entry is written; No leaves it out.
TEST(SafeOutput, RetryAfterALinkInThePathWalksItAgain) {
  for (const bool retry : {true, false}) {
    Harness h(Build({ziptest::Stored("sub/x.txt", "new")}));
    fs::create_directories(h.dir / "outside");
    fs::create_directories(h.dir / "out");
    fs::create_directory_symlink(h.dir / "outside", h.Out("sub"));
    h.z.SetRecreateDirs(true);
    h.onSkip = [&](bool& again) {
      fs::remove(h.Out("sub"));
      again = retry;
    };
    EXPECT_EQ(h.z.UnZip(), retry ? 1 : 0);
    if (retry) {
      EXPECT_EQ(h.log, (Log{"info 1 3", "start 0 sub/x.txt", "skip srUnsafePath sub/x.txt 0", "end 0 sub/x.txt",
                            "complete 1"}));
      EXPECT_EQ(h.OutBytes("sub/x.txt"), ziptest::ToBytes("new"));
    } else {
      EXPECT_EQ(h.log, (Log{"info 1 3", "start 0 sub/x.txt", "skip srUnsafePath sub/x.txt 0", "complete 0"}));
    }
    EXPECT_TRUE(fs::is_empty(h.dir / "outside"));
  }
}

// The destination folder itself is the user's choice and may be a link.
TEST(SafeOutput, TheDestinationMayBeALink) {
  Harness h(Build({ziptest::Stored("d/a.txt", "a")}));
  fs::create_directories(h.dir / "real");
  fs::create_directory_symlink(h.dir / "real", h.dir / "out");
  h.z.SetRecreateDirs(true);
  EXPECT_EQ(h.z.UnZip(), 1);
  EXPECT_EQ(ziptest::ReadFileBytes(h.dir / "real" / "d" / "a.txt"), ziptest::ToBytes("a"));
}
#else
// Windows: a hidden or system file is replaced like a read-only one when
// ReplaceReadOnly asks for it; a file held open without sharing is reported
// before any decoding and taken once it is free.
TEST(SafeOutput, HiddenSystemAndLockedFilesOnWindows) {
  Harness h(Build({ziptest::Stored("hs.txt", "new"), ziptest::Stored("locked.txt", "new")}));
  h.dir.Write("out/hs.txt", kOld);
  h.dir.Write("out/locked.txt", kOld);
  platform::SetAttributes(ComponentPath(h.Out("hs.txt")), platform::kAttrHidden | platform::kAttrSystem);
  auto holder = platform::File::Open(ComponentPath(h.Out("locked.txt")), 0x00);  // read, no sharing
  h.z.SetOverwriteMode(zipcomp::Always);
  h.z.SetReplaceReadOnly(true);
  h.onSkip = [&](bool& retry) {
    holder.reset();
    retry = true;
  };
  EXPECT_EQ(h.z.UnZip(), 2);
  EXPECT_EQ(h.log, (Log{"info 2 6", "start 0 hs.txt", "end 0 hs.txt", "start 1 locked.txt",
                        "skip srCreateError locked.txt 1", "end 1 locked.txt", "complete 2"}));
  EXPECT_EQ(h.OutBytes("hs.txt"), ziptest::ToBytes("new"));
  EXPECT_EQ(h.OutBytes("locked.txt"), ziptest::ToBytes("new"));
}
#endif

}  // namespace

namespace {

// Entries whose bytes overlap: the archive is refused. When the compressed
// size alone reaches into the next entry's header, before any event or
// file; when only the local name and extra field do, as the entry is
// reached.
TEST(SafeOutput, OverlappingEntriesAreRefused) {
  struct Case {
    const char* name;
    uint32_t extraLocalBytes;  // how far into the next header the first entry's data reaches
    bool beforeAnyEvent;
  } cases[] = {
      {"compressed size spans the next header", 40, true},
      {"local name and extra field push the data into the next header", 1, false},
  };
  for (const auto& c : cases) {
    ziptest::ZipBuilder zip;
    ziptest::Entry first = ziptest::Stored("first.bin", Text(100));
    first.localExtra = Bytes(16, 0);
    zip.Add(first).Add(ziptest::Stored("second.bin", Text(50)));
    Bytes archive = zip.Build();
    const ziptest::Layout where = zip.LastLayout();
    // The first entry claims every byte up to the second header, and more.
    const uint64_t room = where.localOffsets[1] - where.localOffsets[0] - 30;
    const uint32_t claimed =
        static_cast<uint32_t>(c.beforeAnyEvent ? room + c.extraLocalBytes : room - 16 - 9 + c.extraLocalBytes);
    ziptest::Patch32(archive, where.centralOffsets[0] + 20, claimed);
    ziptest::Patch32(archive, where.centralOffsets[0] + 24, claimed);
    Harness h(archive);
    try {
      h.z.UnZip();
      ADD_FAILURE() << c.name << ": no error";
    } catch (const zipcomp::EBadZipFile& e) {
      EXPECT_NE(std::string(e.what()).find("overlap"), std::string::npos) << c.name;
    }
    if (c.beforeAnyEvent) {
      EXPECT_EQ(h.log, Log{"complete 0"}) << c.name;
    } else {
      EXPECT_EQ(h.log, (Log{"info 2 " + std::to_string(claimed + 50), "start 0 first.bin", "complete 0"})) << c.name;
    }
    EXPECT_FALSE(fs::exists(h.dir / "out") && !h.FilesBelow(h.dir / "out").empty()) << c.name;
  }
}

}  // namespace
