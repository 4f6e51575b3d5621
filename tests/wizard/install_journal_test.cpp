// The installation journal as text: what a run writes reads back as it was,
// and a journal that anyone could have edited is refused whole unless every
// line is one a run of ours writes about its own folder.
#include <gtest/gtest.h>

#include <string>

#include "wizard/install_journal.h"

namespace {

using wizard::TJournalAct;
using wizard::TJournalContents;
using wizard::WideString;

#ifdef _WIN32
// Both constants must spell the same path, one as the journal's bytes and one as the wide text
// given to ParseJournal, which refuses a journal whose folder line names another folder.
const char kFolderText[] = "C:\\Program Files\\OCR";
const char16_t kFolder[] = u"C:\\Program Files\\OCR";
#else
// Backslashes are used here too, because they are the separators journal paths are written with on
// every platform.
const char kFolderText[] = "\\opt\\ocr";
const char16_t kFolder[] = u"\\opt\\ocr";
#endif

// The start of a version 1 journal, which has no run line. Steps appended to it must be ones that
// version knows.
std::string Head() { return std::string("zx-setup-journal 1\nfolder\t") + kFolderText + "\n"; }
// Version 2 requires the run line right after the folder: a name of twelve hexadecimal digits and
// a start time. The registry and link-was cases build on this head, since version 1 has no such
// steps.
std::string HeadWithRun() {
  return std::string("zx-setup-journal 2\nfolder\t") + kFolderText + "\nrun\tabcdefabcdef\t5\n";
}

// Writes one journal in both layouts, grouped and flat, and expects the same steps from each. The
// sample holds characters that need escaping as well as steps with and without a former value, so
// a new kind of step belongs in this list too.
TEST(InstallJournalText, WhatARunWritesReadsBackTheSame) {
  TJournalContents written;
  written.folder = kFolder;
  written.madeSelf = true;
  // The number and attributes are nonzero just where the act uses them: the aside step has both
  // and the record step a number. The second kLinkWas and the second kValueWas leave out the
  // former value, and that absence has to survive the round trip as well.
  written.steps = {
      {TJournalAct::kTemp, u"", 0, 0},
      {TJournalAct::kMade, u"Dict", 0, 0},
      {TJournalAct::kAdded, u"Dict\\w\t%.dat", 0, 0},
      // A name with a control character and an unpaired surrogate.
      {TJournalAct::kAside, WideString(u"a\x01\xD800z.txt"), 1, 0x21},
      {TJournalAct::kRecord, u"Uninstall.log", 2, 0},
      {TJournalAct::kShortcut, u"C:\\Users\\Start Menu\\OCR.lnk", 0, 0},
      {TJournalAct::kMenuMade, WideString(kFolder) + u"\\Menu", 0, 0},
      {TJournalAct::kLinkWas, WideString(kFolder) + u"\\Menu\\OCR.lnk", 0, 0, u"", {true, 0, std::string("L\0\x80\xFF", 4)}},
      {TJournalAct::kLinkWas, WideString(kFolder) + u"\\Menu\\Help.lnk", 0, 0},
      {TJournalAct::kKeyMade, u"HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\OCR", 0, 0},
      {TJournalAct::kValueWas, u"HKCU\\Software\\Tolvane\\TolvaneOCR\\936", 0, 0, u"InstallPath", {true, 1, "C\0:\0"}},
      {TJournalAct::kValueWas, u"HKCU\\Software\\Tolvane\\TolvaneOCR\\936", 0, 0, u"Other\tname"},
  };
  written.finished = true;
  // The start time needs more than 32 bits, so a reader that narrowed it would fail the comparison
  // below.
  written.run = {u"abcdef012345", 1767225600123456ull};
  written.keptInGroups = true;
  const std::string text = wizard::JournalText(written);
  TJournalContents read;
  std::string reason;
  // A refusal ends the test here, since the checks that follow would compare contents that were
  // not read. The reason and the whole text are printed to show which line was at fault.
  ASSERT_TRUE(wizard::ParseJournal(text, kFolder, read, reason)) << reason << "\n" << text;
  EXPECT_TRUE(read.keptInGroups);
  // Without groups, the previous version's journal: the same, flat.
  written.keptInGroups = false;
  TJournalContents flat;
  ASSERT_TRUE(wizard::ParseJournal(wizard::JournalText(written), kFolder, flat, reason)) << reason;
  EXPECT_FALSE(flat.keptInGroups);
  // Grouping may change how the text is laid out but not which steps come back, nor their order.
  EXPECT_EQ(flat.steps, read.steps);
  EXPECT_TRUE(read.madeSelf);
  EXPECT_TRUE(read.finished);
  EXPECT_EQ(read.steps, written.steps);
  EXPECT_EQ(read.run.id, written.run.id);
  EXPECT_EQ(read.run.started, written.run.started);
  // Each line is one line: the tab and the control character are escaped.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 17);
}

// A line counts once its line feed is written. Without that rule the cut "b.t" would be taken for
// a complete name, and undoing the run would concern a file it never added.
TEST(InstallJournalText, ALastLineCutByAKillIsIgnored) {
  const std::string text = Head() + "added\ta.txt\nadded\tb.t";
  TJournalContents read;
  std::string reason;
  ASSERT_TRUE(wizard::ParseJournal(text, kFolder, read, reason)) << reason;
  // Checked with ASSERT because the next line indexes the first step.
  ASSERT_EQ(read.steps.size(), 1u);
  EXPECT_EQ(read.steps[0].path, u"a.txt");
}

// Journals an attacker could write: every one is refused as a whole.
TEST(InstallJournalText, HostileJournalsAreRefused) {
  // A path must stay below the folder when read step by step: "Dict\..\..\outside.txt" enters one
  // level and leaves two, so it ends up outside. Aside numbers must be distinct, above zero and
  // without leading zeros, so that "1" and "01" can't both stand for one kept file. Nothing may
  // follow the finished line, and a second record line is refused.
  const struct {
    const char* name;
    // Fields are separated by tabs and each line ends in a line feed. An aside line holds its
    // number, the path and the attributes, in that order.
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"another header", "zx-setup-journal 3\nfolder\t" + std::string(kFolderText) + "\n"},
      {"no run line", "zx-setup-journal 2\nfolder\t" + std::string(kFolderText) + "\nadded\ta.txt\n"},
      {"a run that is not a name of ours",
       "zx-setup-journal 2\nfolder\t" + std::string(kFolderText) + "\nrun\t..\\x\t5\n"},
      {"a run without its time", "zx-setup-journal 2\nfolder\t" + std::string(kFolderText) + "\nrun\tabcdefabcdef\t\n"},
      {"a run line in a journal of the previous version", Head() + "run\tabcdefabcdef\t5\n"},
      {"an undone shortcut in a journal of the previous version", Head() + "link-was\t" + kFolderText + "\\a.lnk\t-\n"},
      {"a shortcut without a full path", HeadWithRun() + "link-was\tDesktop\\a.lnk\t-\n"},
      {"a shortcut with a parent step", HeadWithRun() + "link-was\t" + kFolderText + "\\..\\a.lnk\t-\n"},
      {"a shortcut's bytes unreadable", HeadWithRun() + "link-was\t" + kFolderText + "\\a.lnk\t4G\n"},
      {"another part of the registry", HeadWithRun() + "value-was\tHKCR\\exefile\tx\t-\n"},
      {"a value without a name", HeadWithRun() + "value-was\tHKCU\\Software\t\t-\n"},
      {"a value of no type", HeadWithRun() + "value-was\tHKCU\\Software\tx\t\t00\n"},
      {"a registry key with a parent step", HeadWithRun() + "key-made\tHKLM\\Software\\..\\SYSTEM\n"},
      {"another folder", "zx-setup-journal 1\nfolder\t\\elsewhere\n"},
      {"no folder line", "zx-setup-journal 1\nadded\ta.txt\n"},
      {"parent step", Head() + "added\t..\\outside.txt\n"},
      {"parent step inside", Head() + "added\tDict\\..\\..\\outside.txt\n"},
      {"dot step", Head() + "made\t.\n"},
      {"absolute path", Head() + "added\t\\etc\\passwd\n"},
      {"empty component", Head() + "added\tDict\\\\w.dat\n"},
      {"trailing separator", Head() + "added\tDict\\\n"},
      {"slash separator", Head() + "added\tDict/../../x\n"},
      {"empty added", Head() + "added\t\n"},
      {"aside name not a number", Head() + "aside\t..\\x\ta.txt\t20\n"},
      {"aside number zero", Head() + "aside\t0\ta.txt\t20\n"},
      {"aside number with a leading zero", Head() + "aside\t01\ta.txt\t20\n"},
      {"aside number twice", Head() + "aside\t1\ta.txt\t20\naside\t1\tb.txt\t20\n"},
      {"one name kept twice", Head() + "aside\t1\ta.txt\t20\naside\t2\ta.txt\t20\n"},
      {"bad attributes", Head() + "aside\t1\ta.txt\tzz\n"},
      {"too many fields", Head() + "added\ta.txt\textra\n"},
      {"unknown act", Head() + "delete\ta.txt\n"},
      {"raw control character", Head() + "added\ta\x01.txt\n"},
      {"broken escape", Head() + "added\ta%u00.txt\n"},
      {"broken UTF-8", Head() + "added\ta\xC3.txt\n"},
      {"made-above beside the folder", Head() + "made-above\t\\opt\\other\n"},
      {"made-above below the folder", Head() + "made-above\t" + std::string(kFolderText) + "\\sub\n"},
      {"line after the end", Head() + "finished\nadded\ta.txt\n"},
      {"two records", Head() + "record\t1\tUninstall.log\nrecord\t2\tOther.log\n"},
#ifdef _WIN32
      {"drive path", Head() + "added\tC:\\Windows\\win.ini\n"},
      {"stream name", Head() + "added\ta.txt:secret\n"},
      {"one name kept twice in two cases", Head() + "aside\t1\ta.txt\t20\naside\t2\tA.TXT\t20\n"},
#endif
  };
  for (const auto& c : cases) {
    // Both are made anew for each row, so nothing read from one journal can carry over to the
    // next.
    TJournalContents read;
    std::string reason;
    // Only the refusal is checked, not the reason given. A new row should therefore contain a
    // single fault, or it may pass because of a rule other than the one it names.
    EXPECT_FALSE(wizard::ParseJournal(c.text, kFolder, read, reason)) << c.name;
  }
}

// The folder name needs exactly twelve characters of the right kind after its prefix:
// "abc123def45" is one short, and "abc123def45." has the length but ends in a dot.
TEST(InstallJournalText, OnlyOurNamesAreOurs) {
  EXPECT_TRUE(wizard::IsJournalFolderName(u".setup-journal-abc123def456"));
  EXPECT_FALSE(wizard::IsJournalFolderName(u".setup-journal-abc123def45"));
  EXPECT_FALSE(wizard::IsJournalFolderName(u".setup-journal-abc123def45."));
  // The component names its files ".zx", twelve lower-case hexadecimal
  // digits, ".tmp": nothing else is swept as one of them.
  struct Case {
    // The rows change one part at a time: upper case in the digits, the prefix or the ending, a
    // "g" just past the hexadecimal range, another ending, and eleven or thirteen digits instead
    // of twelve.
    const char16_t* name;
    bool temporary;
  } cases[] = {
      {u".zx0123456789ab.tmp", true},  {u".zxcdef01234567.tmp", true},  {u".zxAbC123dEf456.tmp", false},
      {u".zx0123456789AB.tmp", false}, {u".zx0123456789ag.tmp", false}, {u".ZX0123456789ab.tmp", false},
      {u".zx0123456789ab.TMP", false}, {u".zxabc123def456.txt", false}, {u".zx..\\123def45.tmp", false},
      {u".zx0123456789a.tmp", false},  {u".zx0123456789abc.tmp", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(wizard::IsExtractionTempName(c.name), c.temporary) << platform::WideToUtf8(c.name);
}

}  // namespace
