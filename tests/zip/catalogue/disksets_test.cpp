// Archives over several disks: split archives made by zip -s, extracted
// identically with both part namings; the names asked for; a missing part;
// the removable-media loop with a stand-in for the drive.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <chrono>
#include <thread>

#include "temp_dir.h"
#include "test_paths.h"
#include "zip_writer.h"
#include "zipextractor.h"

namespace {

namespace fs = std::filesystem;
using platform::WideString;
using zipcomp::TZipExtractor;

fs::path SetFolder() { return fs::path(testpaths::FixturesDir()) / "disksets"; }

// True when both trees hold the same files with the same bytes.
bool SameTree(const fs::path& a, const fs::path& b) {
  std::vector<std::string> left, right;
  for (const auto& e : fs::recursive_directory_iterator(a))
    if (e.is_regular_file()) left.push_back(fs::relative(e.path(), a).generic_string());
  for (const auto& e : fs::recursive_directory_iterator(b))
    if (e.is_regular_file()) right.push_back(fs::relative(e.path(), b).generic_string());
  std::sort(left.begin(), left.end());
  std::sort(right.begin(), right.end());
  if (left != right) return false;
  for (const auto& f : left)
    if (ziptest::ReadFileBytes(a / f) != ziptest::ReadFileBytes(b / f)) return false;
  return true;
}

int PartCount() {
  int n = 0;
  while (fs::exists(SetFolder() / ("set.z" + std::string(n + 1 < 10 ? "0" : "") + std::to_string(n + 1)))) ++n;
  return n + 1;
}

class DiskSets : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(SetFolder() / "set.zip")) GTEST_SKIP() << "fixtures missing in " << SetFolder();
    zip.SetDoProcessMessages(false);
    zip.SetDoAll(true);
    zip.SetRecreateDirs(true);
    zip.SetOverwriteMode(zipcomp::Always);
    zip.SetDestDir(ziptest::ComponentPath(out.Path()));
    zip.OnBadCRC = [this](zipcomp::TObject*, uint32_t, uint32_t, int) { ++bad; };
  }
  ziptest::TempDir out;
  TZipExtractor zip;
  int bad = 0;
};

TEST_F(DiskSets, SplitArchivesComeOutLikeTheirTree) {
  const struct {
    const char* last;
    zipcomp::TBlockMode mode;
  } cases[] = {{"set.zip", zipcomp::bmStandard}, {nullptr, zipcomp::bmClassic}};
  for (const auto& c : cases) {
    const std::string last = c.last ? c.last : "classic." + std::string(3 - std::to_string(PartCount()).size(), '0') +
                                                   std::to_string(PartCount());
    ziptest::TempDir into;
    TZipExtractor z;
    z.SetDoProcessMessages(false);
    z.SetDoAll(true);
    z.SetRecreateDirs(true);
    z.SetBlockMode(c.mode);
    z.SetDestDir(ziptest::ComponentPath(into.Path()));
    z.SetZipName(ziptest::ComponentPath(SetFolder() / last));
    EXPECT_GT(z.UnZip(), 0) << last;
    EXPECT_EQ(z.DiskSetKind(), zipcomp::dskSplitFiles);
    EXPECT_EQ(z.DiskCount(), PartCount());
    EXPECT_TRUE(SameTree(into.Path() / "tree", SetFolder() / "tree")) << last;
    // The name of the part opened last.
    EXPECT_EQ(z.ZipName(), ziptest::ComponentPath(SetFolder() / last)) << last;
  }
}

TEST_F(DiskSets, PartNamesAreAskedForWithTheirPlaceInTheSet) {
  std::vector<std::pair<int, zipcomp::TSplitPartType>> asked;
  WideString stem;
  zip.OnFileNameForSplitPart = [&](zipcomp::TObject*, WideString& fname, int part, zipcomp::TSplitPartType type) {
    stem = fname;
    asked.emplace_back(part, type);
    const std::string suffix = part == PartCount() ? ".zip" : (part < 10 ? ".z0" : ".z") + std::to_string(part);
    fname += platform::Widen(suffix.c_str());
  };
  zip.SetZipName(ziptest::ComponentPath(SetFolder() / "set.zip"));
  zip.UnZip();
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(stem, ziptest::ComponentPath(SetFolder() / "set"));
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked.front(), std::make_pair(1, zipcomp::spFirst));
  EXPECT_EQ(asked.back(), std::make_pair(PartCount(), zipcomp::spLast));
  for (size_t i = 1; i + 1 < asked.size(); ++i) EXPECT_EQ(asked[i].second, zipcomp::spMiddle) << asked[i].first;
  EXPECT_TRUE(SameTree(out.Path() / "tree", SetFolder() / "tree"));
}

TEST_F(DiskSets, AMissingPartIsNamedAsItsSetNamesItsParts) {
  // The disk where the directory starts is opened first; its file is not
  // there, and the error names the part that was looked for.
  const struct {
    uint16_t thisDisk, centralDisk;
    zipcomp::TBlockMode mode;
    const char* archive;
    const char* part;
  } cases[] = {
      {2, 0, zipcomp::bmStandard, "set.zip", "set.z01 "},
      {2, 1, zipcomp::bmStandard, "set.zip", "set.z02 "},
      {2, 0, zipcomp::bmClassic, "set.003", "set.001 "},
      {11, 10, zipcomp::bmStandard, "set.zip", "set.z11 "},
      {100, 99, zipcomp::bmStandard, "set.zip", "set.z100 "},
      {1, 0, zipcomp::bmStandard, "my.backup.zip", "my.backup.z01 "},
  };
  ziptest::TempDir dir;
  for (const auto& c : cases) {
    ziptest::ZipBuilder b;
    b.Add(ziptest::Stored("a", "1"));
    b.EndRecord().thisDisk = c.thisDisk;
    b.EndRecord().centralStartDisk = c.centralDisk;
    TZipExtractor z;
    z.SetBlockMode(c.mode);
    z.SetZipName(ziptest::ComponentPath(dir.Write(c.archive, b.Build())));
    std::string error;
    try {
      z.PrepareCatalogue();
    } catch (const platform::EOSError& e) {
      error = e.what();
    }
    const std::string wanted = (dir.Path() / c.part).string();
    EXPECT_EQ(error.find(wanted.substr(0, wanted.size() - 1) + ":"), 0u) << error;
    EXPECT_NE(error.find("part " + std::to_string(c.centralDisk + 1) + " of " + std::to_string(c.thisDisk + 1)),
              std::string::npos)
        << error;
  }
}

// ------------------------------------------------------------ sets built here

// Three entries of a hundred bytes or more, each one's data running into the
// next part when cut there.
struct BuiltSet {
  BuiltSet() {
    for (int i = 0; i < 3; ++i) {
      plain.push_back(ziptest::ToBytes(std::string(100 + 50 * i, static_cast<char>('a' + i))));
      b.Add(ziptest::Stored("e" + std::to_string(i) + ".txt", plain.back()));
    }
    archive = b.Build();
    layout = b.LastLayout();
  }

  // Cuts the archive into parts starting at `starts` (after the first,
  // which starts at 0) and writes them into `dir`, the last one under
  // `last` and the others as stem.z01, stem.z02, ...; every record's disk
  // and offset, and the end record, follow the cut. Returns the parts.
  std::vector<fs::path> Write(const fs::path& dir, const std::string& stem, const std::string& last,
                              std::vector<size_t> starts) const {
    starts.insert(starts.begin(), 0);
    ziptest::Bytes bytes = archive;
    const auto place = [&starts](size_t at) {
      size_t disk = 0;
      while (disk + 1 < starts.size() && starts[disk + 1] <= at) ++disk;
      return std::make_pair(static_cast<uint16_t>(disk), static_cast<uint32_t>(at - starts[disk]));
    };
    for (size_t i = 0; i < layout.localOffsets.size(); ++i) {
      const auto at = place(layout.localOffsets[i]);
      ziptest::Patch16(bytes, layout.centralOffsets[i] + 34, at.first);
      ziptest::Patch32(bytes, layout.centralOffsets[i] + 42, at.second);
    }
    const auto central = place(layout.centralStart);
    const size_t end = bytes.size() - 22;
    ziptest::Patch16(bytes, end + 4, static_cast<uint16_t>(starts.size() - 1));
    ziptest::Patch16(bytes, end + 6, central.first);
    ziptest::Patch16(bytes, end + 8, static_cast<uint16_t>(layout.localOffsets.size()));
    ziptest::Patch32(bytes, end + 16, central.second);
    std::vector<fs::path> parts;
    for (size_t p = 0; p < starts.size(); ++p) {
      const size_t from = starts[p], to = p + 1 < starts.size() ? starts[p + 1] : bytes.size();
      const std::string name =
          p + 1 == starts.size() ? last : stem + (p + 1 < 10 ? ".z0" : ".z") + std::to_string(p + 1);
      parts.push_back(dir / name);
      std::ofstream(parts.back(), std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data() + from), static_cast<std::streamsize>(to - from));
    }
    return parts;
  }
  // The start of each entry's data in the whole archive.
  size_t DataStart(size_t i) const { return layout.localOffsets[i] + 30 + 6; }

  ziptest::ZipBuilder b;
  std::vector<ziptest::Bytes> plain;
  ziptest::Bytes archive;
  ziptest::Layout layout;
};

TEST(DiskSetsBuilt, EntriesRunningFromPartToPartComeOut) {
  BuiltSet set;
  // The first two entries' data run on into the next part.
  const std::vector<size_t> starts = {set.DataStart(0) + 40, set.DataStart(1) + 60};
  // zip -s names the parts after the stem as given: UP.ZIP comes with
  // UP.z01, UP.z02.
  const struct {
    const char* id;
    const char* stem;
    const char* last;
  } cases[] = {{"lower case", "set", "set.zip"}, {"upper case", "SET", "SET.ZIP"}, {"another extension", "set", "set.bin"}};
  for (const auto& c : cases) {
    ziptest::TempDir dir;
    set.Write(dir.Path(), c.stem, c.last, starts);
    ziptest::TempDir out;
    TZipExtractor z;
    z.SetDoProcessMessages(false);
    z.SetDoAll(true);
    z.SetDestDir(ziptest::ComponentPath(out.Path()));
    z.SetZipName(ziptest::ComponentPath(dir.Path() / c.last));
    std::string error;
    try {
      EXPECT_EQ(z.UnZip(), 3) << c.id;
    } catch (const std::exception& e) {
      error = e.what();
    }
    EXPECT_EQ(error, "") << c.id;
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(ziptest::ReadFileBytes(out.Path() / ("e" + std::to_string(i) + ".txt")), set.plain[i]) << c.id;
  }
}

// Entries on different parts whose data overlap once the parts are put end
// to end: an archive of a few kilobytes could write any amount through
// them, so it is refused before anything is written.
TEST(DiskSetsBuilt, OverlapAcrossPartsIsRefused) {
  BuiltSet set;
  const std::vector<size_t> starts = {set.layout.localOffsets[1], set.layout.localOffsets[2]};
  const struct {
    const char* id;
    size_t entry;
    int64_t claim;  // added to the central record's compressed size
  } cases[] = {
      {"into the next part's header", 0, 31},
      {"over a whole part", 0, 400},
      {"second entry into the third", 1, 7},
  };
  for (const auto& c : cases) {
    BuiltSet bad;
    const size_t at = bad.layout.centralOffsets[c.entry] + 20;
    const uint32_t size = static_cast<uint32_t>(bad.plain[c.entry].size() + c.claim);
    ziptest::Patch32(bad.archive, at, size);
    ziptest::Patch32(bad.archive, at + 4, size);
    ziptest::TempDir dir;
    bad.Write(dir.Path(), "set", "set.zip", starts);
    ziptest::TempDir out;
    TZipExtractor z;
    z.SetDoProcessMessages(false);
    z.SetDoAll(true);
    z.SetDestDir(ziptest::ComponentPath(out.Path()));
    z.SetZipName(ziptest::ComponentPath(dir.Path() / "set.zip"));
    std::string error;
    try {
      z.UnZip();
    } catch (const zipcomp::EBadZipFile& e) {
      error = e.what();
    }
    EXPECT_NE(error.find("overlap"), std::string::npos) << c.id << ": " << error;
    EXPECT_TRUE(fs::is_empty(out.Path())) << c.id;
  }
}

#ifndef _WIN32
// A part that is a FIFO would hold the run until something writes to it. A
// stand-by writer opens the FIFO whenever a reader waits on it and closes
// it at once, so a reader that does wait meets an empty part.
TEST(DiskSetsBuilt, APartThatIsNoRegularFileIsRefused) {
  BuiltSet set;
  ziptest::TempDir dir;
  const auto parts = set.Write(dir.Path(), "set", "set.zip", {set.layout.localOffsets[1], set.layout.localOffsets[2]});
  fs::remove(parts[1]);
  ASSERT_EQ(::mkfifo(parts[1].c_str(), 0600), 0);
  std::atomic<bool> done{false};
  std::thread writer([&] {
    while (!done) {
      const int fd = ::open(parts[1].c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  for (bool testOnly : {true, false}) {
    ziptest::TempDir out;
    TZipExtractor z;
    z.SetDoProcessMessages(false);
    z.SetDoAll(true);
    z.SetTestOnly(testOnly);
    z.SetDestDir(ziptest::ComponentPath(out.Path()));
    z.SetZipName(ziptest::ComponentPath(dir.Path() / "set.zip"));
    std::string error;
    try {
      z.UnZip();
    } catch (const std::exception& e) {
      error = e.what();
    }
    EXPECT_NE(error.find("set.z02: not a regular file (part 2 of 3"), std::string::npos) << error;
  }
  done = true;
  writer.join();
}

// On POSIX a backslash is part of a name: set\parts\set.zip names one
// file, and the parts beside it are read, not those of a folder "set".
TEST(DiskSetsBuilt, ABackslashIsPartOfTheName) {
  BuiltSet set;
  const std::vector<size_t> starts = {set.layout.localOffsets[1], set.layout.localOffsets[2]};
  ziptest::TempDir dir;
  set.Write(dir.Path(), "my\\set", "my\\set.zip", starts);
  // A decoy of the names the backslash would make: another archive.
  fs::create_directories(dir.Path() / "my");
  ziptest::ZipBuilder decoy;
  decoy.Add(ziptest::Stored("decoy.txt", "not this one"));
  dir.Write("my/set.zip", decoy.Build());
  ziptest::TempDir out;
  TZipExtractor z;
  z.SetDoProcessMessages(false);
  z.SetDoAll(true);
  z.SetDestDir(ziptest::ComponentPath(out.Path()));
  z.SetZipName(ziptest::ComponentPath(dir.Path() / "my\\set.zip"));
  EXPECT_EQ(z.UnZip(), 3);
  EXPECT_EQ(ziptest::ReadFileBytes(out.Path() / "e2.txt"), set.plain[2]);
  EXPECT_FALSE(fs::exists(out.Path() / "decoy.txt"));
}
#endif

// A removable drive in a folder: the disk in it is a file of the set's name
// and a label.
struct StandInDrive {
  explicit StandInDrive(const ziptest::TempDir& dir) : file(dir.Path() / "set.zip") {}
  void Insert(int disk) {
    const std::string part = disk == PartCount() ? "set.zip" : (disk < 10 ? "set.z0" : "set.z") + std::to_string(disk);
    fs::copy_file(SetFolder() / part, file, fs::copy_options::overwrite_existing);
    char text[16];
    std::snprintf(text, sizeof text, "BACKUP%03d", disk);
    label = platform::Widen(text);
  }
  zipcomp::TDriveQueries Queries() {
    zipcomp::TDriveQueries q;
    q.IsRemovable = [](const WideString&) { return true; };
    q.VolumeLabel = [this](const WideString&, WideString& l) {
      l = label;
      return true;
    };
    return q;
  }
  fs::path file;
  WideString label;
};

TEST_F(DiskSets, RemovableDisksAreAskedForAndTheirLabelsChecked) {
  ziptest::TempDir drive;
  StandInDrive disk(drive);
  disk.Insert(PartCount());
  zip.SetDriveQueries(disk.Queries());
  std::vector<int> asked;
  zip.OnGetNextDisk = [&](zipcomp::TObject*, int n, WideString& fname) {
    EXPECT_EQ(fname, ziptest::ComponentPath(disk.file));
    asked.push_back(n);
    // The first time disk 2 is asked for, the user inserts disk 1 again.
    const bool wrong = n == 2 && std::count(asked.begin(), asked.end(), 2) == 1;
    disk.Insert(wrong ? 1 : n);
  };
  zip.SetZipName(ziptest::ComponentPath(disk.file));
  EXPECT_GT(zip.UnZip(), 0);
  EXPECT_EQ(zip.DiskSetKind(), zipcomp::dskRemovable);
  EXPECT_EQ(bad, 0);
  EXPECT_TRUE(SameTree(out.Path() / "tree", SetFolder() / "tree"));
  ASSERT_GE(asked.size(), 3u);
  EXPECT_EQ(asked[0], 1);
  EXPECT_EQ(asked[1], 2);
  EXPECT_EQ(asked[2], 2) << "the wrong label brought the question back";
}

TEST_F(DiskSets, WithoutAHandlerTheUserIsPromptedAndMayCancel) {
  ziptest::TempDir drive;
  StandInDrive disk(drive);
  disk.Insert(PartCount());
  zip.SetDriveQueries(disk.Queries());
  std::vector<std::string> prompts;
  zip.OnHandleMessage = [&](zipcomp::TObject*, int id, const platform::ByteString& msg1, const platform::ByteString&,
                            uint32_t flags, int& answer) {
    if (id != 184) return;
    EXPECT_EQ(flags, 1u);
    prompts.push_back(msg1);
    if (prompts.size() == 3) {
      answer = platform::kIdCancel;
      return;
    }
    disk.Insert(static_cast<int>(prompts.size()));
    answer = platform::kIdOk;
  };
  zip.SetZipName(ziptest::ComponentPath(disk.file));
  std::string error;
  try {
    zip.UnZip();
  } catch (const zipcomp::EUserCanceled& e) {
    error = e.what();
  }
  EXPECT_EQ(error, "User canceled loading new disk.");
  ASSERT_EQ(prompts.size(), 3u);
  EXPECT_EQ(prompts[0], "Please insert disk 1 of the multi-disk set.");
  EXPECT_EQ(prompts[2], "Please insert disk 3 of the multi-disk set.");
}

}  // namespace
