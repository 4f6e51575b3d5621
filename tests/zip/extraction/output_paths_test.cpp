// Output paths: the destination-folder rules, the folder-part helper and the
// safe forms of stored names. Pure functions: no file system involved.
#include "../../../zip/src/extraction/output_paths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::WideString;
using zipcomp::outputpaths::NameRules;
namespace op = zipcomp::outputpaths;

// Copies each char into one wide unit without decoding UTF-8, so it suits ASCII text only; the
// superscript names further down are given as char16_t literals instead.
WideString W(const std::string& s) { return WideString(s.begin(), s.end()); }
// Narrows unit by unit, so a unit that does not fit a char would lose its high bits and could
// compare equal to a different name. Use it only where the expected result is ASCII.
std::string N(const WideString& w) { return std::string(w.begin(), w.end()); }

TEST(OutputPaths, DestDirDropsOneTrailingBackslash) {
  EXPECT_EQ(N(op::NormaliseDestDir(W("C:\\Dest\\"))), "C:\\Dest");
  // Only one backslash goes, so a doubled one leaves a single one behind.
  EXPECT_EQ(N(op::NormaliseDestDir(W("C:\\Dest\\\\"))), "C:\\Dest\\");
  // A drive root loses its backslash as well. BuildOutputFolder puts one back when it joins: with
  // "C:" and "bin\" it gives "C:\bin\".
  EXPECT_EQ(N(op::NormaliseDestDir(W("C:\\"))), "C:");
  EXPECT_EQ(N(op::NormaliseDestDir(W(""))), "");
}

TEST(OutputPaths, RootDirGainsATrailingBackslash) {
  // The added backslash makes the prefix end at a folder boundary, so "Setup\" can match
  // "Setup\bin\" but not "Setup2\bin\".
  EXPECT_EQ(N(op::NormaliseRootDir(W("Setup"))), "Setup\\");
  EXPECT_EQ(N(op::NormaliseRootDir(W("Setup\\"))), "Setup\\");
  // Empty stays empty. A lone backslash would be a real prefix, whereas an empty one removes
  // nothing.
  EXPECT_EQ(N(op::NormaliseRootDir(W(""))), "");
}

// The list is tried in order and the search ends at the first match, even if a later item is
// longer: with "a\" before "a\b\", the folder "a\b\c\" becomes "b\c\", not "c\". An empty item
// matches too, so the items after it have no effect.
TEST(OutputPaths, StripRelativePathTakesTheFirstMatchingPrefix) {
  struct Case {
    const char* name;
    std::vector<std::string> prefixes;
    const char* folder;
    const char* expected;
  } cases[] = {
      {"case is ignored", {"Setup\\"}, "setup\\bin\\", "bin\\"},
      {"no match keeps the folder", {"Setup\\"}, "Other\\", "Other\\"},
      {"first match wins", {"a\\", "a\\b\\"}, "a\\b\\c\\", "b\\c\\"},
      {"later item when the first fails", {"x\\", "a\\b\\"}, "a\\b\\c\\", "c\\"},
      {"empty item matches and removes nothing", {"", "a\\"}, "a\\b\\", "a\\b\\"},
      {"prefix longer than the folder", {"abc\\def\\"}, "abc\\", "abc\\"},
  };
  for (const auto& c : cases) {
    std::vector<WideString> prefixes;
    for (const auto& p : c.prefixes) prefixes.push_back(W(p));
    EXPECT_EQ(N(op::StripRelativePath(W(c.folder), prefixes)), c.expected) << c.name;
  }
}

// A colon also ends the folder part and is kept, so "C:a.txt" gives "C:". The slash form adds a
// backslash to a non-empty part without looking for one already there, which is why the root "C:\"
// becomes "C:\\", while an empty part stays empty.
TEST(OutputPaths, TheFolderPartEndsBeforeTheLastSeparatorKeepingARootWhole) {
  struct Case {
    const char* path;
    const char* part;
    const char* withSlash;
  } cases[] = {
      {"C:\\dest\\a.txt", "C:\\dest", "C:\\dest\\"},
      {"C:\\a.txt", "C:\\", "C:\\\\"},
      {"\\a.txt", "\\", "\\\\"},
      {"a.txt", "", ""},
      {"x\\y.txt", "x", "x\\"},
      {"C:a.txt", "C:", "C:\\"},
      {"\\\\server\\share", "\\\\server", "\\\\server\\"},
      {"ab", "", ""},
      {"ab\\", "ab", "ab\\"},
      {"a\\", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(N(op::FolderPart(W(c.path))), c.part) << c.path;
    EXPECT_EQ(N(op::FolderPartWithSlash(W(c.path))), c.withSlash) << c.path;
  }
}

// The output folder for names that are safe as they stand: the rules as the
// component has always applied them.
TEST(OutputPaths, OutputFolderOfSafeNames) {
  struct Case {
    const char* name;
    const char* destDir;
    // When false, the stored folder is ignored and the result is DestDir with its backslash.
    bool recreateDirs;
    const char* directory;
    // Prefixes in the form NormaliseRootDir returns, with the trailing backslash; they are cut
    // from the front of the stored folder.
    std::vector<std::string> relative;
    const char* expected;
  } cases[] = {
      {"recreate", "C:\\Prog", true, "bin\\", {}, "C:\\Prog\\bin\\"},
      {"flat", "C:\\Prog", false, "bin\\", {}, "C:\\Prog\\"},
      {"no stored folder", "C:\\Prog", true, "", {}, "C:\\Prog\\"},
      {"drive dropped under DestDir", "D:\\Out", true, "C:\\Data\\", {}, "D:\\Out\\Data\\"},
      {"leading backslash under DestDir", "D:\\Out", true, "\\Data\\", {}, "D:\\Out\\Data\\"},
      {"drive root DestDir", "C:", true, "bin\\", {}, "C:\\bin\\"},
      {"empty DestDir: root of the current drive", "", true, "\\Data\\", {}, "\\Data\\"},
      {"RootDir removed", "C:\\P", true, "setup\\bin\\", {"Setup\\"}, "C:\\P\\bin\\"},
      {"RootDir not matching", "C:\\P", true, "Other\\", {"Setup\\"}, "C:\\P\\Other\\"},
      {"RootDir is the whole folder", "C:\\P", true, "Setup\\", {"Setup\\"}, "C:\\P\\"},
      {"nested", "C:\\P", true, "a\\b\\c\\", {}, "C:\\P\\a\\b\\c\\"},
  };
  for (const auto& c : cases) {
    std::vector<WideString> relative;
    for (const auto& p : c.relative) relative.push_back(W(p));
    // These names need no replacement under either rule set, so one expected value serves both.
    for (NameRules rules : {NameRules::Posix, NameRules::Windows})
      EXPECT_EQ(N(op::BuildOutputFolder(W(c.destDir), c.recreateDirs, W(c.directory), relative, rules)), c.expected)
          << c.name;
  }
}

// Stored folders that try to leave the destination, or to name something
// that is not a plain folder. Judged the same on every platform.
TEST(OutputPaths, StoredFoldersNeverLeaveTheDestination) {
  // The two results differ only where Windows gives a name a special meaning: colons, device
  // names, and trailing dots or spaces. For "lpt9 " the Windows rules drop the space and prefix an
  // underscore, giving "_lpt9". A segment such as "..." has nothing left after trimming and
  // disappears.
  struct Case {
    const char* name;
    const char* stored;
    const char* posix;
    const char* windows;
  } cases[] = {
      {"parent segments dropped", "..\\..\\etc\\", "etc\\", "etc\\"},
      {"forward slashes are separators too", "../../etc/", "etc\\", "etc\\"},
      {"parent in the middle", "a\\..\\..\\b\\", "a\\b\\", "a\\b\\"},
      {"dot segments", ".\\a\\.\\b\\", "a\\b\\", "a\\b\\"},
      {"doubled separators", "a\\\\b//c\\", "a\\b\\c\\", "a\\b\\c\\"},
      {"drive with separator", "C:\\Windows\\", "Windows\\", "Windows\\"},
      {"drive-relative", "C:Windows\\", "Windows\\", "Windows\\"},
      {"drive then parents", "C:\\..\\x\\", "x\\", "x\\"},
      {"UNC server and share kept as folders", "\\\\server\\share\\d\\", "server\\share\\d\\", "server\\share\\d\\"},
      {"device prefix", "\\\\?\\C:\\x\\", "x\\", "x\\"},
      {"device prefix with dot", "\\\\.\\C:\\x\\", "x\\", "x\\"},
      {"device UNC prefix", "\\\\?\\UNC\\server\\s\\", "server\\s\\", "server\\s\\"},
      {"mixed separators", "/..\\../x/", "x\\", "x\\"},
      {"only parents", "..\\..\\", "", ""},
      {"control characters replaced", "a\x01\x1f\x7f" "b\\", "a___b\\", "a___b\\"},
      {"colon later in the path", "a\\C:\\b\\", "a\\C:\\b\\", "a\\C_\\b\\"},
      {"alternate data stream", "dir:stream\\", "dir:stream\\", "dir_stream\\"},
      {"reserved device names", "con\\NUL.txt\\Com1.a.b\\lpt9 \\", "con\\NUL.txt\\Com1.a.b\\lpt9 \\",
       "_con\\_NUL.txt\\_Com1.a.b\\_lpt9\\"},
      {"names that only look reserved", "console\\COM0\\LPT10\\", "console\\COM0\\LPT10\\", "console\\COM0\\LPT10\\"},
      {"trailing dots and spaces", "a.\\b \\...\\. .\\", "a.\\b \\...\\. .\\", "a\\b\\"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(N(op::SafeRelativeFolder(W(c.stored), NameRules::Posix)), c.posix) << c.name;
    EXPECT_EQ(N(op::SafeRelativeFolder(W(c.stored), NameRules::Windows)), c.windows) << c.name;
    // Whatever the stored folder, the output folder is DestDir and below.
    const WideString folder = op::BuildOutputFolder(W("D:\\Out"), true, W(c.stored), {}, NameRules::Windows);
    // "D:\Out\" is seven characters long. This checks only the start of the path; that no parent
    // segment follows it is shown by the exact results compared above.
    EXPECT_EQ(N(folder.substr(0, 7)), "D:\\Out\\") << c.name;
  }
}

TEST(OutputPaths, EmptyDestDirNoLongerTakesAStoredDriveAsItStands) {
  // The stored drive is dropped as under any DestDir: the folder lands in
  // the root of the current drive, which is where an empty DestDir puts
  // everything.
  EXPECT_EQ(N(op::BuildOutputFolder(W(""), true, W("C:\\Data\\"), {}, NameRules::Windows)), "\\Data\\");
  // The parent segment is dropped, leaving "x\", and the joining backslash after the empty DestDir
  // gives "\x\".
  EXPECT_EQ(N(op::BuildOutputFolder(W(""), true, W("..\\x\\"), {}, NameRules::Posix)), "\\x\\");
}

// Unlike a folder segment, a file name may not vanish, so an empty name, or one emptied by
// trimming, becomes "_". Separators are replaced instead of splitting the name: "a/b" gives "a_b"
// and creates no folder.
TEST(OutputPaths, FileNamesStayOneHarmlessSegment) {
  struct Case {
    const char* stored;
    const char* posix;
    const char* windows;
  } cases[] = {
      {"readme.txt", "readme.txt", "readme.txt"},
      {"..", "__", "__"},
      {".", "_", "_"},
      {"", "_", "_"},
      {"a/b", "a_b", "a_b"},
      {"a\\b", "a_b", "a_b"},
      {"x\ty", "x_y", "x_y"},
      {"file.txt:evil", "file.txt:evil", "file.txt_evil"},
      {"C:", "C:", "C_"},
      {"nul", "nul", "_nul"},
      {"aux.c", "aux.c", "_aux.c"},
      {"COM9.log", "COM9.log", "_COM9.log"},
      {"x.", "x.", "x"},
      {"...", "...", "_"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(N(op::SafeFileName(W(c.stored), NameRules::Posix)), c.posix) << c.stored;
    EXPECT_EQ(N(op::SafeFileName(W(c.stored), NameRules::Windows)), c.windows) << c.stored;
  }
}

// The system takes the superscript digits of COM and LPT for digits: those
// names are devices as well, with or without an extension.
TEST(OutputPaths, SuperscriptDeviceNamesAreMadeHarmless) {
  // The last two rows must stay unchanged: U+00B4 is an accent, not a digit, and two superscripts
  // after LPT are one too many. In "Com² .x" the space before the dot does not hide the device
  // name, yet it is kept, because only the end of the whole name is trimmed.
  struct Case {
    const char16_t* stored;
    const char16_t* windows;
  } cases[] = {
      {u"COM\u00B9", u"_COM\u00B9"},         {u"lpt\u00B3.txt", u"_lpt\u00B3.txt"},
      {u"Com\u00B2 .x", u"_Com\u00B2 .x"},   {u"COM\u00B4", u"COM\u00B4"},
      {u"LPT\u00B9\u00B9", u"LPT\u00B9\u00B9"},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(op::SafeFileName(c.stored, NameRules::Windows) == c.windows) << platform::WideToUtf8(c.stored);
    // Posix rules know no device names, so the stored name itself is the expected result.
    EXPECT_TRUE(op::SafeFileName(c.stored, NameRules::Posix) == c.stored) << platform::WideToUtf8(c.stored);
  }
}

}  // namespace
