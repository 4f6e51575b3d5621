// The wizard's texts in three languages and the choice of the active one.
//
// Every text the wizard shows is looked up here by name. The tables keep the
// texts as UTF-16, so they read correctly whatever the machine's ANSI code
// page is; the window side hands them to the system's wide-character calls.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace localization {

using platform::WideString;

// Interface languages, numbered as the translation columns are.
enum Language : int {
  kSimplifiedChinese = 1,
  kTraditionalChinese = 2,
  kEnglish = 3,
};
constexpr int kLanguageCount = 3;

// The column chosen for a system's ANSI code page: 936 and 950 pick their
// Chinese columns, everything else reads English.
int LanguageForCodePage(unsigned codePage);

// The sections of the translation data that carry texts.
enum class Section {
  stStrings,       // named strings, looked up by GetString
  stCaptions,      // control captions, applied on a language switch
  stFonts,         // font names, applied on a language switch
  stDlgsCaptions,  // titles and button captions of the message dialogs
};

// One row: a key (a string name or a control name) and one text per language.
struct TranslationRow {
  const char16_t* key;
  const char16_t* text[kLanguageCount];
};

// The rows of a section, in the order they are written in the tables.
const std::vector<TranslationRow>& SectionRows(Section section);

// Language names as the translation data records them; never shown.
const char16_t* LanguageName(int language);

// What a language switch needs from the form: find a control by name, read
// and replace its caption, and set its font name. The form decides which
// controls take their parent's font and ignores font names for those.
// The name "TForm1" stands for the form itself.
class TControlTexts {
 public:
  virtual ~TControlTexts() = default;
  virtual bool HasControl(const WideString& name) const = 0;
  virtual WideString Caption(const WideString& name) const = 0;
  virtual void SetCaption(const WideString& name, const WideString& text) = 0;
  virtual void SetFontName(const WideString& name, const WideString& fontName) = 0;
};

// The translation data with its active language. A fresh instance has
// language 1 active, the language the form is designed in.
class TTranslation {
 public:
  TTranslation();

  int ActiveLanguage() const { return active_; }

  // Makes `language` (1..3) active and rewrites the form's captions and font
  // names: a caption changes only where the new text is non-empty and
  // differs from the current one, a font only where the new name is
  // non-empty. Selecting the language that is already active does nothing,
  // even if the program changed captions since. Values outside 1..3 are
  // ignored.
  void SetActiveLanguage(int language, TControlTexts& form);

  // The named string in the active language; a key the table lacks gives
  // the empty text. Keys are matched without regard to letter case.
  WideString GetString(const WideString& key) const;
  WideString GetString(const char* asciiKey) const;

  // A dialog title or button caption (stDlgsCaptions: "Confirm", "Yes",
  // "OK", ...). Only the designed column holds texts, and an empty
  // translation never replaces a designed text, so every language shows the
  // designed one. Empty for an unknown key.
  WideString DialogCaption(const WideString& key) const;

 private:
  int active_ = kSimplifiedChinese;
  // stStrings rows ordered by key, compared without regard to case, so that
  // a lookup can halve the range at every step.
  std::vector<const TranslationRow*> sortedStrings_;
};

// Key comparison of the tables: ASCII letters compare without case.
int CompareKeys(const WideString& a, const WideString& b);

}  // namespace localization
