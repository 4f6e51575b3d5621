// What the demo product's uninstaller accepts from an install record.
#include <gtest/gtest.h>

#include "uninstall_rules.h"
#include "wizard/install_run.h"

namespace {

// A path passes only when it is made of plain names joined by single separators, with either
// slash. An empty part is enough to refuse it, so "a\\\\b" and "a\\" fail like the rooted "\\x",
// and so is a dot part anywhere, even behind a good first name.
TEST(UninstallRules, OnlyPlainRelativePathsAreActedOn) {
  struct Case {
    const char16_t* path;
    bool safe;
  } cases[] = {
      {u"Update.exe", true},         {u"Dict\\words.dat", true},  {u"a/b.txt", true},
      {u"", false},                  {u"..\\outside.txt", false}, {u"Dict\\..\\..\\x", false},
      {u".\\x", false},              {u"C:\\Windows\\x", false},  {u"D:x", false},
      {u"\\\\server\\share\\x", false}, {u"\\x", false},          {u"/etc/x", false},
      {u"a\\\\b", false},            {u"a\\", false},             {u"?\\x", false},
      {u"a*", false},                {u"a\nb", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(uninstall::IsSafeRecordPath(c.path), c.safe);
  }
}

TEST(UninstallRules, ShortcutTargetsMustLieInTheFolder) {
  EXPECT_TRUE(uninstall::IsInsideFolder(u"C:\\Apps\\OCR\\", u"C:\\Apps\\OCR\\Update.exe"));
  EXPECT_TRUE(uninstall::IsInsideFolder(u"C:\\Apps\\OCR\\", u"c:\\apps\\ocr\\Sub\\x.doc"));
  EXPECT_FALSE(uninstall::IsInsideFolder(u"C:\\Apps\\OCR\\", u"C:\\Apps\\OCR2\\Update.exe"));
  // Dot parts are refused, not resolved: this path begins with the folder's text but leads out of
  // it.
  EXPECT_FALSE(uninstall::IsInsideFolder(u"C:\\Apps\\OCR\\", u"C:\\Apps\\OCR\\..\\Other\\x.exe"));
  EXPECT_FALSE(uninstall::IsInsideFolder(u"C:\\Apps\\OCR\\", u"C:\\Apps\\OCR\\"));
  // The folder must end in a separator. Without one the answer is no, because a prefix comparison
  // could not tell OCR from OCR2.
  EXPECT_FALSE(uninstall::IsInsideFolder(u"C:\\Apps\\OCR", u"C:\\Apps\\OCR\\x"));
  EXPECT_FALSE(uninstall::IsInsideFolder(u"C:\\Apps\\OCR\\", u""));
}

TEST(UninstallRules, RecordTimesAreSigned32BitDecimals) {
  long long value = 0;
  EXPECT_TRUE(uninstall::ParseRecordTime(u"-1", value));
  EXPECT_EQ(value, -1);
  EXPECT_TRUE(uninstall::ParseRecordTime(u"-2145320960", value));
  EXPECT_EQ(value, -2145320960LL);
  EXPECT_TRUE(uninstall::ParseRecordTime(u"1480966144", value));
  EXPECT_EQ(value, 1480966144);
  for (const char16_t* bad : {u"", u"-", u"12a", u" 1", u"2147483648", u"99999999999"})
    EXPECT_FALSE(uninstall::ParseRecordTime(bad, value)) << "accepted a bad time";
}

}  // namespace

namespace {

using uninstall::WideString;

// Long names as a system would give them for the short names it knows.
WideString LongNames(const WideString& path) {
  // Stands in for the system's lookup, so the path rules run without those folders on the disk.
  // The search is case-sensitive and replaces the first match only; a path without the short name
  // comes back unchanged.
  WideString out = path;
  const WideString shortName = u"APPS~1";
  const size_t at = out.find(shortName);
  // Without the npos check, replace would throw std::out_of_range for every path that has no short
  // name.
  if (at != WideString::npos) out.replace(at, shortName.size(), u"Apps");
  return out;
}

TEST(UninstallPaths, FoldersAreComparedInOneSpelling) {
  struct Case {
    const char16_t* a;
    const char16_t* b;
    bool same;
  } cases[] = {
      {u"C:\\Apps\\OCR\\", u"C:\\Apps\\OCR\\", true},
      {u"C:\\Apps\\OCR\\", u"C:\\Apps\\OCR", true},
      {u"C:\\Apps\\OCR\\", u"c:/apps/ocr/", true},
      {u"C:\\Apps\\OCR\\", u"C:\\Apps\\\\OCR\\", true},
      {u"C:\\Apps\\OCR\\", u"C:\\APPS~1\\OCR\\", true},
      {u"C:\\Apps\\OCR\\", u"C:\\Apps\\.\\Sub\\..\\OCR", true},
      {u"C:\\Apps\\OCR\\", u"\\\\?\\C:\\Apps\\OCR", true},
      {u"\\\\server\\share\\OCR", u"\\\\?\\UNC\\server\\share\\OCR\\", true},
      {u"C:\\Apps\\OCR\\", u"C:\\Apps\\OCR2\\", false},
      {u"C:\\Apps\\OCR\\", u"D:\\Apps\\OCR\\", false},
      {u"C:\\Apps\\OCR\\", u"C:\\Apps\\", false},
      {u"C:\\Apps\\OCR\\", u"", false},
      {u"C:\\", u"C:\\..\\..", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(uninstall::IsSameFolder(c.a, c.b, LongNames), c.same)
        << std::string(c.b, c.b + std::char_traits<char16_t>::length(c.b)).c_str();
  }
}

TEST(UninstallPaths, FullRecordValuesOnlyBelowTheUsersFolder) {
  const WideString desktop = u"C:\\Users\\ann\\Desktop";
  struct Case {
    const char16_t* path;
    bool accepted;
  } cases[] = {
      {u"C:\\Users\\ann\\Desktop\\Tolvane OCR.lnk", true},
      {u"c:/users/ANN/desktop/Tolvane OCR.lnk", true},
      {u"C:\\Users\\ann\\Desktop\\Sub\\x.lnk", true},
      {u"C:\\Users\\ann\\Desktop", false},
      {u"C:\\Users\\ann\\Desktop\\", false},
      {u"C:\\Users\\ann\\Desktop2\\x.lnk", false},
      {u"C:\\Users\\ann\\Documents\\x.lnk", false},
      {u"C:\\Users\\ann\\Desktop\\..\\Documents\\x.lnk", false},
      {u"C:\\Users\\ann\\Desktop\\.\\x.lnk", false},
      {u"\\\\server\\share\\Desktop\\x.lnk", false},
      {u"\\\\?\\C:\\Users\\ann\\Desktop\\x.lnk", false},
      {u"\\\\.\\C:\\Users\\ann\\Desktop\\x.lnk", false},
      {u"C:\\Users\\ann\\Desktop\\x.lnk:stream", false},
      {u"Tolvane OCR.lnk", false},
      {u"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(uninstall::IsLocalPathBelow(desktop, c.path, LongNames), c.accepted)
        << std::string(c.path, c.path + std::char_traits<char16_t>::length(c.path)).c_str();
  }
  EXPECT_FALSE(uninstall::IsLocalPathBelow(u"", u"C:\\x.lnk", LongNames));
  EXPECT_FALSE(uninstall::IsLocalPathBelow(u"\\\\server\\share", u"\\\\server\\share\\x.lnk", LongNames));
}

TEST(UninstallPaths, NamesTheCodePageLostAreNotPaths) {
  // Question marks stand where characters could not be written in the code page. Such a path
  // counts as unnamed only if it would otherwise be a plain relative one, so the ".." and drive
  // cases below are not excused by their question marks.
  EXPECT_TRUE(uninstall::IsUnnamedRecordPath(u"Help\\????.txt"));
  EXPECT_TRUE(uninstall::IsUnnamedRecordPath(u"??.doc"));
  EXPECT_FALSE(uninstall::IsUnnamedRecordPath(u"Help\\index.html"));
  EXPECT_FALSE(uninstall::IsUnnamedRecordPath(u"..\\??.txt"));
  EXPECT_FALSE(uninstall::IsUnnamedRecordPath(u"C:\\??.txt"));
  // The same path is not safe to act on either, so the two answers together tell a lost name from
  // a path that is refused for its form.
  EXPECT_FALSE(uninstall::IsSafeRecordPath(u"Help\\????.txt"));
}

// 2024-03-15 13:45:30 UTC in file-time ticks.
constexpr long long kMarch15 = 133549839300000000LL;
// 2024-07-01 00:30:00 UTC.
constexpr long long kJuly1 = 133642674000000000LL;

// The fields are local time. Years count from 1980 in the top seven bits, so 2050 is 70, and 70 *
// 2^25 passes 2^31: the int32_t turns negative from 2044 on.
int32_t Packed(int year, int month, int day, int hour, int minute, int second) {
  return wizard::RecordTimeValue({year, month, day, hour, minute, second});
}

TEST(UninstallTimes, ARecordedTimeMatchesUnderEitherOffsetOfTheZone) {
  const uninstall::ZoneBiases berlin = {-60, -120};  // standard, daylight
  const uninstall::ZoneBiases newYork = {300, 240};
  const uninstall::ZoneBiases shanghai = {-480};
  struct Case {
    const char* name;
    long long recorded;
    long long ticks;
    uninstall::ZoneBiases biases;
    bool unchanged;
  } cases[] = {
      {"recorded in winter, read in winter", Packed(2024, 3, 15, 14, 45, 30), kMarch15, berlin, true},
      {"recorded under daylight saving", Packed(2024, 3, 15, 15, 45, 30), kMarch15, berlin, true},
      {"an odd second rounds down", Packed(2024, 3, 15, 14, 45, 30), kMarch15 + 10000000, berlin, true},
      {"two seconds later", Packed(2024, 3, 15, 14, 45, 30), kMarch15 + 20000000, berlin, false},
      {"an hour off the zone's offsets", Packed(2024, 3, 15, 16, 45, 30), kMarch15, berlin, false},
      {"a zone without daylight saving", Packed(2024, 3, 15, 21, 45, 30), kMarch15, shanghai, true},
      {"no second offset to try", Packed(2024, 3, 15, 22, 45, 30), kMarch15, shanghai, false},
      {"west of UTC, over midnight", Packed(2024, 6, 30, 20, 30, 0), kJuly1, newYork, true},
      {"west of UTC, standard time", Packed(2024, 6, 30, 19, 30, 0), kJuly1, newYork, true},
      {"a minute changed", Packed(2024, 6, 30, 19, 31, 0), kJuly1, newYork, false},
      {"no time recorded", -1, kMarch15, berlin, false},
      {"a file time before 1980", Packed(1980, 1, 1, 0, 0, 0), 0, berlin, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(uninstall::RecordTimeMatches(c.recorded, c.ticks, c.biases), c.unchanged) << c.name;
  }
}

TEST(UninstallFolders, OnlyFoldersOfRecordedFilesWalkingUp) {
  using V = std::vector<WideString>;
  // Files at the top level name no folder, and the installation folder itself is not in the
  // result.
  EXPECT_EQ(uninstall::FoldersToRemove({u"Update.exe", u"OCR.doc"}), V{});
  EXPECT_EQ(uninstall::FoldersToRemove({u"Dict\\words.dat", u"Dict\\licence.dat", u"Help\\index.html"}),
            (V{u"Dict", u"Help"}));
  // Each file adds its folder and all parents, once each, with slashes and case evened out:
  // "a/b/y.txt" adds only "a\\b", and "A\\B\\C" is already there as "a\\b\\c". Deeper folders come
  // before their parents, because a folder can only be removed once it is empty; "a" is therefore
  // last.
  EXPECT_EQ(uninstall::FoldersToRemove({u"a\\b\\c\\x.txt", u"a/b/y.txt", u"A\\B\\C\\z.txt", u"a\\d\\w.txt"}),
            (V{u"a\\b\\c", u"a\\b", u"a\\d", u"a"}));
}

TEST(UninstallRecord, WhatRemainsKeepsItsLinesByteForByte) {
  const std::string record =
      "[OCR]\r\n1=Update.exe\r\nD1=1480966144\r\n2=OCR.doc\r\nD2=1480966145\r\n3=Dict\\words.dat\r\n"
      "D3=-1\r\n0=C:\\Users\\ann\\Desktop\\Tolvane OCR.lnk\r\nD0=0\r\n[MenuDir]\r\n1=C:\\Menu\\Tolvane\\\r\n";
  auto keepOnly = [](std::vector<std::pair<std::string, std::string>> kept) {
    return [kept](const std::string& section, const std::string& key) {
      for (const auto& k : kept)
        if (k.first == section && k.second == key) return true;
      return false;
    };
  };
  EXPECT_EQ(uninstall::RemainingRecord(record, keepOnly({{"OCR", "2"}, {"OCR", "D2"}})),
            "[OCR]\r\n2=OCR.doc\r\nD2=1480966145\r\n");
  EXPECT_EQ(uninstall::RemainingRecord(record, keepOnly({{"MenuDir", "1"}, {"OCR", "0"}, {"OCR", "D0"}})),
            "[OCR]\r\n0=C:\\Users\\ann\\Desktop\\Tolvane OCR.lnk\r\nD0=0\r\n[MenuDir]\r\n1=C:\\Menu\\Tolvane\\\r\n");
  EXPECT_EQ(uninstall::RemainingRecord(record, keepOnly({})), "");
  EXPECT_EQ(uninstall::RemainingRecord(record, [](const std::string&, const std::string&) { return true; }), record);
  // Blanks around names and a last line without its end, as a hand-edited
  // record may have them.
  EXPECT_EQ(uninstall::RemainingRecord("[ OCR ]\n 7 = a.txt\nD7=5", keepOnly({{"OCR", "7"}, {"OCR", "D7"}})),
            "[ OCR ]\n 7 = a.txt\nD7=5");
}

TEST(UninstallRecord, WhatIsStillThereKeepsItsLines) {
  using uninstall::Outcome;
  EXPECT_TRUE(uninstall::KeepsRecordLines(Outcome::kChanged));
  EXPECT_TRUE(uninstall::KeepsRecordLines(Outcome::kInUse));
  EXPECT_TRUE(uninstall::KeepsRecordLines(Outcome::kRefused));
  EXPECT_FALSE(uninstall::KeepsRecordLines(Outcome::kRemoved));
  EXPECT_FALSE(uninstall::KeepsRecordLines(Outcome::kMissing));
  EXPECT_FALSE(uninstall::KeepsRecordLines(Outcome::kUnnamed));
  EXPECT_FALSE(uninstall::KeepsRecordLines(Outcome::kNotOurs));
}

TEST(UninstallOptions, SlashOrDashAnyCase) {
  struct Case {
    std::vector<WideString> arguments;
    bool valid, silent, help;
  } cases[] = {
      {{}, true, false, false},
      {{u"/S"}, true, true, false},
      {{u"-s"}, true, true, false},
      {{u"/?"}, true, false, true},
      {{u"-S", u"/?"}, true, true, true},
      {{u"/X"}, false, false, false},
      {{u"S"}, false, false, false},
      {{u"/SILENT"}, false, false, false},
      {{u"/"}, false, false, false},
  };
  for (const Case& c : cases) {
    const uninstall::TOptions options = uninstall::ParseOptions(c.arguments);
    EXPECT_EQ(options.valid, c.valid);
    EXPECT_EQ(options.silent, c.silent);
    EXPECT_EQ(options.help, c.help);
  }
  const uninstall::TOptions cleanup = uninstall::ParseOptions({u"/cleanup=1234", u"C:\\Apps\\OCR\\"});
  EXPECT_TRUE(cleanup.valid);
  EXPECT_EQ(cleanup.cleanupProcess, 1234u);
  EXPECT_TRUE(cleanup.cleanupFolder == u"C:\\Apps\\OCR\\");
  EXPECT_FALSE(uninstall::ParseOptions({u"/CLEANUP=12x", u"C:\\x"}).valid);
  EXPECT_FALSE(uninstall::ParseOptions({u"/CLEANUP=12"}).valid);
}

}  // namespace
