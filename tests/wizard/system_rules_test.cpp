// The string rules behind the system helpers: Program Files and the folder
// an unattended run takes, the folder tree made for an installation, and a
// command line split into its program and folder.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "wizard/system_rules.h"

namespace {

using wizard::WideString;

TEST(WidePos, FindsExactUnitsFromAPosition) {
  struct Case {
    const char16_t* sub;
    const char16_t* s;
    int from;
    int pos;
  } cases[] = {
      {u" ", u"C:\\Program Files\\X", 1, 11}, {u"\"", u"\"a\"", 2, 3}, {u"\"", u"\"a\"", 4, 0},
      {u"a", u"abcabc", 2, 4},                {u"", u"abc", 1, 0},     {u"abc", u"ab", 1, 0},
      {u"a", u"a", 0, 1},                     {u"A", u"a", 1, 0},      {u"简", u"x简体", 1, 2},
  };
  for (const Case& c : cases) EXPECT_EQ(wizard::WidePos(c.sub, c.s, c.from), c.pos);
}

TEST(ProgramFilesFolder, DependsOnTheWindowsDriveAndEmulation) {
  EXPECT_EQ(wizard::ProgramFilesFolderFor(u"C:\\windows\\", true), u"C:\\Program Files (x86)\\");
  EXPECT_EQ(wizard::ProgramFilesFolderFor(u"C:\\windows\\", false), u"C:\\Program Files\\");
  EXPECT_EQ(wizard::ProgramFilesFolderFor(u"D:\\WINNT\\", false), u"D:\\Program Files\\");
  EXPECT_EQ(wizard::WindowsFolderFrom(u"C:\\windows"), u"C:\\windows\\");
  EXPECT_EQ(wizard::WindowsFolderFrom(u""), u"");
}

TEST(IsBelowProgramFiles, TakesOnlyAPlainPathStrictlyBelowAProgramFilesFolder) {
  const std::vector<WideString> programFiles = {u"C:\\Program Files\\", u"C:\\Program Files (x86)"};
  struct Case {
    const char16_t* path;
    bool below;
  } cases[] = {
      {u"C:\\Program Files\\Tolvane OCR\\", true},
      {u"c:/program files/Tolvane OCR", true},
      {u"C:\\PROGRAM FILES (X86)\\A\\B\\", true},
      {u"C:\\Program Files\\", false},
      {u"C:\\Program Files", false},
      {u"C:\\Program Files Extra\\x\\", false},
      {u"C:\\users\\Public\\Documents\\Tolvane\\", false},
      {u"C:\\Program Files\\..\\users\\Public\\", false},
      {u"C:\\Program Files\\.\\x\\", false},
      {u"C:\\Program Files\\\\x\\", false},
      {u"C:\\Program Files\\x\\\\", false},
      {u"C:\\Program Files\\x. \\", false},
      {u"C:\\Program Files\\x:stream", false},
      {u"C:\\Program Files\\*\\", false},
      {u"\\\\?\\C:\\Program Files\\x\\", false},
      {u"\\\\server\\C$\\Program Files\\x\\", false},
      {u"D:\\Program Files\\x\\", false},
      {u"C:\\PROGRA~1\\x\\", false},
      {u"Program Files\\x\\", false},
      {u"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(wizard::IsBelowProgramFiles(c.path, programFiles), c.below) << c.path;
  // A folder list that holds a drive root or nothing usable makes nothing admissible.
  EXPECT_FALSE(wizard::IsBelowProgramFiles(u"C:\\x\\", {u"C:\\", u"", u"relative"}));
}

TEST(UnattendedFolder, TheSavedFolderOnlyBelowProgramFiles) {
  const std::vector<WideString> programFiles = {u"C:\\Program Files\\"};
  const WideString proposed = u"C:\\Program Files\\Tolvane OCR\\";
  const auto saved = wizard::UnattendedFolder(WideString(u"C:\\Program Files\\Elsewhere\\"), proposed, programFiles);
  EXPECT_EQ(saved.folder, u"C:\\Program Files\\Elsewhere\\");
  EXPECT_TRUE(saved.savedTaken);
  EXPECT_FALSE(saved.savedRefused);
  const auto refused =
      wizard::UnattendedFolder(WideString(u"C:\\users\\Public\\Documents\\Tolvane\\"), proposed, programFiles);
  EXPECT_EQ(refused.folder, proposed);
  EXPECT_FALSE(refused.savedTaken);
  EXPECT_TRUE(refused.savedRefused);
  const auto none = wizard::UnattendedFolder(std::nullopt, proposed, programFiles);
  EXPECT_EQ(none.folder, proposed);
  EXPECT_FALSE(none.savedTaken || none.savedRefused);
}

TEST(IsWow64Architecture, OnlyX64AndItanium) {
  struct Case {
    uint16_t architecture;
    bool wow64;
  } cases[] = {{9, true}, {6, true}, {0, false}, {5, false}, {12, false}, {0xFFFF, false}};
  for (const Case& c : cases) EXPECT_EQ(wizard::IsWow64Architecture(c.architecture), c.wow64) << c.architecture;
}

TEST(FolderTreeParent, ScansBetweenTheRootAndTheLastCharacter) {
  struct Case {
    const char16_t* path;
    const char16_t* parent;
  } cases[] = {
      {u"D:\\A\\B\\C\\", u"D:\\A\\B\\"}, {u"D:\\A\\B\\C", u"D:\\A\\B\\"}, {u"D:\\A\\", u""},
      {u"D:\\AB\\", u""},               {u"D:/A/B/", u"D:/A/"},          {u"D:\\A/B", u"D:\\A/"},
      {u"C:\\", u""},                   {u"", u""},                      {u"\\\\srv\\share\\", u"\\\\srv\\"},
  };
  for (const Case& c : cases) EXPECT_EQ(wizard::FolderTreeParent(c.path), c.parent);
}

// A file system of folders only: a folder can be made when its parent exists.
class FakeFolders {
 public:
  explicit FakeFolders(std::set<WideString> existing) : folders_(std::move(existing)) {}
  wizard::FolderOps Ops() {
    return {[this](const WideString& p) { return folders_.count(Trim(p)) != 0; },
            [this](const WideString& p) {
              const WideString path = Trim(p);
              const size_t cut = path.find_last_of(u"\\/");
              if (cut == WideString::npos || folders_.count(path) || !folders_.count(Trim(path.substr(0, cut + 1))))
                return false;
              folders_.insert(path);
              made.push_back(path);
              return true;
            }};
  }
  std::vector<WideString> made;

 private:
  // Folders are kept without their trailing separator, except drive roots.
  static WideString Trim(WideString p) {
    while (p.size() > 3 && (p.back() == u'\\' || p.back() == u'/')) p.pop_back();
    return p;
  }
  std::set<WideString> folders_;
};

TEST(CreateFolderTree, MakesTheMissingParentsTopmostFirst) {
  FakeFolders fs({u"D:\\"});
  EXPECT_TRUE(wizard::CreateFolderTree(u"D:\\A\\B\\C\\", fs.Ops()));
  EXPECT_EQ(fs.made, (std::vector<WideString>{u"D:\\A", u"D:\\A\\B", u"D:\\A\\B\\C"}));
}

TEST(CreateFolderTree, AcceptsForwardSlashes) {
  FakeFolders fs({u"D:\\"});
  EXPECT_TRUE(wizard::CreateFolderTree(u"D:\\A/B/", fs.Ops()));
  EXPECT_EQ(fs.made, (std::vector<WideString>{u"D:\\A", u"D:\\A/B"}));
}

TEST(CreateFolderTree, AnExistingFolderIsLeftAlone) {
  FakeFolders fs({u"D:\\", u"D:\\A", u"D:\\A\\B"});
  EXPECT_TRUE(wizard::CreateFolderTree(u"D:\\A\\B\\", fs.Ops()));
  EXPECT_TRUE(fs.made.empty());
}

TEST(CreateFolderTree, FailsWithoutAnExistingRoot) {
  struct Case {
    const char* name;
    const char16_t* path;
  } cases[] = {{"missing drive", u"Q:\\A\\B\\"}, {"missing drive, one level", u"Q:\\A\\"}, {"empty", u""}};
  for (const Case& c : cases) {
    FakeFolders fs({u"C:\\"});
    EXPECT_FALSE(wizard::CreateFolderTree(c.path, fs.Ops())) << c.name;
    EXPECT_TRUE(fs.made.empty()) << c.name;
  }
}

TEST(SplitCommandLine, OnlyQuotesKeepABlankInTheProgramsPath) {
  struct Case {
    const char* name;
    const char16_t* commandLine;
    const char16_t* program;
    const char16_t* workingFolder;
  } cases[] = {
      {"quoted", u"\"C:\\Program Files\\X\\Update.exe\"", u"C:\\Program Files\\X\\Update.exe",
       u"C:\\Program Files\\X\\"},
      {"unquoted with blank", u"C:\\Program Files\\X\\Update.exe", u"C:\\Program", u"C:\\"},
      {"quoted with arguments", u"\"C:\\A B\\p.exe\" -x", u"C:\\A B\\p.exe", u"C:\\A B\\"},
      {"no closing quote", u"\"C:\\A B\\p.exe", u"C:\\A B\\p.exe", u"C:\\A B\\"},
      {"bare name", u"Update.exe", u"Update.exe", u""},
      {"empty", u"", u"", u""},
      {"empty quotes", u"\"\"", u"", u""},
  };
  for (const Case& c : cases) {
    const auto parts = wizard::SplitCommandLine(c.commandLine);
    EXPECT_EQ(parts.program, c.program) << c.name;
    EXPECT_EQ(parts.workingFolder, c.workingFolder) << c.name;
  }
}

}  // namespace
