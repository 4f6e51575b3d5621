// UnZip end to end on archives made by the test writer and by real tools:
// the events in order, the choice of entries, the overwrite rules, the
// creation loop, the outcome step, progress, and the safe output paths.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../../../zip/src/decoding/zipcrypto.h"
#include "../../../zip/src/extraction/output_files.h"
#include "../decoding/fixture_support.h"
#include "temp_dir.h"
#include "test_paths.h"
#include "zip_writer.h"
#include "unzip_harness.h"
#include "zipextractor.h"

namespace {

namespace fs = std::filesystem;
using platform::WideString;
using ziptest::Bytes;
using ziptest::ComponentPath;
using unziptest::Build;
using unziptest::Harness;
using unziptest::Log;
using unziptest::Text;
using unziptest::Encrypted;
using unziptest::EncryptTraditional;
using unziptest::kEntryTime;

// ------------------------------------------------------------ choice and events

TEST(UnZip, EventsFollowTheChoiceOfEntries) {
  const Bytes a = Text(100), b = Text(50000, 'k');
  // The indexes in the events count all entries of the archive: the folder is 0, d/a.txt is 1 and
  // B.TXT is 2, so the first start line says 1. The totals are the declared sizes, 100 + 50000.
  const std::vector<ziptest::Entry> entries = {ziptest::Folder("d/"), ziptest::Stored("d/a.txt", a),
                                               ziptest::Deflated("B.TXT", b)};
  struct Case {
    const char* name;
    bool doAll, recreateDirs;
    std::vector<std::string> patterns;
    int result;
    Log log;
  } cases[] = {
      {"all files, folders neither counted nor visited", true, false, {}, 2,
       {"info 2 50100", "start 1 a.txt", "end 1 a.txt", "start 2 B.TXT", "end 2 B.TXT", "complete 2"}},
      {"all, folders recreated and counted without events", true, true, {}, 3,
       {"info 3 50100", "start 1 d/a.txt", "end 1 d/a.txt", "start 2 B.TXT", "end 2 B.TXT", "complete 3"}},
      {"no pattern chooses nothing", false, true, {}, 0, {"info 0 0", "complete 0"}},
      {"patterns ignore letter case both ways", false, true, {"D\\A.*", "b.txt"}, 2,
       {"info 2 50100", "start 1 d/a.txt", "end 1 d/a.txt", "start 2 B.TXT", "end 2 B.TXT", "complete 2"}},
      {"a pattern may choose the folder too", false, true, {"d\\*"}, 2,
       {"info 2 100", "start 1 d/a.txt", "end 1 d/a.txt", "complete 2"}},
  };
  for (const auto& c : cases) {
    Harness h(Build(entries));
    // Overrides the harness default of true. With DoAll off, the patterns in FilesList make the
    // choice.
    h.z.SetDoAll(c.doAll);
    h.z.SetRecreateDirs(c.recreateDirs);
    // Widening char by char is enough, as the patterns are plain ASCII. They use backslashes while
    // the archive stores slashes: D\A.* still has to find d/a.txt.
    for (const auto& p : c.patterns) h.z.FilesList().push_back(WideString(p.begin(), p.end()));
    EXPECT_EQ(h.z.UnZip(), c.result) << c.name;
    EXPECT_EQ(h.log, c.log) << c.name;
    // The run empties the list, so a caller has to fill it again before the next run.
    EXPECT_TRUE(h.z.FilesList().empty()) << c.name;
    if (c.result > 0) {
      EXPECT_EQ(h.OutBytes(c.recreateDirs ? "d/a.txt" : "a.txt"), a) << c.name;
      // With RecreateDirs off, the folder part of d/a.txt is dropped, and not even an empty d may
      // be left behind.
      EXPECT_EQ(fs::is_directory(h.Out("d")), c.recreateDirs) << c.name;
    }
  }
}

TEST(UnZip, ExclusionsLeaveOutWhatTheChoiceTook) {
  const Bytes a = Text(100), b = Text(50000, 'k');
  const std::vector<ziptest::Entry> entries = {ziptest::Folder("d/"), ziptest::Stored("d/a.txt", a),
                                               ziptest::Deflated("B.TXT", b)};
  struct Case {
    const char* name;
    std::vector<std::string> patterns, excluded;
    Log log;
  } cases[] = {
      {"from all, letter case ignored", {}, {"b.*"},
       {"info 2 100", "start 1 d/a.txt", "end 1 d/a.txt", "complete 2"}},
      {"a folder and what is in it", {}, {"D\\*"}, {"info 1 50000", "start 2 B.TXT", "end 2 B.TXT", "complete 1"}},
      {"from what a pattern chose", {"*"}, {"d\\a.txt"}, {"info 2 50000", "start 2 B.TXT", "end 2 B.TXT", "complete 2"}},
      {"everything", {}, {"*"}, {"info 0 0", "complete 0"}},
  };
  for (const auto& c : cases) {
    Harness h(Build(entries));
    h.z.SetDoAll(c.patterns.empty());
    h.z.SetRecreateDirs(true);
    for (const auto& p : c.patterns) h.z.FilesList().push_back(WideString(p.begin(), p.end()));
    for (const auto& p : c.excluded) h.z.ExcludeList().push_back(WideString(p.begin(), p.end()));
    h.z.UnZip();
    EXPECT_EQ(h.log, c.log) << c.name;
    EXPECT_TRUE(h.z.ExcludeList().empty()) << c.name;
  }
}

TEST(UnZip, DecodedDataComesInOrderOnTheCallingThread) {
  // Entries of every size, so that workers would take some of them ahead.
  std::vector<ziptest::Entry> entries;
  Bytes all;
  for (int i = 0; i < 12; ++i) {
    const Bytes data = Text(static_cast<size_t>(1000 << (i % 9)), static_cast<char>('a' + i));
    entries.push_back(i % 2 ? ziptest::Stored("f" + std::to_string(i), data) : ziptest::Deflated("f" + std::to_string(i), data));
    all.insert(all.end(), data.begin(), data.end());
  }
  Harness h(Build(entries));
  h.z.SetTestOnly(true);
  h.z.SetWorkers(4);
  Bytes got;
  std::vector<int> order;
  const std::thread::id caller = std::this_thread::get_id();
  bool elsewhere = false;
  h.z.OnDecodedData = [&](zipcomp::TObject*, int index, const uint8_t* data, size_t count) {
    if (order.empty() || order.back() != index) order.push_back(index);
    got.insert(got.end(), data, data + count);
    elsewhere = elsewhere || std::this_thread::get_id() != caller;
  };
  EXPECT_EQ(h.z.UnZip(), 12);
  EXPECT_EQ(got, all);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
  EXPECT_FALSE(elsewhere);
}

TEST(UnZip, StopNowExtractsNothing) {
  Harness h(Build({ziptest::Stored("a.txt", "x")}));
  // The harness copies stopNow into the stop flag of the info event. Stopping there leaves out the
  // start event, yet the complete event still comes, with 0.
  h.stopNow = true;
  EXPECT_EQ(h.z.UnZip(), 0);
  EXPECT_EQ(h.log, (Log{"info 1 1", "complete 0"}));
  EXPECT_FALSE(fs::exists(h.Out("a.txt")));
}

TEST(UnZip, OnEndUnZipFindsTheFileClosedWithItsTimeAndAttributes) {
  ziptest::Entry e = ziptest::Stored("ro.txt", "read only");
  // 0x21 is the read-only bit 0x01 together with the archive bit 0x20.
  e.externalAttributes = 0x21;
  Harness h(Build({e}));
  bool checked = false;
  // These checks run inside the end event, so they pin the order: data, time and attributes must
  // all be in place before the caller is told. Checking after UnZip returned would not show that.
  h.onEnd = [&](const WideString& fname) {
    EXPECT_EQ(platform::FileDosDateTime(fname), kEntryTime);
    EXPECT_TRUE(platform::GetAttributes(fname) & platform::kAttrReadOnly);
    EXPECT_EQ(ziptest::ReadFileBytes(h.Out("ro.txt")), ziptest::ToBytes("read only"));
    checked = true;
  };
  EXPECT_EQ(h.z.UnZip(), 1);
  // Proves that the handler ran; otherwise the expectations inside it would count for nothing.
  EXPECT_TRUE(checked);
  // A second run replaces the read-only file when asked to.
  h.z.SetOverwriteMode(zipcomp::Always);
  // Mode Always does not cover a read-only target by itself; ReplaceReadOnly is needed too.
  h.z.SetReplaceReadOnly(true);
  h.log.clear();
  EXPECT_EQ(h.z.UnZip(), 1);
  EXPECT_EQ(h.log, (Log{"info 1 9", "start 0 ro.txt", "end 0 ro.txt", "complete 1"}));
  // Takes the read-only bit off again, as Windows refuses to delete a file that has it.
  platform::SetAttributes(ComponentPath(h.Out("ro.txt")), 0x20);
}

// ------------------------------------------------------------ outcome

TEST(UnZip, BadEntriesAreReportedAndTheirFilesRemoved) {
  const Bytes plain = Text(70000);
  ziptest::Entry wrongCrc = ziptest::Deflated("crc.txt", plain);
  wrongCrc.crc ^= 1;
  ziptest::Entry tooLong = ziptest::Stored("long.bin", plain);
  tooLong.uncompressedSize = 40000;  // the data is longer than declared
  ziptest::Entry method12 = ziptest::Raw("m12.bin", 12, Text(10), 0x1234, 10);
  ziptest::Entry emptyMethod12 = ziptest::Raw("m12empty.bin", 12, Bytes(), 0, 0);
  ziptest::Entry cut = ziptest::Deflated("cut.txt", Text(100000, 'q'));
  cut.data.resize(cut.data.size() / 2);  // compressed size too: the stream ends too early
  const std::vector<ziptest::Entry> entries = {wrongCrc, tooLong, method12, emptyMethod12, cut};
  Harness h(Build(entries));
  // How each bad entry's decoded size compares with the declared one.
  std::vector<int> sizeOrders;
  h.onBadCrc = [&] { sizeOrders.push_back(h.z.DecodedSizeOrder()); };
  EXPECT_EQ(h.z.UnZip(), 1);
  EXPECT_EQ(sizeOrders, (std::vector<int>{0, 1, -1, -1}));
  EXPECT_EQ(h.z.EntryInHand(), -1);
  EXPECT_EQ(h.log, (Log{"info 5 210010", "start 0 crc.txt", "badcrc 0 differ", "start 1 long.bin", "badcrc 1 differ",
                        "start 2 m12.bin", "message 197 Unknown Compression Method|Zip Error|0", "badcrc 2 differ",
                        "start 3 m12empty.bin", "message 197 Unknown Compression Method|Zip Error|0",
                        "end 3 m12empty.bin", "start 4 cut.txt", "badcrc 4 differ", "complete 1"}));
  EXPECT_EQ(h.FilesBelow(h.dir / "out"), (std::set<std::string>{"m12empty.bin"}));
}

TEST(UnZip, AnErrorInTheMiddleOfAnEntryEndsTheRunWithoutAPartialFile) {
  const Bytes big = Text(200000);
  ziptest::ZipBuilder zip;
  zip.Add(ziptest::Stored("first.txt", "complete"));
  zip.Add(ziptest::Stored("second.bin", big));
  Bytes archive = zip.Build();
  // Keep the central directory but lose most of the second entry's data:
  // the directory moves up and its offset follows.
  const ziptest::Layout where = zip.LastLayout();
  const size_t cutFrom = where.localOffsets[1] + 30 + 10 + 70000;
  const size_t cutTo = where.centralStart;
  archive.erase(archive.begin() + static_cast<long>(cutFrom), archive.begin() + static_cast<long>(cutTo));
  ziptest::Patch32(archive, archive.size() - 22 + 16, static_cast<uint32_t>(cutFrom));
  Harness h(archive);
  h.z.FilesList().push_back(u"*");
  try {
    h.z.UnZip();
    ADD_FAILURE() << "no error";
  } catch (const zipcomp::EFatalUnzipError& e) {
    EXPECT_STREQ(e.what(), "Premature end of file reached");
  }
  // The entry the error ended on stays named until the next run.
  EXPECT_EQ(h.z.EntryInHand(), 1);
  EXPECT_EQ(h.log, (Log{"info 2 200008", "start 0 first.txt", "end 0 first.txt", "start 1 second.bin",
                        "complete 1"}));
  EXPECT_TRUE(h.z.FilesList().empty());
  EXPECT_EQ(h.FilesBelow(h.dir / "out"), (std::set<std::string>{"first.txt"}));
}

// ------------------------------------------------------------ overwrite rules

TEST(UnZip, EachOverwriteModeReplacesOnlyWhenItsTimeRuleHolds) {
  const uint32_t older = ziptest::DosDateTime(2019, 1, 1, 0, 0, 0);
  const uint32_t newer = ziptest::DosDateTime(2021, 1, 1, 0, 0, 0);
  struct Case {
    const char* name;
    zipcomp::TUZOverwriteMode mode;
    uint32_t existingTime;
    bool replaced;
  } cases[] = {
      {"always", zipcomp::Always, kEntryTime, true},
      {"never", zipcomp::Never, older, false},
      {"newer: entry later", zipcomp::ifNewer, older, true},
      {"newer: equal times", zipcomp::ifNewer, kEntryTime, false},
      {"newer: entry earlier", zipcomp::ifNewer, newer, false},
      {"older: entry earlier", zipcomp::ifOlder, newer, true},
      {"older: entry later", zipcomp::ifOlder, older, false},
      {"diff: times differ", zipcomp::ifDiff, newer, true},
      // Same time, different size: the size is not looked at.
      {"diff: equal times", zipcomp::ifDiff, kEntryTime, false},
  };
  for (const auto& c : cases) {
    Harness h(Build({ziptest::Stored("f.txt", "from the archive")}));
    fs::create_directories(h.dir / "out");
    h.dir.Write("out/f.txt", ziptest::ToBytes("existing"));
    platform::File::Open(ComponentPath(h.Out("f.txt")), platform::kModeWriteShareAll)->SetLastWriteDosTime(c.existingTime);
    h.z.SetOverwriteMode(c.mode);
    EXPECT_EQ(h.z.UnZip(), c.replaced ? 1 : 0) << c.name;
    EXPECT_EQ(h.OutBytes("f.txt"), ziptest::ToBytes(c.replaced ? "from the archive" : "existing")) << c.name;
    if (!c.replaced) {
      EXPECT_EQ(h.log, (Log{"info 1 16", "start 0 f.txt", "skip srNoOverwrite f.txt 0", "complete 0"})) << c.name;
    }
  }
}

// The caller hears of each file about to be replaced, once, after the rule
// and the data said yes and before the old file changes; nothing else.
TEST(UnZip, OnReplacingFileComesOnlyForAGoodEntryAboutToReplaceSomething) {
  const uint32_t newer = ziptest::DosDateTime(2021, 1, 1, 0, 0, 0);
  ziptest::Entry bad = ziptest::Stored("bad.txt", "damaged");
  // Its existing file gets a different time below, so the rule would allow the replacement; the
  // wrong CRC alone holds it back.
  bad.crc ^= 1;
  // The first entry has nothing to replace, same.txt is kept by the rule and bad.txt fails, which
  // leaves index 2 as the one to be announced.
  const Bytes archive = Build({ziptest::Stored("new.txt", "n"), ziptest::Stored("same.txt", "s"),
                               ziptest::Stored("old.txt", "from the archive"), bad});
  // The expectations are the same for one worker and for four: the number of workers must not
  // change what the caller sees.
  for (int workers : {1, 4}) {
    for (bool refuse : {false, true}) {
      Harness h(archive);
      h.z.SetWorkers(workers);
      fs::create_directories(h.dir / "out");
      for (const char* name : {"same.txt", "old.txt", "bad.txt"}) {
        h.dir.Write(std::string("out/") + name, ziptest::ToBytes("existing"));
        platform::File::Open(ComponentPath(h.Out(name)), platform::kModeWriteShareAll)
            ->SetLastWriteDosTime(std::string(name) == "same.txt" ? kEntryTime : newer);
      }
      h.z.SetOverwriteMode(zipcomp::ifDiff);
      std::vector<std::string> told;
      h.z.OnReplacingFile = [&](zipcomp::TObject* sender, int index, const WideString& fname) {
        EXPECT_EQ(sender, &h.z);
        // The old file is still whole when the caller hears of it.
        EXPECT_EQ(ziptest::ReadFileBytes(h.Out("old.txt")), ziptest::ToBytes("existing"));
        told.push_back(std::to_string(index) + " " + h.Rel(fname));
        // An exception from the handler ends the run and reaches the caller of UnZip, with old.txt
        // unchanged.
        if (refuse) throw platform::Exception("kept aside failed");
      };
      if (refuse) {
        EXPECT_THROW(h.z.UnZip(), platform::Exception);
      } else {
        // The two are new.txt and old.txt; the kept entry and the damaged one do not count.
        EXPECT_EQ(h.z.UnZip(), 2);
      }
      EXPECT_EQ(told, std::vector<std::string>{"2 old.txt"}) << workers;
      EXPECT_EQ(h.OutBytes("old.txt"), ziptest::ToBytes(refuse ? "existing" : "from the archive")) << workers;
      EXPECT_EQ(h.OutBytes("bad.txt"), ziptest::ToBytes("existing")) << workers;
      std::set<std::string> names;
      // Lists whatever is in the folder, so a leftover under another name would show. The refused
      // run is expected to have new.txt too: it comes before old.txt in the archive and stays.
      for (const auto& item : fs::directory_iterator(h.dir / "out")) names.insert(item.path().filename().string());
      // The run that ended early leaves no temporary name either.
      EXPECT_EQ(names, (std::set<std::string>{"new.txt", "same.txt", "old.txt", "bad.txt"})) << workers << (refuse ? " refused" : "");
    }
  }
}

TEST(UnZip, PromptAsksTheHandlerOrTheMessageRoutine) {
  // Variant 0 answers through the overwrite handler; variants 1 and 2 have no such handler and
  // answer yes and no through the message event.
  for (int variant = 0; variant < 3; ++variant) {
    Harness h(Build({ziptest::Stored("dir/q.txt", "new")}));
    // Drops dir/ from the stored name, so the entry meets the existing q.txt directly in out.
    h.z.SetRecreateDirs(false);
    fs::create_directories(h.dir / "out");
    h.dir.Write("out/q.txt", ziptest::ToBytes("old"));
    h.z.SetOverwriteMode(zipcomp::Prompt);
    if (variant == 0) {
      h.z.OnPromptForOverwrite = [&](zipcomp::TObject*, bool& overwrite, int i, WideString& fname) {
        // Logs the flag as it arrives, before changing it. The expected line ends in "no", so the
        // flag has to start out false.
        h.log.push_back("prompt " + std::to_string(i) + " " + h.Rel(fname) + (overwrite ? " yes" : " no"));
        overwrite = true;
      };
    } else {
      h.messageAnswer = variant == 1 ? platform::kIdYes : platform::kIdNo;
    }
    const bool yes = variant != 2;
    EXPECT_EQ(h.z.UnZip(), yes ? 1 : 0);
    const std::string question =
        variant == 0 ? "prompt 0 q.txt no" : "message 196 Replace existing file q.txt?|File Exists Alert|4";
    Log expected = {"info 1 3", "start 0 q.txt", question};
    expected.push_back(yes ? "end 0 q.txt" : "skip srNoOverwrite q.txt 0");
    expected.push_back(yes ? "complete 1" : "complete 0");
    EXPECT_EQ(h.log, expected) << variant;
    EXPECT_EQ(h.OutBytes("q.txt"), ziptest::ToBytes(yes ? "new" : "old"));
  }
}

TEST(UnZip, ADateThatIsNoCalendarDateEndsTheRunWhenCompared) {
  ziptest::Entry e = ziptest::Stored("f.txt", "x");
  // Day 30 fits the five bits of the day field, so the value can be stored although February has
  // no such day.
  e.dosDateTime = ziptest::DosDateTime(2021, 2, 30, 10, 0, 0);
  Harness h(Build({e}));
  fs::create_directories(h.dir / "out");
  // There must be an existing file, or there would be no second time to compare with.
  h.dir.Write("out/f.txt", ziptest::ToBytes("existing"));
  h.z.SetOverwriteMode(zipcomp::ifNewer);
  try {
    h.z.UnZip();
    ADD_FAILURE() << "no error";
  } catch (const platform::Exception& e) {
    EXPECT_STREQ(e.what(), "Invalid argument to date encode");
  }
  EXPECT_EQ(h.log.back(), "complete 0");
  // Not compared at all: no error.
  h.z.SetOverwriteMode(zipcomp::Always);
  // The same component also has to be usable again after a run that ended in an exception.
  EXPECT_EQ(h.z.UnZip(), 1);
}

// ------------------------------------------------------------ creation loop

TEST(UnZip, TheRetryFlagIsSharedByTheWholeRun) {
  // Two entries whose output path is taken by a folder: creating the file
  // fails each time.
  Harness h(Build({ziptest::Stored("x1", "1"), ziptest::Stored("x2", "2")}));
  fs::create_directories(h.dir / "out" / "x1");
  fs::create_directories(h.dir / "out" / "x2");
  int calls = 0;
  // Call 1 sets the flag, so x1 is tried again and fails again. Call 2 removes the folder in the
  // way without touching the flag, and the third attempt succeeds. Calls 3 and 4 belong to x2,
  // whose folder stays; call 4 ends the attempts, so one entry of two is extracted.
  h.onSkip = [&](bool& retry) {
    ++calls;
    if (calls == 1) retry = true;  // set once, for the first entry
    if (calls == 2) fs::remove(h.dir / "out" / "x1");
    // The third call, for the second entry, leaves the flag alone: it is
    // still True and the second entry is tried again.
    if (calls == 4) retry = false;
  };
  EXPECT_EQ(h.z.UnZip(), 1);
  EXPECT_EQ(h.log, (Log{"info 2 2", "start 0 x1", "skip srCreateError x1 0", "skip srCreateError x1 0", "end 0 x1",
                        "start 1 x2", "skip srCreateError x2 1", "skip srCreateError x2 1", "complete 1"}));
}

TEST(UnZip, ReadOnlyFilesAreReplacedOnlyWhenAsked) {
  for (bool replace : {false, true}) {
    Harness h(Build({ziptest::Stored("r.txt", "new")}));
    fs::create_directories(h.dir / "out");
    h.dir.Write("out/r.txt", ziptest::ToBytes("old"));
    const WideString path = ComponentPath(h.Out("r.txt"));
    platform::SetAttributes(path, platform::kAttrReadOnly);
    // Always lets the overwrite rule pass, so the read-only bit is what remains. Without
    // ReplaceReadOnly the reason is therefore srCreateError, not srNoOverwrite.
    h.z.SetOverwriteMode(zipcomp::Always);
    h.z.SetReplaceReadOnly(replace);
    EXPECT_EQ(h.z.UnZip(), replace ? 1 : 0);
    EXPECT_EQ(h.OutBytes("r.txt"), ziptest::ToBytes(replace ? "new" : "old"));
    EXPECT_EQ(h.log[2], replace ? "end 0 r.txt" : "skip srCreateError r.txt 0");
    platform::SetAttributes(path, 0x20);
  }
}

// ------------------------------------------------------------ progress

TEST(UnZip, TotalProgressAndTheTwoKindsOfSkip) {
  const Bytes big = Text(100000), small = Text(1000, 'm');
  // Skipped through OnStartUnZip: its bytes stay in the total.
  {
    Harness h(Build({ziptest::Stored("small", small), ziptest::Stored("big", big)}));
    h.skipIndexes = {0};
    EXPECT_EQ(h.z.UnZip(), 1);
    // The values fit steps of 32768 bytes out of 101000, rounded to the nearest whole number:
    // 32.4, 64.9, 97.3 and, for the final 100000 bytes, 99.0. The 1000 skipped bytes are why 100
    // is not reached.
    EXPECT_EQ(h.totals, (std::vector<int>{32, 65, 97, 99}));
  }
  // Skipped by the overwrite rule: its bytes are taken off.
  {
    Harness h(Build({ziptest::Stored("small", small), ziptest::Stored("big", big)}));
    fs::create_directories(h.dir / "out");
    h.dir.Write("out/small", ziptest::ToBytes("keep"));
    h.z.SetOverwriteMode(zipcomp::Never);
    EXPECT_EQ(h.z.UnZip(), 1);
    // Now the steps are out of 100000: 32.8, 65.5, 98.3 and 100. The end is reached because the
    // kept entry's 1000 bytes have left the total.
    EXPECT_EQ(h.totals, (std::vector<int>{33, 66, 98, 100}));
  }
}

TEST(UnZip, FilePercentFollowsEachEntry) {
  Harness h(Build({ziptest::Stored("a", Text(70000)), ziptest::Stored("empty", Bytes())}));
  std::vector<int> filePercents;
  h.z.OnFilePercentDone = [&](zipcomp::TObject*, int p) { filePercents.push_back(p); };
  EXPECT_EQ(h.z.UnZip(), 2);
  // The same steps within an entry of 70000 bytes give 46.8, 93.6 and 100. The empty entry adds no
  // value of its own.
  EXPECT_EQ(filePercents, (std::vector<int>{47, 94, 100}));
}

// ------------------------------------------------------------ safe output paths

TEST(UnZip, StoredNamesNeverLeadOutOfTheDestination) {
  // Parts that would climb are dropped, not resolved: a/../../evil4.txt becomes a/evil4.txt.
  // Leading slashes and the drive go too, and both kinds of slash separate parts. A final ".."
  // turns into "__", and a control character into "_".
  const std::vector<std::string> names = {"../evil1.txt",       "../../evil2.txt", "/abs/evil3.txt",
                                          "a/../../evil4.txt",  "..\\evil5.txt",   "C:\\win\\evil6.txt",
                                          "\\\\srv\\sh\\evil7", "ok/..",           "d\x01r/f\x02.txt"};
  std::vector<ziptest::Entry> entries;
  for (const auto& n : names) {
    entries.push_back(ziptest::Stored(n, "data of " + n));
    entries.back().flags = 0x0800;  // UTF-8 names: control characters come through as they are
  }
  Harness h(Build(entries));
  h.z.SetRecreateDirs(true);
  // The names are altered, not refused, so all nine entries count as extracted.
  EXPECT_EQ(h.z.UnZip(), static_cast<int>(names.size()));
  // Rel marks a path that does not start with DestDir, so this checks the names passed to the
  // handlers. The folder listings below check the disk itself.
  for (const auto& line : h.log) EXPECT_EQ(line.find("OUTSIDE"), std::string::npos) << line;
  // Nothing was written beside the destination folder.
  std::set<std::string> beside;
  for (const auto& item : fs::directory_iterator(h.dir.Path())) beside.insert(item.path().filename().u8string());
  EXPECT_EQ(beside, (std::set<std::string>{"a.zip", "out"}));
  EXPECT_EQ(h.FilesBelow(h.dir / "out"),
            (std::set<std::string>{"evil1.txt", "evil2.txt", "abs/evil3.txt", "a/evil4.txt", "evil5.txt",
                                   "win/evil6.txt", "srv/sh/evil7", "ok/__", "d_r/f_.txt"}));
}

// A folder written on MS-DOS or Windows may be known by its directory
// attribute alone, without a trailing slash. Only an empty entry of such a
// host is taken for one: elsewhere the bits mean something else, and data
// belongs to a file.
TEST(UnZip, AFolderMarkedOnlyByTheDirectoryAttributeIsAFolder) {
  // The high byte of madeBy is the host and the low byte a version, so 20 alone means host 0. Bit
  // 0x10 is the directory attribute, which 0x30 contains as well. The last three cases each miss
  // one condition: the host, the attribute, the empty size.
  const struct {
    const char* id;
    uint16_t madeBy;
    uint32_t attributes;
    size_t size;
    bool folder;
  } cases[] = {
      {"ms-dos", 20, 0x10, 0, true},          {"ntfs", 0x0A00 | 63, 0x30, 0, true},
      {"vfat", 0x0E00 | 20, 0x10, 0, true},   {"unix", 0x0300 | 30, 0x10, 0, false},
      {"no attribute", 20, 0x20, 0, false},   {"with data", 20, 0x10, 5, false},
  };
  for (const auto& c : cases) {
    ziptest::Entry marked = ziptest::Stored("def", Text(c.size));
    marked.madeBy = c.madeBy;
    marked.externalAttributes = c.attributes;
    // The second entry needs def to be a folder. Where def is written as a file, def/foo cannot be
    // placed below it, so the result of UnZip is not compared.
    Harness h(Build({marked, ziptest::Stored("def/foo", "below")}));
    h.z.SetRecreateDirs(true);
    h.z.UnZip();
    if (c.folder) {
      EXPECT_TRUE(fs::is_directory(h.Out("def"))) << c.id;
      EXPECT_EQ(h.OutBytes("def/foo"), ziptest::ToBytes("below")) << c.id;
      // A folder has no file name: its whole name is in Directory, with a closing backslash that
      // the archive did not store.
      EXPECT_EQ(h.z.EntryInfo(0).FileName(), u"") << c.id;
      EXPECT_EQ(h.z.EntryInfo(0).Directory(), u"def\\") << c.id;
    } else {
      EXPECT_TRUE(fs::is_regular_file(h.Out("def"))) << c.id;
      EXPECT_EQ(h.OutBytes("def").size(), c.size) << c.id;
    }
  }
}

// ------------------------------------------------------------ testing without writing

TEST(UnZip, TestOnlyDecodesEverythingAndWritesNothing) {
  ziptest::Entry bad = ziptest::Deflated("d/bad.txt", Text(5000));
  bad.crc ^= 0x100;
  Harness h(Build({ziptest::Folder("d/"), ziptest::Stored("d/good.txt", Text(70000)), bad}));
  h.z.SetTestOnly(true);
  h.z.SetRecreateDirs(true);
  // The folder and good.txt make two. The bad entry is decoded and reported, but not counted.
  EXPECT_EQ(h.z.UnZip(), 2);
  EXPECT_EQ(h.log, (Log{"info 3 75000", "start 1 d/good.txt", "end 1 d/good.txt", "start 2 d/bad.txt",
                        "badcrc 2 differ", "complete 2"}));
  // Not even the destination folder is made, although RecreateDirs is on.
  EXPECT_FALSE(fs::exists(h.dir / "out"));
  // The bytes of the failed entry count as done too, so the progress still ends at 100.
  EXPECT_EQ(h.totals.back(), 100);
}

// ------------------------------------------------------------ encryption

TEST(UnZip, WrongPasswordWithoutAHandlerSkipsOnce) {
  Harness h(Build({Encrypted("dir/s.txt", "right", ziptest::ToBytes("secret text"))}));
  h.z.SetRecreateDirs(true);
  // No OnBadPassword handler is set, so nothing can offer another password and the entry is given
  // up after one attempt.
  h.z.SetPassword("wrong");
  EXPECT_EQ(h.z.UnZip(), 0);
  // The total is the 11 plain bytes; the 12-byte encryption header is not part of it.
  EXPECT_EQ(h.log, (Log{"info 1 11", "start 0 dir/s.txt", "skip srBadPassword dir/s.txt 0", "complete 0"}));
  // FilesBelow collects regular files, so a folder made for the entry may remain without failing
  // this.
  EXPECT_EQ(h.FilesBelow(h.dir / "out"), std::set<std::string>{});
  h.z.SetPassword("right");
  h.log.clear();
  EXPECT_EQ(h.z.UnZip(), 1);
  EXPECT_EQ(h.OutBytes("dir/s.txt"), ziptest::ToBytes("secret text"));
}

// A skipped encrypted entry says by its reason whether it got past the
// password check: a wrong password stops at the check, damaged data only
// after decoding.
TEST(UnZip, AnEncryptedEntrySaysWhetherItFailedTheCheckOrItsData) {
  const Bytes plain = ziptest::ToBytes("secret text");
  ziptest::Entry damaged = Encrypted("s.txt", "right", plain);
  damaged.data.back() ^= 0x5A;  // a byte of the data, after the 12-byte header
  struct Case {
    const char* name;
    ziptest::Entry entry;
    std::string password;
    zipcomp::TSkipReason reason;
  } cases[] = {
      {"wrong password", Encrypted("s.txt", "right", plain), "wrong", zipcomp::srBadPassword},
      {"damaged data", damaged, "right", zipcomp::srBadDecryptedData},
  };
  for (auto& c : cases) {
    Harness h(Build({c.entry}));
    h.z.SetPassword(c.password);
    std::vector<zipcomp::TSkipReason> seen;
    h.z.OnSkippingFile = [&](zipcomp::TObject*, zipcomp::TSkipReason r, const WideString&, int, bool&) {
      seen.push_back(r);
    };
    EXPECT_EQ(h.z.UnZip(), 0) << c.name;
    EXPECT_EQ(seen, std::vector<zipcomp::TSkipReason>{c.reason}) << c.name;
  }
}

TEST(UnZip, BadPasswordHandlerRetriesUntilItRepeatsItself) {
  Harness h(Build({Encrypted("s.txt", "right", ziptest::ToBytes("secret text"))}));
  std::vector<std::string> offered = {"one", "two", "right"};
  std::vector<std::string> seen;
  // The handler gets the password that was just refused and may change it in place. Once offered
  // is used up it changes nothing, so the second run below comes to a single call.
  h.z.OnBadPassword = [&](zipcomp::TObject*, int i, std::string& password) {
    seen.push_back(std::to_string(i) + ":" + password);
    if (!offered.empty()) {
      password = offered.front();
      offered.erase(offered.begin());
    }
  };
  EXPECT_EQ(h.z.UnZip(), 1);
  EXPECT_EQ(seen, (std::vector<std::string>{"0:", "0:one", "0:two"}));
  // The password that worked stays in the component after the run.
  EXPECT_EQ(h.z.Password(), "right");
  // A handler that hands back the same password ends the attempts.
  h.log.clear();
  seen.clear();
  h.z.SetPassword("bad");
  // The first run left s.txt on disk; with Always, its presence cannot decide the result.
  h.z.SetOverwriteMode(zipcomp::Always);
  EXPECT_EQ(h.z.UnZip(), 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"0:bad"}));
  EXPECT_EQ(h.log, (Log{"info 1 11", "start 0 s.txt", "skip srBadPassword s.txt 0", "complete 0"}));
}

TEST(UnZip, APasswordPassingTheCheckByChanceGetsASecondChance) {
  const Bytes plain = Text(3000);
  ziptest::Entry e = Encrypted("s.txt", "right", plain, 5);
  // Find a wrong password whose header check passes (one in 256 does).
  std::string lucky;
  // At one hit in 256, a miss over 100000 candidates is practically impossible. The entry is built
  // from fixed values, so the same candidate is found each time.
  for (int i = 0; i < 100000 && lucky.empty(); ++i) {
    const std::string candidate = "w" + std::to_string(i);
    zipcomp::TTraditionalCipher c;
    // The 12-byte header opens the entry's data, and the byte returned for it must equal the top
    // byte of the CRC. Each candidate gets a new cipher, so no key state carries over.
    if (c.DecryptHeader(candidate, e.data.data()) == (e.crc >> 24)) lucky = candidate;
  }
  ASSERT_FALSE(lucky.empty());
  Harness h(Build({e}));
  h.z.SetPassword(lucky);
  int calls = 0;
  h.z.OnBadPassword = [&](zipcomp::TObject*, int, std::string& password) {
    ++calls;
    password = "right";
  };
  EXPECT_EQ(h.z.UnZip(), 1);
  EXPECT_EQ(calls, 1);
  // There are two start lines because the lucky password passes the check, the decoded data fails,
  // and the entry starts over with the handler's answer. The first attempt leaves no skip or
  // badcrc line.
  EXPECT_EQ(h.log, (Log{"info 1 3000", "start 0 s.txt", "start 0 s.txt", "end 0 s.txt", "complete 1"}));
  EXPECT_EQ(h.OutBytes("s.txt"), plain);
  // The entry was decoded twice, yet the total must still end at 100.
  EXPECT_EQ(h.totals.back(), 100);
}

// A wrong password that passes the header check turns deflated data into
// garbage that zlib rejects. That is the entry's failure (a bad password),
// not the archive's: the run goes on with the next entry.
TEST(UnZip, GarbageFromALuckyWrongPasswordDoesNotEndTheRun) {
  const Bytes plain = Text(5000);
  const uint32_t crc = ziptest::Crc32(plain);
  ziptest::Entry e = ziptest::Raw("s.txt", 8, EncryptTraditional("right", ziptest::DeflateRaw(plain), crc >> 24, 3),
                                  crc, plain.size());
  e.flags = 1;
  int lucky = 0;
  for (int i = 0; i < 200000 && lucky < 4; ++i) {
    const std::string candidate = "w" + std::to_string(i);
    zipcomp::TTraditionalCipher c;
    if (c.DecryptHeader(candidate, e.data.data()) != (crc >> 24)) continue;
    ++lucky;
    Harness h(Build({e, ziptest::Stored("b.txt", ziptest::ToBytes("plain"))}));
    h.z.SetPassword(candidate);
    EXPECT_EQ(h.z.UnZip(), 1) << candidate;
    EXPECT_EQ(h.log, (Log{"info 2 5005", "start 0 s.txt", "skip srBadDecryptedData s.txt 0", "start 1 b.txt",
                          "end 1 b.txt", "complete 1"}))
        << candidate;
    EXPECT_EQ(h.FilesBelow(h.dir / "out"), std::set<std::string>{"b.txt"});
  }
  EXPECT_EQ(lucky, 4);
}

// Archives from zip and 7zz: the traditional cipher with and without a data
// descriptor, and WinZip AES of every strength, stored and deflated.
TEST(UnZip, EncryptedArchivesFromRealTools) {
  const std::vector<std::string> names = {
      "zipcrypto-dd-stored.zip", "zipcrypto-dd-deflated.zip", "zipcrypto-stored.zip", "zipcrypto-deflated.zip",
      "aes128-stored.zip",       "aes128-deflated.zip",       "aes192-stored.zip",    "aes192-deflated.zip",
      "aes256-stored.zip",       "aes256-deflated.zip"};
  const Bytes plain = decodingtest::ReadWholeFile(decodingtest::FixtureDir() + "plain.txt");
  ASSERT_FALSE(plain.empty()) << "fixtures missing: run tests/fixtures/make-fixtures.sh";
  for (const auto& name : names) {
    Harness h(decodingtest::ReadWholeFile(decodingtest::FixtureDir() + name));
    h.z.SetPassword(decodingtest::FixturePassword());
    EXPECT_EQ(h.z.UnZip(), 1) << name;
    EXPECT_EQ(h.OutBytes("plain.txt"), plain) << name;
    // DOS times have steps of two seconds, so the expected second is an even one.
    EXPECT_EQ(platform::FileDosDateTime(ComponentPath(h.Out("plain.txt"))), ziptest::DosDateTime(2020, 1, 2, 3, 4, 6))
        << name;
    // The wrong password: the check, or by rare chance the outcome, says so.
    Harness w(decodingtest::ReadWholeFile(decodingtest::FixtureDir() + name));
    w.z.SetPassword("Tolvane-2021");
    EXPECT_EQ(w.z.UnZip(), 0) << name;
    // Index 2 follows the info and start lines. With at(), a shorter log raises an exception where
    // [] would read past the end.
    EXPECT_EQ(w.log.at(2), "skip srBadPassword plain.txt 0") << name;
    EXPECT_FALSE(fs::exists(w.Out("plain.txt"))) << name;
  }
}

// AE-2 stores no CRC: the authentication code alone decides.
TEST(UnZip, AesAuthenticationCodeDecidesForAe2) {
  for (bool altered : {false, true}) {
    Bytes archive = decodingtest::ReadWholeFile(decodingtest::FixtureDir() + "aes256-deflated.zip");
    ASSERT_FALSE(archive.empty());
    // Make it AE-2: vendor version 2 and a zero CRC in both headers.
    const size_t end = archive.size() - 22;
    const size_t central = decodingtest::Le(archive, end + 16, 4);
    const size_t local = decodingtest::Le(archive, central + 42, 4);
    for (size_t header : {local + 14, central + 16}) ziptest::Patch32(archive, header, 0);
    for (size_t i = 0; i + 11 <= archive.size(); ++i)
      if (archive[i] == 0x01 && archive[i + 1] == 0x99 && archive[i + 2] == 7 && archive[i + 3] == 0)
        ziptest::Patch16(archive, i + 4, 2);
    if (altered) {
      const size_t compressed = decodingtest::Le(archive, central + 20, 4);
      const size_t data = local + 30 + decodingtest::Le(archive, local + 26, 2) + decodingtest::Le(archive, local + 28, 2);
      archive[data + compressed - 1] ^= 0x55;
    }
    Harness h(archive);
    h.z.SetPassword(decodingtest::FixturePassword());
    EXPECT_EQ(h.z.UnZip(), altered ? 0 : 1);
    EXPECT_EQ(h.log.at(2), altered ? "skip srBadDecryptedData plain.txt 0" : "end 0 plain.txt");
    EXPECT_EQ(fs::exists(h.Out("plain.txt")), !altered);
  }
}

}  // namespace

// ------------------------------------------------------------ file layer

TEST(OutputFiles, ForceFolderPathCreatesEveryMissingLevel) {
  ziptest::TempDir dir;
  const WideString deep = ComponentPath(dir / "a" / "b" / "c");
  // The path is given here with a closing backslash and below without one; both forms have to
  // work.
  EXPECT_TRUE(zipcomp::outputfiles::ForceFolderPath(deep + u"\\"));
  EXPECT_TRUE(fs::is_directory(dir / "a" / "b" / "c"));
  // Already there: nothing to do, and still true.
  EXPECT_TRUE(zipcomp::outputfiles::ForceFolderPath(deep));
  try {
    // An empty path is an error, not a folder that is already there.
    zipcomp::outputfiles::ForceFolderPath(WideString());
    ADD_FAILURE() << "no error";
  } catch (const platform::EInOutError& e) {
    EXPECT_STREQ(e.what(), "Unable to create directory");
    EXPECT_EQ(e.ErrorCode(), 3);
  }
}

TEST(OutputFiles, DatesAreComparedAsCalendarDateTimes) {
  using zipcomp::outputfiles::CompareDosDateTimes;
  // The two times are two seconds apart, the smallest difference a DOS time can hold.
  const uint32_t a = ziptest::DosDateTime(2020, 5, 1, 12, 0, 0), b = ziptest::DosDateTime(2020, 5, 1, 12, 0, 2);
  EXPECT_LT(CompareDosDateTimes(a, b), 0);
  EXPECT_GT(CompareDosDateTimes(b, a), 0);
  EXPECT_EQ(CompareDosDateTimes(a, a), 0);
  // The values fit their bit fields but not the calendar or the clock: hour 24 fits five bits,
  // minute 60 fits six. In 0xFFFFFFFF both halves are wrong (month 15, hour 31), and the message
  // shows that the date is judged before the time.
  struct Case {
    uint32_t value;
    const char* message;
  } bad[] = {
      {ziptest::DosDateTime(2021, 2, 29, 0, 0, 0), "Invalid argument to date encode"},
      {ziptest::DosDateTime(2020, 4, 31, 0, 0, 0), "Invalid argument to date encode"},
      {0xFFFFFFFFu, "Invalid argument to date encode"},  // no file time in the DOS range
      {ziptest::DosDateTime(2020, 1, 1, 24, 0, 0), "Invalid argument to time encode"},
      {ziptest::DosDateTime(2020, 1, 1, 1, 60, 0), "Invalid argument to time encode"},
  };
  for (const auto& c : bad) {
    try {
      // The first argument is a good value, so the error has to come from the second.
      CompareDosDateTimes(a, c.value);
      ADD_FAILURE() << std::hex << c.value;
    } catch (const platform::Exception& e) {
      EXPECT_STREQ(e.what(), c.message) << std::hex << c.value;
    }
  }
  // Leap day of a leap year is a date.
  EXPECT_LT(CompareDosDateTimes(a, ziptest::DosDateTime(2024, 2, 29, 0, 0, 0)), 0);
}

TEST(UnZip, TheFileTimeIsTheRepairedEntryTime) {
  ziptest::Entry e = ziptest::Stored("t.txt", "time");
  // The seconds field counts in twos and is zero at 12:00:00, so the OR sets it to exactly 30.
  e.dosDateTime = ziptest::DosDateTime(2020, 5, 1, 12, 0, 0) | 30;  // a seconds field of 60
  Harness h(Build({e}));
  EXPECT_EQ(h.z.UnZip(), 1);
  // The 60 seconds come down to 58, the last even second of the minute, and do not carry over into
  // 12:01:00.
  EXPECT_EQ(platform::FileDosDateTime(ComponentPath(h.Out("t.txt"))), ziptest::DosDateTime(2020, 5, 1, 12, 0, 58));
}
