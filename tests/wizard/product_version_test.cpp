// Versions of the product: dotted numbers compared as numbers, a missing
// version counting as 1.0, and the downgrade question's texts.
#include <gtest/gtest.h>

#include "texts_in_language.h"
#include "wizard/product_version.h"

namespace {

using wizard::WideString;

TEST(ProductVersion, DottedNumbersCompareAsNumbers) {
  struct Case {
    const char16_t* a;
    const char16_t* b;
    int order;
  } cases[] = {
      {u"1.0", u"1.0", 0},       {u"1", u"1.0.0", 0},      {u"", u"1.0", 0},
      {u" 2.0 ", u"2", 0},       {u"1.9", u"1.10", -1},    {u"2.0", u"10.0", -1},
      {u"1.0.1", u"1.0", 1},     {u"01.002", u"1.2", 0},   {u"2.5b", u"2.5", 0},
      {u"2.5", u"2.5.0.1", -1},  {u"", u"0.9", 1},         {u"x", u"0", 0},
      {u"123456789012345678901234567890", u"123456789012345678901234567891", -1},
  };
  for (const Case& c : cases) {
    const std::string what = platform::WideToUtf8(c.a) + " vs " + platform::WideToUtf8(c.b);
    const int order = wizard::CompareVersions(c.a, c.b);
    EXPECT_EQ(order < 0 ? -1 : order > 0 ? 1 : 0, c.order) << what;
    const int reverse = wizard::CompareVersions(c.b, c.a);
    EXPECT_EQ(reverse < 0 ? -1 : reverse > 0 ? 1 : 0, -c.order) << what;
  }
}

TEST(ProductVersion, OnlyAnOlderVersionOverARecordedNewerOneIsADowngrade) {
  EXPECT_TRUE(wizard::IsDowngrade(u"1.0", WideString(u"2.0")));
  EXPECT_TRUE(wizard::IsDowngrade(u"", WideString(u"1.1")));
  EXPECT_FALSE(wizard::IsDowngrade(u"2.0", WideString(u"2.0")));
  EXPECT_FALSE(wizard::IsDowngrade(u"2.1", WideString(u"2.0")));
  EXPECT_FALSE(wizard::IsDowngrade(u"1.0", std::nullopt));
  EXPECT_EQ(wizard::EffectiveVersion(u""), u"1.0");
  EXPECT_EQ(wizard::InstalledFolderValueName(u"C:\\Tolvane OCR\\\\"), u"C:\\Tolvane OCR\\");
  EXPECT_EQ(wizard::InstalledFolderValueName(u"C:\\Tolvane OCR"), u"C:\\Tolvane OCR\\");
}

TEST(ProductVersion, TheQuestionNamesBothVersionsInEachLanguage) {
  for (int language = 1; language <= 3; ++language) {
    const localization::TTranslation texts = wizardtest::InLanguage(language);
    const WideString question = wizard::DowngradeQuestion(texts, u"3.1", u"");
    EXPECT_NE(question.find(u"3.1"), WideString::npos) << language;
    EXPECT_NE(question.find(u"1.0"), WideString::npos) << language;
    EXPECT_EQ(question.find(u"%s"), WideString::npos) << language;
  }
}

}  // namespace
