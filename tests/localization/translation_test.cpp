/*
 * Checks the translation tables, the lookup of strings in them and the switching of a form's
 * captions and fonts. Languages are numbered 1 to 3 and read column language - 1 of a row; a new
 * TTranslation starts in language 1. FakeForm stands in for the real form: it begins with the
 * first column's captions, and SetActiveLanguage reads and writes it through the TControlTexts
 * interface. The tests then look at the resulting texts and at the record of writes.
 */
#include "localization/translation.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

using localization::TTranslation;
using localization::WideString;

// A form as the language switch sees it: named captions, a record of every
// caption write and font change.
class FakeForm : public localization::TControlTexts {
 public:
  FakeForm() {
    for (const auto& row : localization::SectionRows(localization::Section::stCaptions)) {
      captions[row.key] = row.text[0];
    }
  }
  bool HasControl(const WideString& name) const override { return captions.count(name) != 0; }
  // at() throws for an unknown name, so a switch that asks for a caption without checking
  // HasControl first fails the test.
  WideString Caption(const WideString& name) const override { return captions.at(name); }
  void SetCaption(const WideString& name, const WideString& text) override {
    captions[name] = text;
    // The map alone would not show a caption being rewritten with the text it already had, so each
    // write is logged as well.
    captionWrites.push_back(name);
  }
  void SetFontName(const WideString& name, const WideString& fontName) override { fonts[name] = fontName; }

  std::map<WideString, WideString> captions;
  std::vector<WideString> captionWrites;
  std::map<WideString, WideString> fonts;
};

// The form is gone when this returns, so the strings looked up later must not depend on it. For
// language 1 the switch is a no-op, as that language is already active.
TTranslation InLanguage(int language) {
  TTranslation texts;
  FakeForm form;
  texts.SetActiveLanguage(language, form);
  return texts;
}

TEST(LanguageSelection, CodePagePicksTheColumn) {
  struct Case {
    unsigned codePage;
    int language;
  } cases[] = {{936, 1}, {950, 2}, {1252, 3}, {932, 3}, {949, 3}, {0, 3}, {65001, 3}};
  // Only 936 and 950 have languages of their own. The other code pages, the Japanese 932, the
  // Korean 949 and 0 among them, fall to English.
  for (const Case& c : cases) EXPECT_EQ(localization::LanguageForCodePage(c.codePage), c.language) << c.codePage;
}

TEST(GetString, ReturnsTheActiveColumnExactly) {
  struct Case {
    const char* key;
    const char16_t* text[3];
  } cases[] = {
      // Blanks at either end are part of the texts.
      {"sCopying", {u"正在拷贝 ", u"正在拷貝 ", u"Copying..."}},
      {"sCanelSetup", {u"要取消安装 ", u"要取消安裝 ", u"Canel Setup"}},
      {"sCompany", {u"Tolvane", u"Tolvane", u"Tolvane "}},
      {"sSetup", {u"安装系统", u"安裝繫統", u" Setup"}},
      {"sWill1",
       {u"安装向导将要在您的计算机中安装 %s  。要继续，请单击\"下一步\"。",
        u"安裝向導將要在您的計算機中安裝 %s  。要繼續，請單擊\"下一步\"。",
        u"The setup will install %s on your computer. To continue,click Next."}},
      {"sChina", {u"简体版", u"簡體版", u"ChineseSimplified"}},
      {"sTaiwan", {u"繁体版", u"繁體版", u"ChineseTraditional"}},
      {"sFile1", {u"卸载%s", u"卸載%s", u"Uninstall %s"}},
  };
  for (int language = 1; language <= 3; ++language) {
    const TTranslation texts = InLanguage(language);
    for (const Case& c : cases) EXPECT_EQ(texts.GetString(c.key), c.text[language - 1]) << c.key << " " << language;
  }
}

TEST(GetString, FindsEveryRowWhateverTheLetterCase) {
  // Every key must be reachable by the halving search, in any spelling.
  for (int language = 1; language <= 3; ++language) {
    const TTranslation texts = InLanguage(language);
    for (const auto& row : localization::SectionRows(localization::Section::stStrings)) {
      WideString upper(row.key), lower(row.key);
      // Upper and lower case ASCII letters lie 32 apart, so u'a' (97) becomes u'A' (65). Digits
      // and signs, as in Ver-1, stay as they are.
      for (auto& c : upper) c = (c >= u'a' && c <= u'z') ? c - 32 : c;
      for (auto& c : lower) c = (c >= u'A' && c <= u'Z') ? c + 32 : c;
      EXPECT_EQ(texts.GetString(upper), row.text[language - 1]);
      EXPECT_EQ(texts.GetString(lower), row.text[language - 1]);
    }
  }
  // Covers an object on which no language was ever selected.
  EXPECT_EQ(TTranslation().GetString("SCOPYING"), TTranslation().GetString("sCopying"));
}

TEST(GetString, MissingKeysAndEmptyRowsGiveTheEmptyText) {
  for (int language = 1; language <= 3; ++language) {
    const TTranslation texts = InLanguage(language);
    EXPECT_EQ(texts.GetString("Ver3389"), u"");
    EXPECT_EQ(texts.GetString("Ver7"), u"");
    EXPECT_EQ(texts.GetString(""), u"");
    // Begins with a real key, so a search that compared only the key's own length would wrongly
    // find sCopying.
    EXPECT_EQ(texts.GetString("sCopyingX"), u"");
    // A caption key is not a named string.
    EXPECT_EQ(texts.GetString("Label4"), u"");
  }
}

TEST(GetString, EveryEditionRowHasALabelInEveryLanguage) {
  for (const char* key : {"Ver-1", "Ver0", "Ver1", "Ver2"}) {
    // A missing key and an empty row both give the empty text, so this comparison catches either.
    for (int language = 1; language <= 3; ++language) EXPECT_NE(InLanguage(language).GetString(key), u"") << key;
  }
}

TEST(LanguageSwitch, EnglishReplacesTranslatedCaptionsOnly) {
  TTranslation texts;
  FakeForm form;
  texts.SetActiveLanguage(3, form);
  EXPECT_EQ(texts.ActiveLanguage(), 3);
  EXPECT_EQ(form.captions[u"Label4"],
            u"To install to this folder,click Next. To Install a different folder,click Browse and select another "
            u"folder.");
  EXPECT_EQ(form.captions[u"ButtonNext3"], u"&Install");
  EXPECT_EQ(form.captions[u"ButtonPrior2"], u"<&Prior");
  EXPECT_EQ(form.captions[u"Label7"],
            u"To see or change any information, please click \"Prior\". Click \"Cancel\" for quit the guides.");
  // Empty translations keep what the form carries.
  EXPECT_EQ(form.captions[u"TabSheet2"], u"TabSheet2");
  EXPECT_EQ(form.captions[u"LabelDir"], u"LabelDir");
  EXPECT_EQ(form.captions[u"LabelInstall2"], u"LabelInstall2");
  // The caption looks like the key of a named string, but it is expected as it stands, without a
  // lookup.
  EXPECT_EQ(form.captions[u"LabelCompanyAll1"], u"sCompanyAll");
  // Equal texts are not written again.
  for (const WideString& name : form.captionWrites) EXPECT_NE(name, u"TForm1");
}

TEST(LanguageSwitch, TraditionalChineseUsesItsOwnColumn) {
  TTranslation texts;
  FakeForm form;
  texts.SetActiveLanguage(2, form);
  EXPECT_EQ(form.captions[u"Label5"], u"已做好安裝程序的準備");
  EXPECT_EQ(form.captions[u"ButtonNext1"], u"下一步(&N)>");
  EXPECT_EQ(texts.GetString("sBrowse"), u"更改安裝目標文件夾");
}

TEST(LanguageSwitch, OnlyTheFormFontChanges) {
  struct Case {
    int language;
    const char16_t* formFont;
  } cases[] = {{2, u"Default"}, {3, u"\u00CB\u00CE\u00CC\u00E5"}};
  for (const Case& c : cases) {
    TTranslation texts;
    FakeForm form;
    texts.SetActiveLanguage(c.language, form);
    // Checked before the lookup below, because operator[] would itself insert a missing name and
    // hide a font that was never set.
    ASSERT_EQ(form.fonts.size(), 1u) << c.language;
    EXPECT_EQ(form.fonts[u"TForm1"], c.formFont);
  }
}

TEST(LanguageSwitch, EnglishFormFontIsTheGbkBytesOfTheDesignedFont) {
  // 宋体 in GBK is CB CE CC E5; read byte by byte as Latin-1.
  const WideString english = localization::SectionRows(localization::Section::stFonts)[0].text[2];
  const unsigned char gbk[] = {0xCB, 0xCE, 0xCC, 0xE5};
  ASSERT_EQ(english.size(), 4u);
  // Each UTF-16 unit must equal one byte, which is why the name has four characters here and not
  // the two of 宋体.
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(english[i], gbk[i]);
}

TEST(LanguageSwitch, SelectingTheActiveLanguageChangesNothing) {
  TTranslation texts;
  FakeForm form;
  // Written straight into the map, bypassing SetCaption, so the log stays empty unless the switch
  // itself writes.
  form.captions[u"Label4"] = u"changed by the program";
  // A new object is already in language 1. If the call were not skipped, the changed caption would
  // be replaced by the table's text.
  texts.SetActiveLanguage(1, form);
  EXPECT_TRUE(form.captionWrites.empty());
  EXPECT_TRUE(form.fonts.empty());
  EXPECT_EQ(form.captions[u"Label4"], u"changed by the program");

  texts.SetActiveLanguage(3, form);
  form.captions[u"Label4"] = u"changed again";
  // Drops the writes of the real switch to English, so that the log shows only what the repeated
  // call does.
  form.captionWrites.clear();
  texts.SetActiveLanguage(3, form);
  EXPECT_TRUE(form.captionWrites.empty());
  EXPECT_EQ(form.captions[u"Label4"], u"changed again");
}

TEST(LanguageSwitch, OutOfRangeLanguagesAreIgnored) {
  TTranslation texts;
  FakeForm form;
  // 0 and 4 lie just outside the valid range of 1 to 3. A refused number must leave the former
  // language active as well as the form untouched.
  for (int language : {0, 4, -1}) {
    texts.SetActiveLanguage(language, form);
    EXPECT_EQ(texts.ActiveLanguage(), 1);
  }
  EXPECT_TRUE(form.captionWrites.empty());
}

TEST(LanguageSwitch, ControlsTheFormLacksAreSkipped) {
  class SmallForm : public FakeForm {
   public:
    SmallForm() {
      // The base constructor has already filled in every caption, so they are cleared to leave a
      // form with a single control.
      captions.clear();
      captions[u"Label9"] = u"安装完成";
    }
  } form;
  TTranslation texts;
  texts.SetActiveLanguage(3, form);
  // The count shows that no caption was added for a control the form lacks.
  EXPECT_EQ(form.captions.size(), 1u);
  EXPECT_EQ(form.captions[u"Label9"], u"Setup complete");
  // The form's own name, TForm1, is missing here too, so the font change has to be skipped like
  // the captions.
  EXPECT_TRUE(form.fonts.empty());
}

TEST(DialogCaption, EnglishInEveryLanguage) {
  struct Case {
    const char16_t* key;
    const char16_t* text;
  } cases[] = {{u"Confirm", u"Confirm"}, {u"Yes", u"&Yes"},         {u"No", u"&No"},
               {u"OK", u"OK"},           {u"No To All", u"N&o to All"}, {u"Unknown", u""}};
  // The active language must make no difference, so each one is held against the same English
  // texts. An unknown key gives the empty text, as with GetString.
  for (int language = 1; language <= 3; ++language) {
    const TTranslation texts = InLanguage(language);
    for (const Case& c : cases) EXPECT_EQ(texts.DialogCaption(c.key), c.text);
  }
}

}  // namespace
