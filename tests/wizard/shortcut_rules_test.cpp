// Where a shortcut goes and what it is called: its file name, its folder
// of the user's shell and the sub-folder it is placed in.
#include <gtest/gtest.h>

#include "wizard/shortcut_rules.h"

namespace {

using wizard::WideString;

TEST(LinkFileName, ReplacesTheExtensionOfTheName) {
  struct Case {
    const char16_t* name;
    const char16_t* file;
  } cases[] = {
      {u"Update.exe", u"Update.lnk"},       {u"TolvaneOCR", u"TolvaneOCR.lnk"},
      {u"Tolvane OCR", u"Tolvane OCR.lnk"}, {u"OCR 1.5 Readme", u"OCR 1.lnk"},
      {u"a.b.c", u"a.b.lnk"},               {u"dir.x\\name", u"dir.x\\name.lnk"},
      {u"D:name", u"D:name.lnk"},           {u"我的电脑", u"我的电脑.lnk"},
  };
  for (const Case& c : cases) EXPECT_EQ(wizard::LinkFileName(c.name), c.file);
}

TEST(ShortcutName, AShortcutWithoutANameIsNamedAfterItsTarget) {
  EXPECT_EQ(wizard::ShortcutName(u"", u"Ignored"), u"我的电脑");
  EXPECT_EQ(wizard::ShortcutName(u"C:\\P\\Update.exe", u"TolvaneOCR"), u"TolvaneOCR");
  EXPECT_EQ(wizard::ShortcutName(u"C:\\P\\Update.exe", u""), u"Update.exe");
  EXPECT_EQ(wizard::LinkFileName(wizard::ShortcutName(u"C:\\P\\Update.exe", u"")), u"Update.lnk");
}

TEST(ShellFolders, KindsNameTheirRegistryValues) {
  struct Case {
    int kind;
    const char16_t* value;
  } cases[] = {{0, u"Desktop"}, {1, u"Start Menu"}, {2, u"Programs"}, {3, u"Startup"}, {4, u"AppData"}};
  for (const Case& c : cases) EXPECT_EQ(WideString(wizard::ShellFolderValueName(c.kind)), c.value);
  for (int kind : {-1, 5, 100}) EXPECT_EQ(wizard::ShellFolderValueName(kind), nullptr);
  EXPECT_EQ(wizard::BaseFolderFromValue(4, u"C:\\U\\AppData\\Roaming"),
            u"C:\\U\\AppData\\Roaming\\Microsoft\\Internet Explorer\\Quick Launch");
  EXPECT_EQ(wizard::BaseFolderFromValue(0, u"C:\\U\\Desktop\\"), u"C:\\U\\Desktop\\");
  EXPECT_EQ(wizard::BaseFolderFromValue(4, u""), u"");
  EXPECT_EQ(wizard::BaseFolderFromValue(2, u""), u"");
}

TEST(PlaceLink, TheLinkGoesIntoItsSubFolderElseStraightIntoTheBase) {
  const auto sub = wizard::PlaceLink(u"C:\\Menu\\Programs", u"TolvaneOCR(简体版)", u"TolvaneOCR.lnk");
  EXPECT_EQ(sub.subFolder, u"C:\\Menu\\Programs\\TolvaneOCR(简体版)");
  EXPECT_EQ(sub.linkPath, u"C:\\Menu\\Programs\\TolvaneOCR(简体版)\\TolvaneOCR.lnk");
  EXPECT_EQ(sub.folder, u"C:\\Menu\\Programs\\TolvaneOCR(简体版)\\");
  const auto top = wizard::PlaceLink(u"C:\\U\\Desktop", u"", u"Update.lnk");
  EXPECT_EQ(top.subFolder, u"");
  EXPECT_EQ(top.linkPath, u"C:\\U\\Desktop\\Update.lnk");
  EXPECT_EQ(top.folder, u"C:\\U\\Desktop\\");
  // A base that ends in a backslash is used as read.
  EXPECT_EQ(wizard::PlaceLink(u"C:\\U\\Desktop\\", u"", u"X.lnk").linkPath, u"C:\\U\\Desktop\\\\X.lnk");
}

}  // namespace
