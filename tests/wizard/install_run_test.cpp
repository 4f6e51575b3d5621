// The installation run without a window: what its steps make and when,
// the strings they pass, and the install record's lines and time values.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <vector>

#include "recording_steps.h"
#include "texts_in_language.h"
#include "wizard/install_run.h"
#include "wizard/install_session.h"
#include "wizard/shortcut_rules.h"

namespace {

using wizard::TRecordLine;
using wizard::WideString;

// The date word is (year - 1980) << 9 | month << 5 | day and sits above the time word, hour << 11
// | minute << 5 | second / 2. The first of January 1980 is 1 << 5 | 1 = 0x21, hence 0x00210000.
// Seconds are halved, so 31 is stored as 15. Seven bits hold the years 1980 to 2107; times outside
// them and impossible dates give -1. The highest real value is 0xFF9FBF7D, so -1 cannot be
// mistaken for a time.
TEST(RecordTimeValue, PacksLocalTimeAsSignedDosDateTime) {
  struct Case {
    wizard::TCalendarTime time;
    int32_t value;
  } cases[] = {
      {{1980, 1, 1, 0, 0, 0}, 0x00210000},
      {{2024, 3, 15, 13, 45, 31}, static_cast<int32_t>((((2024 - 1980) << 9 | 3 << 5 | 15) << 16) | (13 << 11 | 45 << 5 | 15))},
      {{2043, 12, 31, 23, 59, 58}, static_cast<int32_t>(((63u << 9 | 12 << 5 | 31) << 16) | (23 << 11 | 59 << 5 | 29))},
      // From 2044 on the date word's top bit is set: the value is negative.
      {{2044, 1, 1, 0, 0, 0}, static_cast<int32_t>(0x80210000u)},
      {{2107, 12, 31, 23, 59, 59}, static_cast<int32_t>(0xFF9FBF7Du)},
      {{1979, 12, 31, 23, 59, 59}, -1},
      {{2108, 1, 1, 0, 0, 0}, -1},
      {{2023, 2, 29, 0, 0, 0}, -1},
      {{2024, 2, 29, 0, 0, 0}, static_cast<int32_t>(((44u << 9 | 2 << 5 | 29) << 16))},
      {{2024, 13, 1, 0, 0, 0}, -1},
      {{2024, 1, 1, 24, 0, 0}, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wizard::RecordTimeValue(c.time), c.value) << c.time.year << "-" << c.time.month << "-" << c.time.day;
  }
}

// The index counts from 0 and the keys from 1, so index 41 gives the keys 42 and D42. This leaves
// key 0 free for the desktop shortcut that the run records in the same section.
TEST(RecordLines, AFileGivesItsPathAndTimeNumberedBySortedPosition) {
  EXPECT_EQ(wizard::FileRecordLines(0, u"OCR.doc", 1234),
            (std::vector<TRecordLine>{{u"OCR", u"1", u"OCR.doc"}, {u"OCR", u"D1", u"1234"}}));
  EXPECT_EQ(wizard::FileRecordLines(41, u"Dict\\words.dat", -1),
            (std::vector<TRecordLine>{{u"OCR", u"42", u"Dict\\words.dat"}, {u"OCR", u"D42", u"-1"}}));
  // The time is written as a signed decimal, so a value with its top bit set gets a minus sign.
  EXPECT_EQ(wizard::FileRecordLines(2, u"x", static_cast<int32_t>(0x80210000u))[1].value, u"-2145320960");
}

// The folder is cut off together with its closing backslash, which is why it must end in one. An
// output equal to the folder would leave an empty path, so it is kept whole as well.
TEST(RecordLines, TheRecordedPathIsTheWrittenFileBelowTheFolder) {
  struct Case {
    const char16_t* folder;
    const char16_t* output;
    const char16_t* recorded;
  } cases[] = {
      {u"C:\\Apps\\OCR\\", u"C:\\Apps\\OCR\\Update.exe", u"Update.exe"},
      {u"C:\\Apps\\OCR\\", u"C:\\Apps\\OCR\\Dict\\Sub\\w.dat", u"Dict\\Sub\\w.dat"},
      // The file system ignores letter case; so does the prefix.
      {u"c:\\apps\\ocr\\", u"C:\\Apps\\OCR\\a.txt", u"a.txt"},
      {u"C:\\", u"C:\\a.txt", u"a.txt"},
      // Not below the folder: kept whole, and so refused by the uninstaller.
      {u"C:\\Apps\\OCR\\", u"D:\\Elsewhere\\a.txt", u"D:\\Elsewhere\\a.txt"},
      {u"C:\\Apps\\OCR\\", u"C:\\Apps\\OCR\\", u"C:\\Apps\\OCR\\"},
  };
  for (const Case& c : cases) EXPECT_EQ(wizard::RecordPathOf(c.folder, c.output), c.recorded);
}

// Each CR and each LF becomes one underscore, so a pair leaves two. Left in, the rest of the name
// would stand on a line of its own and be read as a section or a key. Brackets and equal signs are
// harmless in the middle of a value and stay.
TEST(RecordLines, ALineBreakInANameAddsNoLineOfItsOwn) {
  EXPECT_EQ(wizard::RecordValue(u"a\r\n[MenuDir]\r\n1=C:\\x"), u"a__[MenuDir]__1=C:\\x");
  EXPECT_EQ(wizard::FileRecordLines(0, u"x\n5=y", 0)[0].value, u"x_5=y");
  EXPECT_EQ(wizard::RecordValue(u"a=b[c]"), u"a=b[c]");
}

TEST(InstallTexts, StatusAndMenuFolderAndCommandLine) {
  const auto chinese = wizardtest::InLanguage(1);
  const auto english = wizardtest::InLanguage(3);
  EXPECT_EQ(wizard::CopyingText(english, u"C:\\X\\a.txt"), english.GetString("sCopying") + u"C:\\X\\a.txt");
  EXPECT_EQ(wizard::CopyingText(chinese, u"C:\\X\\a.txt"), chinese.GetString("sCopying") + u"C:\\X\\a.txt");
  EXPECT_EQ(english.GetString("sCopying"), u"Copying...");
  EXPECT_EQ(wizard::MenuFolderName(u"TolvaneOCR(简体版)", u"专业版"), u"TolvaneOCR(简体版)专业版");
  // The quotes keep the path in one piece, since an unquoted command line is split at its first
  // blank.
  EXPECT_EQ(wizard::ProductCommandLine(u"C:\\Program Files\\X\\"), u"\"C:\\Program Files\\X\\Update.exe\"");
}

// A path too long for the status line loses folders from its middle; the
// file's name and the path's root stay. Widths here count characters.
TEST(InstallTexts, ALongPathIsShortenedInItsMiddle) {
  // The measuring function is passed in, so the expected results depend on no font.
  auto chars = [](const WideString& text) { return static_cast<int>(text.size()); };
  const WideString text = u"Copying...C:\\Program Files\\Tolvane OCR\\Dict\\Subfolder\\words.dat";
  struct Case {
    int width;
    const char16_t* shown;
  } cases[] = {
      {200, u"Copying...C:\\Program Files\\Tolvane OCR\\Dict\\Subfolder\\words.dat"},
      {static_cast<int>(text.size()), u"Copying...C:\\Program Files\\Tolvane OCR\\Dict\\Subfolder\\words.dat"},
      {60, u"Copying...C:\\Program Files\\Tolvane OCR\\Dict\\...\\words.dat"},
      {55, u"Copying...C:\\Program Files\\Tolvane OCR\\...\\words.dat"},
      {45, u"Copying...C:\\Program Files\\...\\words.dat"},
      {30, u"Copying...C:\\...\\words.dat"},
      // Nothing narrower keeps the name: the shortest form stays.
      {5, u"Copying...C:\\...\\words.dat"},
  };
  // The folder next to the file name goes first. The full text has 63 characters; the shorter
  // forms have 57, 52, 40 and 26, and the longest one that fits is shown. Width 55 is too small
  // for 57, so the form with 52 is taken.
  for (const Case& c : cases) EXPECT_EQ(wizard::ShortenedPathText(text, c.width, chars), c.shown) << c.width;
  // The root of a network path is the server with its share, so both stay. The result has 26
  // characters and is wider than the 20 asked for, as nothing shorter is left.
  EXPECT_EQ(wizard::ShortenedPathText(u"正在复制 \\\\srv\\share\\a\\b\\c.txt", 20, chars), u"正在复制 \\\\srv\\share\\...\\c.txt");
  // A text without a path has nothing to shorten and comes back unchanged, however wide it is.
  EXPECT_EQ(wizard::ShortenedPathText(u"no path here at all", 5, chars), u"no path here at all");
}

// The values go by position: folder, title, edition label, registry key and archive password. The
// folder ends in a backslash, because program names are appended to it directly.
wizard::TInstallSettings EnglishSettings() {
  return {u"C:\\Apps\\OCR\\", u"Tolvane OCR(ChineseSimplified)", u"Professional",
          u"Software\\Tolvane\\TolvaneOCR\\1252\\Professional\\", "secret"};
}

bool Has(const std::vector<std::string>& calls, const std::string& call) {
  return std::find(calls.begin(), calls.end(), call) != calls.end();
}

// Nothing outside the folder changes before the payload is in place; then
// the product gets its shortcuts in the menu folder and on the desktop, the
// extra files theirs in the menu folder, the record names the menu folder
// and the desktop link as the shell placed them, and the folder is saved
// under the edition's key.
TEST(RunInstallation, ShortcutsRecordAndSavedFolderFollowTheExtraction) {
  const auto english = wizardtest::InLanguage(3);
  wizardtest::TRecordingSteps r;
  r.existing = {u"C:\\Apps\\OCR\\OCR.doc", u"C:\\Apps\\OCR\\UnInstall.exe"};
  std::vector<std::string> outsideBeforeTheEnd;
  r.unZip = [&] { outsideBeforeTheEnd = r.Outside(); };
  wizard::RunInstallation(english, EnglishSettings(), r);
  EXPECT_TRUE(Has(r.calls, "unzip"));
  EXPECT_TRUE(outsideBeforeTheEnd.empty());
  const std::string menu = "Tolvane OCR(ChineseSimplified)Professional";
  std::set<std::string> links;
  for (const auto& call : r.Outside())
    if (call.rfind("link ", 0) == 0) links.insert(call);
  EXPECT_EQ(links, (std::set<std::string>{
                       "link C:\\Apps\\OCR\\Update.exe | Tolvane OCR | 2 | " + menu,
                       "link C:\\Apps\\OCR\\Update.exe | Tolvane OCR | 0 | ",
                       "link C:\\Apps\\OCR\\OCR.doc | OCR Readme | 2 | " + menu,
                       "link C:\\Apps\\OCR\\UnInstall.exe | Uninstall OCR | 2 | " + menu,
                   }));
  EXPECT_EQ(r.lines, (std::vector<TRecordLine>{{u"MenuDir", u"1", u"C:\\Menu\\Tolvane OCR(ChineseSimplified)Professional\\"},
                                                {u"OCR", u"0", u"C:\\Users\\me\\Desktop\\Tolvane OCR.lnk"},
                                                {u"OCR", u"D0", u"0"}}));
  EXPECT_TRUE(Has(r.calls, "save Software\\Tolvane\\TolvaneOCR\\1252\\Professional\\ C:\\Apps\\OCR\\"));
  EXPECT_TRUE(r.registered.empty());
}

TEST(RunInstallation, AMissingExtraFileGetsNoShortcut) {
  const auto chinese = wizardtest::InLanguage(1);
  wizardtest::TRecordingSteps r;
  r.existing = {u"C:\\Apps\\OCR\\UnInstall.exe"};
  wizard::RunInstallation(chinese, EnglishSettings(), r);
  int links = 0;
  for (const auto& call : r.calls) links += call.rfind("link ", 0) == 0;
  EXPECT_EQ(links, 3);
  EXPECT_EQ(r.lines[1].value, u"C:\\Users\\me\\Desktop\\TolvaneOCR.lnk");
}

TEST(RunInstallation, AnExtractionErrorEndsTheRunBeforeShortcutsAndRegistry) {
  const auto english = wizardtest::InLanguage(3);
  wizardtest::TRecordingSteps r;
  r.unZip = [] { throw std::runtime_error("Not a valid zip file!"); };
  EXPECT_THROW(wizard::RunInstallation(english, EnglishSettings(), r), std::runtime_error);
  EXPECT_TRUE(Has(r.calls, "unzip"));
  EXPECT_TRUE(r.Outside().empty());
  EXPECT_TRUE(r.lines.empty());
}

TEST(RunInstallation, EntriesThePasswordDoesNotOpenEndTheRunAsAnError) {
  const auto english = wizardtest::InLanguage(3);
  wizardtest::TRecordingSteps r;
  r.tally.passwordFailures = 3;
  EXPECT_THROW(wizard::RunInstallation(english, EnglishSettings(), r), wizard::EInstallError);
  EXPECT_TRUE(r.Outside().empty());
}

// A wrong password and damaged data end the run alike, with different
// errors, before anything outside the folder changes: damage names the
// file. A wrong password may also let a few entries through its check,
// whose data then fails: the password is blamed as long as any entry
// failed the check.
TEST(RunInstallation, DamagedDataIsToldApartFromAWrongPassword) {
  const auto english = wizardtest::InLanguage(3);
  struct Case {
    const char* name;
    int passwordFailures;
    std::vector<WideString> damaged;
    std::string message;
  } cases[] = {
      {"wrong password", 4, {}, wizard::kWrongPasswordMessage},
      {"wrong password, two passed the check", 4, {u"C:\\Apps\\OCR\\a.dll", u"C:\\Apps\\OCR\\b.dll"},
       wizard::kWrongPasswordMessage},
      {"damaged", 0, {u"C:\\Apps\\OCR\\Dict\\words.dat", u"C:\\Apps\\OCR\\b.dll"},
       wizard::DamagedDataMessage(u"C:\\Apps\\OCR\\Dict\\words.dat")},
  };
  for (const Case& c : cases) {
    wizardtest::TRecordingSteps r;
    r.tally.passwordFailures = c.passwordFailures;
    r.tally.damaged = c.damaged;
    try {
      wizard::RunInstallation(english, EnglishSettings(), r);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const wizard::EInstallError& error) {
      EXPECT_EQ(error.what(), c.message) << c.name;
    }
    EXPECT_TRUE(r.Outside().empty()) << c.name;
    EXPECT_TRUE(r.lines.empty()) << c.name;
  }
  EXPECT_NE(wizard::DamagedDataMessage(u"C:\\X\\words.dat").find("words.dat"), std::string::npos);
}

// Each reason of a skipped entry, as the run takes it.
TEST(SkippedEntries, LinksOnThePathAskLikeFilesThatCannotBeMade) {
  struct Case {
    zipcomp::TSkipReason reason;
    wizard::TSkipKind kind;
  } cases[] = {
      {zipcomp::srCreateError, wizard::TSkipKind::kCannotCreate},
      {zipcomp::srFileOpenError, wizard::TSkipKind::kCannotCreate},
      {zipcomp::srUnsafePath, wizard::TSkipKind::kLinkOnPath},
      {zipcomp::srBadPassword, wizard::TSkipKind::kPasswordCheck},
      {zipcomp::srBadDecryptedData, wizard::TSkipKind::kDamagedData},
      {zipcomp::srNoOverwrite, wizard::TSkipKind::kIgnored},
  };
  for (const Case& c : cases) EXPECT_EQ(wizard::SkipKindOf(c.reason), c.kind) << int(c.reason);

  for (const auto kind : {wizard::TSkipKind::kCannotCreate, wizard::TSkipKind::kLinkOnPath}) {
    wizard::TExtractionTally tally;
    std::vector<WideString> asked;
    auto yes = [&](const WideString& file) {
      asked.push_back(file);
      return true;
    };
    EXPECT_TRUE(wizard::TakeSkippedEntry(tally, kind, u"C:\\A\\x.dll", yes));
    EXPECT_EQ(asked, std::vector<WideString>{u"C:\\A\\x.dll"});
    EXPECT_THROW(wizard::TakeSkippedEntry(tally, kind, u"C:\\A\\x.dll", [](const WideString&) { return false; }),
                 wizard::EInstallCancelled);
  }
  wizard::TExtractionTally tally;
  auto never = [](const WideString&) -> bool {
    ADD_FAILURE() << "asked";
    return true;
  };
  EXPECT_FALSE(wizard::TakeSkippedEntry(tally, wizard::TSkipKind::kPasswordCheck, u"a", never));
  EXPECT_FALSE(wizard::TakeSkippedEntry(tally, wizard::TSkipKind::kDamagedData, u"b", never));
  EXPECT_FALSE(wizard::TakeSkippedEntry(tally, wizard::TSkipKind::kIgnored, u"c", never));
  EXPECT_EQ(tally.passwordFailures, 1);
  EXPECT_EQ(tally.damaged, std::vector<WideString>{u"b"});
}

// Finish hands the start to the shell only when the setup is elevated; the
// start as a child is what remains when the shell cannot take it.
TEST(StartProduct, ThroughTheShellWhenElevatedElseAsBefore) {
  struct Case {
    bool elevated;
    bool shellStarts;
    std::vector<std::string> calls;
  } cases[] = {
      {true, true, {"shell C:\\P Q\\Update.exe in C:\\P Q\\"}},
      {true, false, {"shell C:\\P Q\\Update.exe in C:\\P Q\\", "child \"C:\\P Q\\Update.exe\""}},
      {false, true, {"child \"C:\\P Q\\Update.exe\""}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> calls;
    wizard::TProductStartOps ops;
    ops.isElevated = [&] { return c.elevated; };
    ops.startAsShellUser = [&](const WideString& program, const WideString& folder) {
      calls.push_back("shell " + wizardtest::Narrow(program) + " in " + wizardtest::Narrow(folder));
      return c.shellStarts;
    };
    ops.runCommandLine = [&](const WideString& line) {
      calls.push_back("child " + wizardtest::Narrow(line));
      return true;
    };
    EXPECT_TRUE(wizard::StartProduct(u"C:\\P Q\\", ops));
    EXPECT_EQ(calls, c.calls);
  }
}

TEST(RunInstallation, AnEmptyShellFolderIsRecordedAsReturned) {
  const auto english = wizardtest::InLanguage(3);
  wizardtest::TRecordingSteps r;
  r.shortcutFolder = [](int, const WideString&) { return WideString(); };
  wizard::RunInstallation(english, EnglishSettings(), r);
  ASSERT_EQ(r.lines.size(), 3u);
  EXPECT_EQ(r.lines[0], (TRecordLine{u"MenuDir", u"1", u""}));
  EXPECT_EQ(r.lines[1], (TRecordLine{u"OCR", u"0", u"Tolvane OCR.lnk"}));
}

// The entry in the list of installed programs: written last, and only
// when ocr.ini asks for it.
TEST(RunInstallation, TheProductIsListedOnlyWhenAsked) {
  const auto english = wizardtest::InLanguage(3);
  for (const bool asked : {false, true}) {
    wizardtest::TRecordingSteps r;
    r.installedBytes = 5 * 1024 + 1;
    auto settings = EnglishSettings();
    settings.registerProduct = asked;
    settings.publisher = u"Tolvane Software Development CO., LTD.";
    wizard::RunInstallation(english, settings, r);
    const auto& entries = r.registered;
    ASSERT_EQ(entries.size(), asked ? 1u : 0u);
    if (!asked) continue;
    EXPECT_EQ(r.calls.back(), "register");
    const auto& e = entries[0];
    EXPECT_EQ(e.keyName, u"Tolvane OCR(ChineseSimplified)Professional");
    EXPECT_EQ(e.displayName, u"Tolvane OCR(ChineseSimplified)Professional");
    EXPECT_EQ(e.publisher, u"Tolvane Software Development CO., LTD.");
    EXPECT_EQ(e.displayVersion, u"1.0");
    EXPECT_EQ(e.installLocation, u"C:\\Apps\\OCR");
    EXPECT_EQ(e.uninstallString, u"\"C:\\Apps\\OCR\\UnInstall.exe\"");
    EXPECT_EQ(e.quietUninstallString, u"\"C:\\Apps\\OCR\\UnInstall.exe\" /S");
    EXPECT_EQ(e.displayIcon, u"C:\\Apps\\OCR\\Update.exe,0");
    EXPECT_EQ(e.estimatedSizeKb, 6u);
  }
  // A folder at a drive's root keeps its one backslash.
  wizard::TInstallSettings root = EnglishSettings();
  root.folder = u"D:\\";
  EXPECT_EQ(wizard::UninstallEntryFor(root, 0).uninstallString, u"\"D:\\UnInstall.exe\"");
  for (const auto& c : std::vector<std::pair<WideString, bool>>{
           {u"1", true}, {u" 1 ", true}, {u"", false}, {u"0", false}, {u"yes", false}, {u"11", false}})
    EXPECT_EQ(wizard::RegisterFlag(c.first), c.second);
}

// The measurement setting of the decoding threads: a whole number from 1
// to 64, anything else leaves the default (0).
TEST(WorkersSetting, TakesOnlyAWholeNumberFromOneTo64) {
  const struct {
    const char* value;
    int workers;
  } cases[] = {{"1", 1}, {"4", 4}, {"64", 64}, {"08", 8}, {"", 0}, {"0", 0}, {"65", 0}, {"-2", 0},
               {"+2", 0}, {" 2", 0}, {"2 ", 0}, {"2x", 0}, {"four", 0}, {"99999999999", 0}};
  for (const auto& c : cases) EXPECT_EQ(wizard::WorkersSetting(c.value), c.workers) << '"' << c.value << '"';
}

}  // namespace
