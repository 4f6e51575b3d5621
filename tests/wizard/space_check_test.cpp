// The space check before the extraction: what the payload needs, what is
// counted as kept, the box's text, and that a refusal stops the run before
// anything is written.
#include "wizard/space_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "recording_steps.h"
#include "texts_in_language.h"

namespace {

using wizard::TPayloadFile;
using wizard::WideString;

constexpr uint32_t kTime = 0x5A214C3Au;
const WideString kFolder = u"C:\\Apps\\OCR\\";

std::function<std::optional<uint32_t>(const WideString&)> Existing(std::map<WideString, uint32_t> files) {
  return [files](const WideString& path) -> std::optional<uint32_t> {
    const auto found = files.find(path);
    if (found == files.end()) return std::nullopt;
    return found->second;
  };
}

// The record's share for files with these paths, in 4 KB units.
uint64_t RecordShare(std::initializer_list<size_t> pathLengths) {
  uint64_t bytes = 0;
  for (size_t length : pathLengths) bytes += 40 + 2 * length;
  return (bytes + 4095) / 4096 * 4096;
}

TEST(SpaceNeeded, CountsEveryFileTheOverwriteRuleWillWrite) {
  const std::vector<TPayloadFile> payload = {
      {u"Update.exe", 10000, kTime, false},       // 3 clusters
      {u"bin\\", 0, kTime, true},                 // a folder takes nothing here
      {u"bin\\a.dll", 4096, kTime, false},        // exactly one cluster
      {u"bin\\empty.txt", 0, kTime, false},       // nothing but its record lines
      {u"bin\\kept.dat", 1 << 20, kTime, false},  // kept when its twin is there
      {u"old.dat", 5000, kTime, false},           // replaced: counted whole
  };
  const uint64_t record = RecordShare({10, 9, 13, 12, 7});
  const struct {
    const char* name;
    std::map<WideString, uint32_t> existing;
    uint64_t cluster;
    uint64_t needed;
  } cases[] = {
      {"empty folder", {}, 4096, 3 * 4096 + 4096 + (1 << 20) + 2 * 4096 + record},
      {"same date-time is kept",
       {{kFolder + u"bin\\kept.dat", kTime}},
       4096,
       3 * 4096 + 4096 + 2 * 4096 + record},
      {"another date-time is replaced",
       {{kFolder + u"bin\\kept.dat", kTime + 2}, {kFolder + u"old.dat", kTime - 2}},
       4096,
       3 * 4096 + 4096 + (1 << 20) + 2 * 4096 + record},
      {"unknown cluster size counts 4 KB", {}, 0, 3 * 4096 + 4096 + (1 << 20) + 2 * 4096 + record},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(wizard::SpaceNeeded(kFolder, payload, c.cluster, Existing(c.existing)), c.needed);
  }
  // Large clusters round every file up, the record too.
  EXPECT_EQ(wizard::SpaceNeeded(kFolder, {{u"a", 1, kTime, false}}, 65536, Existing({})), 2u * 65536);
}

// Where the volume takes no hard links, each older file the run replaces is
// kept aside as a copy until the run ends: its size counts too, and the
// record's older bytes always do (the record is rewritten in place).
TEST(SpaceNeeded, OlderFilesKeptAsCopiesCountWhereTheVolumeHasNoLinks) {
  const std::vector<TPayloadFile> payload = {
      {u"kept.dat", 1 << 20, kTime, false},  // same date-time: not replaced, no copy
      {u"old.dat", 5000, kTime, false},      // replaced: 2 clusters, and its older 3 clusters
  };
  const auto existingTime = Existing({{kFolder + u"kept.dat", kTime}, {kFolder + u"old.dat", kTime - 2}});
  const auto existingSize = [](const WideString& path) -> std::optional<uint64_t> {
    if (path == kFolder + u"old.dat") return 9000;
    if (path == kFolder + u"kept.dat") return 1 << 20;
    if (path == kFolder + u"Uninstall.log") return 100;
    return std::nullopt;
  };
  const uint64_t record = RecordShare({8, 7});
  EXPECT_EQ(wizard::SpaceNeeded(kFolder, payload, 4096, existingTime, true, existingSize),
            2 * 4096 + 4096 + record);
  EXPECT_EQ(wizard::SpaceNeeded(kFolder, payload, 4096, existingTime, false, existingSize),
            2 * 4096 + 3 * 4096 + 4096 + record);
}

TEST(SpaceNeeded, ANameOutsideTheFolderIsNeverCountedAsKept) {
  // The overwrite rule would not meet these at folder + name: whatever sits
  // there, they count whole.
  for (const char16_t* name : {u"..\\x.dat", u"a\\..\\..\\x.dat", u"\\x.dat", u"D:x.dat", u"a/../../x.dat"}) {
    SCOPED_TRACE(std::string(name, name + std::char_traits<char16_t>::length(name)));
    const WideString path = name;
    const std::vector<TPayloadFile> payload = {{path, 8192, kTime, false}};
    EXPECT_EQ(wizard::SpaceNeeded(kFolder, payload, 4096, Existing({{kFolder + path, kTime}})),
              8192 + RecordShare({path.size()}));
  }
}

TEST(ByteSizeText, NeedRoundsUpAndFreeRoundsDown) {
  const struct {
    uint64_t bytes;
    const char16_t* up;
    const char16_t* down;
  } cases[] = {
      {0, u"0 bytes", u"0 bytes"},
      {1023, u"1023 bytes", u"1023 bytes"},
      {1024, u"1.0 KB", u"1.0 KB"},
      {1025, u"1.1 KB", u"1.0 KB"},
      {10 * 1048576 + 1, u"10.1 MB", u"10.0 MB"},
      {1073741824ull * 3 / 2, u"1.5 GB", u"1.5 GB"},
      {1099511627776ull * 2048, u"2048.0 TB", u"2048.0 TB"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wizard::ByteSizeText(c.bytes, true), c.up) << c.bytes;
    EXPECT_EQ(wizard::ByteSizeText(c.bytes, false), c.down) << c.bytes;
  }
}

struct TSpaceFake {
  std::vector<TPayloadFile> files = {{u"big.bin", 100 * 1048576, kTime, false}};
  bool catalogueReadable = true;
  bool volumeKnown = true;
  uint64_t available = 50 * 1048576;
  std::vector<WideString> asked;

  wizard::TSpaceOps Ops() {
    wizard::TSpaceOps ops;
    ops.payloadFiles = [this]() -> std::optional<std::vector<TPayloadFile>> {
      if (!catalogueReadable) return std::nullopt;
      return files;
    };
    ops.volumeSpace = [this](const WideString& folder, wizard::TVolumeSpace& space) {
      asked.push_back(folder);
      space.available = available;
      space.clusterSize = 4096;
      return volumeKnown;
    };
    ops.existingFileTime = Existing({});
    return ops;
  }
};

TEST(CheckFreeSpace, TooLittleNamesBothSizesInEachLanguage) {
  const char16_t* const expected[] = {
      u"安装文件夹所在的磁盘空间不足。请选择其他文件夹。\r\n所需空间：100.1 MB\r\n可用空间：50.0 MB",
      u"安裝文件夾所在的磁碟空間不足。請選擇其他文件夾。\r\n所需空間：100.1 MB\r\n可用空間：50.0 MB",
      u"There is not enough free space on the drive of the installation folder. Please choose another "
      u"folder.\r\nSpace needed: 100.1 MB\r\nSpace available: 50.0 MB",
  };
  for (int language = 1; language <= 3; ++language) {
    TSpaceFake fake;
    try {
      wizard::CheckFreeSpace(wizardtest::InLanguage(language), kFolder, fake.Ops());
      ADD_FAILURE() << "no refusal in language " << language;
    } catch (const wizard::EInsufficientSpace& error) {
      EXPECT_EQ(error.Text(), expected[language - 1]);
      EXPECT_EQ(error.Needed(), 100u * 1048576 + 4096);
      EXPECT_EQ(error.Available(), 50u * 1048576);
    }
    EXPECT_EQ(fake.asked, std::vector<WideString>{kFolder});
  }
}

TEST(CheckFreeSpace, EnoughOrUnknownLetsTheRunGoOn) {
  const auto english = wizardtest::InLanguage(3);
  TSpaceFake exact;
  exact.available = 100u * 1048576 + 4096;
  EXPECT_NO_THROW(wizard::CheckFreeSpace(english, kFolder, exact.Ops()));
  TSpaceFake unknownVolume;
  unknownVolume.volumeKnown = false;
  EXPECT_NO_THROW(wizard::CheckFreeSpace(english, kFolder, unknownVolume.Ops()));
  // A damaged catalogue is the extraction's to report, with its own text.
  TSpaceFake damaged;
  damaged.catalogueReadable = false;
  EXPECT_NO_THROW(wizard::CheckFreeSpace(english, kFolder, damaged.Ops()));
  EXPECT_TRUE(damaged.asked.empty());
}

TEST(CheckFreeSpace, ARefusalStopsTheRunBeforeAnythingIsWritten) {
  const auto english = wizardtest::InLanguage(3);
  TSpaceFake fake;
  wizardtest::TRecordingSteps steps;
  steps.existing = {kFolder + WideString(u"OCR.doc"), kFolder + WideString(u"UnInstall.exe")};
  steps.checkSpace = [&] { wizard::CheckFreeSpace(english, kFolder, fake.Ops()); };
  const wizard::TInstallSettings settings{kFolder, u"Tolvane OCR(ChineseSimplified)", u"Professional",
                                          u"Software\\Tolvane\\", "secret"};
  // The unattended run tells this end apart from the other failures by its
  // class, and still catches it with them.
  EXPECT_THROW(wizard::RunInstallation(english, settings, steps), wizard::EInsufficientSpace);
  EXPECT_EQ(steps.calls.back(), "space");
  EXPECT_EQ(std::count(steps.calls.begin(), steps.calls.end(), "unzip"), 0);
  EXPECT_TRUE(steps.Outside().empty());
  EXPECT_TRUE(steps.lines.empty());

  steps.calls.clear();
  fake.available = UINT64_MAX;
  EXPECT_NO_THROW(wizard::RunInstallation(english, settings, steps));
  const auto space = std::find(steps.calls.begin(), steps.calls.end(), "space");
  ASSERT_NE(space, steps.calls.end());
  EXPECT_EQ(std::find(steps.calls.begin(), space, "unzip"), space);
  EXPECT_EQ(std::count(space, steps.calls.end(), "unzip"), 1);
  try {
    fake.available = 0;
    wizard::RunInstallation(english, settings, steps);
    ADD_FAILURE() << "no refusal";
  } catch (const wizard::EInstallError& error) {
    EXPECT_NE(std::string(error.what()).find("Space needed: 100.1 MB"), std::string::npos);
  }
}

}  // namespace
