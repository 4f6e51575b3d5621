// What the demo product's uninstaller accepts from an install record.
#include <gtest/gtest.h>

#include "uninstall_rules.h"

namespace {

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
  EXPECT_FALSE(uninstall::IsInsideFolder(u"C:\\Apps\\OCR\\", u"C:\\Apps\\OCR\\..\\Other\\x.exe"));
  EXPECT_FALSE(uninstall::IsInsideFolder(u"C:\\Apps\\OCR\\", u"C:\\Apps\\OCR\\"));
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
