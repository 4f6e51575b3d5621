#include "wizard/page_flow.h"

#include <gtest/gtest.h>

#include "texts_in_language.h"

#include <vector>

namespace {

using localization::TTranslation;
using wizard::WideString;

using wizardtest::InLanguage;

TEST(PageFlow, MovesOnePageAtATimeWithinTheWizard) {
  wizard::TPageFlow flow;
  EXPECT_EQ(flow.Index(), wizard::kWelcomePage);
  flow.Back();
  EXPECT_EQ(flow.Index(), wizard::kWelcomePage);
  // After kPageCount - 1 steps the flow stands on the highest index. One more Forward must change
  // nothing, which also pins kFinishPage as the last page.
  for (int expected = 1; expected < wizard::kPageCount; ++expected) {
    flow.Forward();
    EXPECT_EQ(flow.Index(), expected);
  }
  flow.Forward();
  EXPECT_EQ(flow.Index(), wizard::kFinishPage);
  flow.Show(wizard::kReadyPage);
  flow.Back();
  EXPECT_EQ(flow.Index(), wizard::kDestinationPage);
  // A refused number keeps the current page. Starting from the destination page also rules out a
  // reset to the first page.
  flow.Show(7);
  EXPECT_EQ(flow.Index(), wizard::kDestinationPage);
}

class DestinationPage : public ::testing::Test {
 protected:
  // The heading is Chinese for language 1 alone; any other language gets the English one.
  wizard::DestinationOutcome Leave(const WideString& typed, bool creatable, int language = 1) {
    const TTranslation texts = InLanguage(language);
    return wizard::LeaveDestinationPage(texts, typed, language == 1 ? u"安装目标文件夹" : u"Destination folder",
                                        [&](const WideString& folder) {
                                          // Logged before answering, so refused attempts count
                                          // too.
                                          asked.push_back(folder);
                                          return creatable;
                                        });
  }
  std::vector<WideString> asked;
};

TEST_F(DestinationPage, AddsTheBackslashCreatesAndSummarises) {
  const auto outcome = Leave(u"D:\\Data", true);
  EXPECT_EQ(outcome.folder, u"D:\\Data\\");
  ASSERT_TRUE(outcome.created);
  EXPECT_EQ(asked, std::vector<WideString>{u"D:\\Data\\"});
  EXPECT_EQ(outcome.summary,
            u"安装类型\r\n\r\n    典型\r\n\r\n安装目标文件夹\r\n\r\n    D:\\Data\\\r\n\r\n");
  // The last non-empty line names the folder.
  const WideString trimmed = outcome.summary.substr(0, outcome.summary.size() - 4);
  // Cutting 4 characters removes the two closing line ends. With them in place, rfind would find
  // the last one and leave an empty string.
  EXPECT_EQ(trimmed.substr(trimmed.rfind(u"\r\n") + 2), u"    D:\\Data\\");
}

TEST_F(DestinationPage, TheSummaryIsInTheWizardsLanguage) {
  const auto outcome = Leave(u"C:\\Tools\\Tolvane OCR\\", true, 3);
  EXPECT_EQ(outcome.folder, u"C:\\Tools\\Tolvane OCR\\");
  EXPECT_EQ(outcome.summary,
            u"Setup Type\r\n\r\n    Typical\r\n\r\nDestination folder\r\n\r\n    C:\\Tools\\Tolvane OCR\\\r\n\r\n");
}

TEST_F(DestinationPage, AFolderThatCannotBeMadeGivesTheErrorText) {
  struct Case {
    const char* name;
    const char16_t* typed;
    const char16_t* folder;
    // Whether the creation callback is reached. Empty input fails before it and gains no
    // backslash.
    bool asks;
  } cases[] = {
      {"missing drive", u"Q:\\Nowhere", u"Q:\\Nowhere\\", true},
      {"empty", u"", u"", false},
  };
  for (const Case& c : cases) {
    // Leave appends to asked, so the first case's entry would otherwise be counted in the second.
    asked.clear();
    const auto outcome = Leave(c.typed, false);
    EXPECT_FALSE(outcome.created) << c.name;
    EXPECT_EQ(outcome.folder, c.folder) << c.name;
    EXPECT_EQ(outcome.error, u"请选择正确的目录!") << c.name;
    EXPECT_EQ(outcome.summary, u"") << c.name;
    EXPECT_EQ(asked.size(), c.asks ? 1u : 0u) << c.name;
  }
  EXPECT_EQ(Leave(u"Q:\\", false, 3).error, u"Please choose the correct folder.");
}

TEST(CancelQuestion, JoinsTheTextsWithoutBlanks) {
  EXPECT_EQ(wizard::CancelQuestion(InLanguage(1)), u"要取消安装 TolvaneOCR ?");
  EXPECT_EQ(wizard::CancelQuestion(InLanguage(2)), u"要取消安裝 TolvaneOCR ?");
  EXPECT_EQ(wizard::CancelQuestion(InLanguage(3)), u"Canel SetupTolvane OCR ?");
}

TEST(RetryQuestion, NamesTheFileOnALineOfItsOwn) {
  EXPECT_EQ(wizard::RetryQuestion(InLanguage(1), u"C:\\P\\a.dll"),
            u"拷贝文件出错（可能文件正在使用）：\r\nC:\\P\\a.dll\r\n是否重试？");
  EXPECT_EQ(wizard::RetryQuestion(InLanguage(3), u"C:\\P\\a.dll"),
            u"Copy file error. File is likely to be used.\r\nC:\\P\\a.dll\r\nRetry?");
}

// Each file still kept aside on a line of its own, under a heading in the
// user's language.
TEST(LeftAsideText, NamesEveryFileUnderAHeadingInEachLanguage) {
  const std::vector<localization::WideString> names = {u"OCR.doc <- .setup-journal-x\\1", u"a\\b.txt <- 2"};
  struct Case {
    int language;
    wizard::TLeftAside kind;
    const char16_t* starts;
  } cases[] = {
      {1, wizard::TLeftAside::kAfterUndo, u"安装未能完全撤销。"},
      {2, wizard::TLeftAside::kAfterFinish, u"安裝已完成，"},
      {3, wizard::TLeftAside::kEarlierRun, u"An earlier installation that did not finish"},
  };
  for (const auto& c : cases) {
    const localization::WideString text = wizard::LeftAsideText(InLanguage(c.language), c.kind, names);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(text.rfind(c.starts, 0), 0u) << c.language;
    // The text must end with the last name itself, with no line end after it.
    const size_t end = text.size() - names[1].size();
    EXPECT_EQ(text.substr(end), names[1]) << c.language;
    EXPECT_NE(text.find(u"\r\n\r\n" + names[0] + u"\r\n" + names[1]), localization::WideString::npos) << c.language;
  }
}

TEST(BrowsedInstallFolder, AppendsTheShortProductName) {
  EXPECT_EQ(wizard::BrowsedInstallFolder(InLanguage(1), u"C:\\Tools\\"), u"C:\\Tools\\TolvaneOCR\\");
  EXPECT_EQ(wizard::BrowsedInstallFolder(InLanguage(2), u"C:\\Tools\\"), u"C:\\Tools\\TolvaneOCR\\");
  EXPECT_EQ(wizard::BrowsedInstallFolder(InLanguage(3), u"C:\\Tools\\"), u"C:\\Tools\\Tolvane OCR\\");
  // A drive root already ends in its backslash, so the name follows directly.
  EXPECT_EQ(wizard::BrowsedInstallFolder(InLanguage(3), u"D:\\"), u"D:\\Tolvane OCR\\");
}

}  // namespace
