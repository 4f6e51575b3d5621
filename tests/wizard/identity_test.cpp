/*
 * Pins the strings the setup derives from the archive it finds, the active language and an edition
 * code. The region key that ChoosePayload returns beside the archive goes with a translation into
 * ProductTitle, and the resulting title feeds both DefaultInstallDir and ComposeStartupTexts. An
 * edition code takes its own path: the raw text is parsed to an integer, the integer becomes a key
 * such as "Ver2", and the translation turns that key into a label. The tests share no state; the
 * file lookup is passed in as a function, so no archive has to exist on disk.
 */
#include "wizard/identity.h"

#include <gtest/gtest.h>

#include "texts_in_language.h"

#include <set>
#include <vector>

namespace {

using localization::TTranslation;
using wizard::WideString;

using wizardtest::InLanguage;

// Splits on the CR LF pair, so a lone line feed stays inside its line. A text with n pairs gives n
// + 1 lines, and an empty text gives one empty line.
std::vector<WideString> SplitLines(const WideString& text) {
  std::vector<WideString> lines;
  size_t start = 0;
  // Moving on by 2 skips both characters of the pair. In "a\r\n\r\nb" the pairs are found at 1 and
  // 3, which gives "a", then an empty line from the zero-length substr at 3, and the tail "b" from
  // 5.
  for (size_t at; (at = text.find(u"\r\n", start)) != WideString::npos; start = at + 2)
    lines.push_back(text.substr(start, at - start));
  // The tail is added even when the text ends in a pair. Then start equals the text's length, for
  // which substr returns an empty string instead of throwing.
  lines.push_back(text.substr(start));
  return lines;
}

TEST(ChoosePayload, PrefersTheSimplifiedArchive) {
  struct Case {
    const char* name;
    std::set<WideString> present;
    bool found;
    const char16_t* zipName;
    const char16_t* regionKey;
  } cases[] = {
      {"both", {u"C:\\Dist\\936.dat", u"C:\\Dist\\950.dat"}, true, u"C:\\Dist\\936.dat", u"sChina"},
      {"simplified only", {u"C:\\Dist\\936.dat"}, true, u"C:\\Dist\\936.dat", u"sChina"},
      {"traditional only", {u"C:\\Dist\\950.dat"}, true, u"C:\\Dist\\950.dat", u"sTaiwan"},
      {"neither", {u"C:\\Dist\\ocr.ini"}, false, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    // The directory is passed with its trailing backslash, and the predicate must be asked for the
    // full path exactly as spelled in the rows, since the set compares whole strings.
    const auto choice =
        wizard::ChoosePayload(u"C:\\Dist\\", [&](const WideString& path) { return c.present.count(path) != 0; });
    EXPECT_EQ(choice.found, c.found) << c.name;
    // The row without an archive holds null pointers for both names, so the loop has to leave
    // before they are compared as strings.
    if (!c.found) continue;
    EXPECT_EQ(choice.zipName, c.zipName) << c.name;
    EXPECT_EQ(choice.regionKey, c.regionKey) << c.name;
  }
}

TEST(ProgramDirOf, KeepsTheTrailingSeparator) {
  EXPECT_EQ(wizard::ProgramDirOf(u"C:\\Dist\\setup.exe"), u"C:\\Dist\\");
  // A colon ends the directory part too. No backslash is added, because "D:" means the current
  // folder of that drive while "D:\" would mean its root.
  EXPECT_EQ(wizard::ProgramDirOf(u"D:setup.exe"), u"D:");
  // A bare file name gives an empty directory, so a name appended to it stays relative.
  EXPECT_EQ(wizard::ProgramDirOf(u"setup.exe"), u"");
}

// The region key picks which edition is named, and the language picks the words for it. The sChina
// title therefore reads "Tolvane OCR(ChineseSimplified)" under language 3, although the archive is
// the Chinese one.
TEST(ProductTitle, FollowsTheActiveLanguageNotThePayload) {
  struct Case {
    int language;
    const char16_t* regionKey;
    const char16_t* title;
  } cases[] = {
      {1, u"sChina", u"TolvaneOCR(简体版)"},
      {2, u"sChina", u"TolvaneOCR(簡體版)"},
      {3, u"sChina", u"Tolvane OCR(ChineseSimplified)"},
      {1, u"sTaiwan", u"TolvaneOCR(繁体版)"},
      {3, u"sTaiwan", u"Tolvane OCR(ChineseTraditional)"},
  };
  for (const Case& c : cases) EXPECT_EQ(wizard::ProductTitle(InLanguage(c.language), c.regionKey), c.title);
}

// The whole text must be a decimal number that fits an int, with an optional sign. Anything else
// gives -1, which is also what the valid text "-1" gives, so a caller can't tell the two apart.
TEST(ParseEditionCode, AcceptsDecimalIntegersOnly) {
  struct Case {
    const char* name;
    std::optional<std::string> value;
    // The lowest int is spelled -2147483647 - 1 in the rows because 2147483648 doesn't fit an int
    // before the minus is applied.
    int code;
  } cases[] = {
      {"absent", std::nullopt, -1},  {"empty", std::string(""), -1},   {"plain", std::string("2"), 2},
      {"leading zero", std::string("02"), 2}, {"negative", std::string("-1"), -1}, {"plus", std::string("+3"), 3},
      {"word", std::string("two"), -1},       {"trailing", std::string("2x"), -1}, {"sign only", std::string("-"), -1},
      {"large", std::string("3389"), 3389},   {"too large", std::string("99999999999"), -1},
      {"int max", std::string("2147483647"), 2147483647},
      {"int min", std::string("-2147483648"), -2147483647 - 1},
      {"past int max", std::string("2147483648"), -1},
  };
  for (const Case& c : cases) EXPECT_EQ(wizard::ParseEditionCode(c.value), c.code) << c.name;
}

TEST(EditionLabel, ComesFromTheRowOfTheParsedCode) {
  const TTranslation texts = InLanguage(3);
  // The key is built from the parsed number and not from the text, so "02" becomes 2 and then
  // "Ver2", not "Ver02".
  EXPECT_EQ(wizard::EditionKey(wizard::ParseEditionCode(std::string("02"))), u"Ver2");
  EXPECT_EQ(wizard::EditionKey(-1), u"Ver-1");
  EXPECT_EQ(texts.GetString(wizard::EditionKey(wizard::ParseEditionCode(std::string("02")))), texts.GetString("Ver2"));
  EXPECT_EQ(texts.GetString(wizard::EditionKey(wizard::ParseEditionCode(std::string("abc")))),
            texts.GetString("Ver-1"));
  // A number without a row still gets a key, and looking that key up gives an empty label instead
  // of an error.
  EXPECT_EQ(texts.GetString(wizard::EditionKey(7)), u"");
}

TEST(UserKeyPath, CarriesTheCodePageItself) {
  EXPECT_EQ(wizard::UserKeyPath(936, u"L"), u"Software\\Tolvane\\TolvaneOCR\\936\\L\\");
  EXPECT_EQ(wizard::UserKeyPath(1252, u"Standard"), u"Software\\Tolvane\\TolvaneOCR\\1252\\Standard\\");
  // A code without a row leaves the label empty: two backslashes at the end.
  EXPECT_EQ(wizard::UserKeyPath(950, u""), u"Software\\Tolvane\\TolvaneOCR\\950\\\\");
}

// Nothing is inserted between the parts, so the base folder must bring its own trailing backslash.
// One backslash is added at the end, and an empty label just drops out, unlike in UserKeyPath,
// where it leaves two backslashes.
TEST(DefaultInstallDir, JoinsTitleAndLabelDirectly) {
  const WideString title = wizard::ProductTitle(InLanguage(1), u"sChina");
  EXPECT_EQ(wizard::DefaultInstallDir(u"C:\\Program Files\\", title, u"专业版"),
            u"C:\\Program Files\\TolvaneOCR(简体版)专业版\\");
  EXPECT_EQ(wizard::DefaultInstallDir(u"C:\\Program Files (x86)\\", title, u""),
            u"C:\\Program Files (x86)\\TolvaneOCR(简体版)\\");
}

// Having no saved folder and having saved an empty one are different: the default is proposed for
// the first, while the second is shown as an empty text. A saved folder also gets no trailing
// backslash added.
TEST(ProposedFolder, ASavedFolderIsShownAsStored) {
  EXPECT_EQ(wizard::ProposedFolder(u"C:\\Program Files\\X\\", std::nullopt), u"C:\\Program Files\\X\\");
  EXPECT_EQ(wizard::ProposedFolder(u"C:\\Program Files\\X\\", WideString(u"D:\\Apps\\OCR")), u"D:\\Apps\\OCR");
  EXPECT_EQ(wizard::ProposedFolder(u"C:\\Program Files\\X\\", WideString()), u"");
}

class StartupTextsTest : public ::testing::Test {
 protected:
  // The captions the form carries after switching to `language`.
  static wizard::DesignedCaptions CaptionsIn(int language) {
    wizard::DesignedCaptions captions;
    // The captions are picked from the table by key. A key missing from the section would leave
    // its caption as constructed, without an error here.
    for (const auto& row : localization::SectionRows(localization::Section::stCaptions)) {
      const WideString key = row.key;
      // Languages count from 1 and the texts of a row from 0, so language 3 reads text[2].
      if (key == u"LabelWelcome") captions.labelWelcome = row.text[language - 1];
      if (key == u"LabelInstallationGuides") captions.labelInstallationGuides = row.text[language - 1];
      if (key == u"Labelinstall") captions.labelinstall = row.text[language - 1];
    }
    return captions;
  }
  // One language serves the translation, the title and the captions together, as mixing them would
  // give texts no running form shows.
  static wizard::StartupTexts Compose(int language, const char16_t* regionKey) {
    const TTranslation texts = InLanguage(language);
    return wizard::ComposeStartupTexts(texts, wizard::ProductTitle(texts, regionKey), CaptionsIn(language));
  }
};

// Each language writes its own texts around the title of the payload's
// region in that language: none takes another language's words or the
// other region's title.
TEST_F(StartupTextsTest, EachLanguageWritesItsTextsAroundItsTitleOfTheRegion) {
  struct Case {
    int language;
    const char16_t* regionKey;
    const char16_t* applicationTitle;
    const char16_t* formCaption;
    const char16_t* labelWelcome;
    // The company name is the one text in a row that doesn't contain the title, so it depends on
    // the language alone.
    const char16_t* labelCompanyAll1;
    const char16_t* labelDir;
    const char16_t* memo2;
    const char16_t* labelinstall;
    const char16_t* memoInstall;
  } cases[] = {
      {1, u"sChina", u"TolvaneOCR(简体版)安装系统", u"TolvaneOCR(简体版) 安装向导", u"欢迎使用 TolvaneOCR(简体版) 安装向导",
       u"Tolvane软件开发有限公司", u"将 TolvaneOCR(简体版) 安装到：",
       u"安装向导成功地安装了 TolvaneOCR(简体版) 。单击\"完成\"退出向导。", u"正在安装TolvaneOCR(简体版)",
       u"安装向导正在安装 TolvaneOCR(简体版) ，请稍候。这需要几分钟的时间。"},
      {2, u"sTaiwan", u"TolvaneOCR(繁體版)安裝繫統", u"TolvaneOCR(繁體版) 安裝向導", u"歡迎使用 TolvaneOCR(繁體版) 安裝向導",
       u"Tolvane軟件開發有限公司", u"將 TolvaneOCR(繁體版) 安裝到：",
       u"安裝向導成功地安裝了 TolvaneOCR(繁體版) 。單擊\"完成\"退出向導。", u"正在安裝TolvaneOCR(繁體版)",
       u"安裝向導正在安裝 TolvaneOCR(繁體版) ，請稍候。這需要幾分鐘的時間。"},
      {3, u"sTaiwan", u"Tolvane OCR(ChineseTraditional) Setup", u"Tolvane OCR(ChineseTraditional) Installation Guides",
       u"Welcome to the setup for Tolvane OCR(ChineseTraditional)", u"Tolvane Software Development CO., LTD.",
       u"Tolvane OCR(ChineseTraditional) Destination Folder:",
       u"Tolvane OCR(ChineseTraditional) is now complete. Click Finish to quit guides.",
       u"Installing...Tolvane OCR(ChineseTraditional)",
       u"Tolvane OCR(ChineseTraditional) Installation guide is being installed, please wait.This requires a few "
       u"minutes of time."},
  };
  for (const Case& c : cases) {
    // Each language has one row here, so its number is enough to tell which row failed.
    SCOPED_TRACE(c.language);
    const auto t = Compose(c.language, c.regionKey);
    EXPECT_EQ(t.applicationTitle, c.applicationTitle);
    EXPECT_EQ(t.formCaption, c.formCaption);
    EXPECT_EQ(t.labelWelcome, c.labelWelcome);
    EXPECT_EQ(t.labelCompanyAll1, c.labelCompanyAll1);
    EXPECT_EQ(t.labelDir, c.labelDir);
    EXPECT_EQ(t.memo2, c.memo2);
    EXPECT_EQ(t.labelinstall, c.labelinstall);
    EXPECT_EQ(t.memoInstall, c.memoInstall);
  }
}

// Seven lines mean six CR LF pairs: the first paragraph, five empty lines, then the second
// paragraph.
TEST_F(StartupTextsTest, WelcomeMemoHasFiveEmptyLinesBetweenItsParagraphs) {
  for (int language = 1; language <= 3; ++language) {
    const TTranslation texts = InLanguage(language);
    const WideString title = wizard::ProductTitle(texts, u"sChina");
    const auto lines = SplitLines(Compose(language, u"sChina").memo1);
    // This has to stop the test on a mismatch, because the checks below index up to lines[6].
    ASSERT_EQ(lines.size(), 7u) << language;
    EXPECT_EQ(lines[0], wizard::FormatWithArgument(texts.GetString("sWill1"), title));
    for (size_t i = 1; i <= 5; ++i) EXPECT_EQ(lines[i], u"") << language << " line " << i;
    EXPECT_EQ(lines[6], texts.GetString("sWill2"));
  }
  // The loop builds its expected text from the same table and formatter that it checks, so one
  // language is also compared with the words written out.
  EXPECT_EQ(SplitLines(Compose(1, u"sChina").memo1)[0],
            u"安装向导将要在您的计算机中安装 TolvaneOCR(简体版)  。要继续，请单击\"下一步\"。");
}

// Every %s takes the same argument and %% becomes a single percent sign. Other sequences and a
// lone percent at the end are copied as they stand, so "%d %x %" comes back unchanged.
TEST(FormatWithArgument, FillsEveryPlaceholderAndNothingElse) {
  struct Case {
    const char16_t* format;
    const char16_t* out;
  } cases[] = {
      {u"%s", u"T"},          {u"a %s b", u"a T b"}, {u"%s%s", u"TT"}, {u"100%%", u"100%"},
      {u"%d %x %", u"%d %x %"}, {u"", u""},          {u"no slot", u"no slot"},
  };
  for (const Case& c : cases) EXPECT_EQ(wizard::FormatWithArgument(c.format, u"T"), c.out);
}

}  // namespace
