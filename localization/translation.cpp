// Look-up of named strings and the language switch.
#include "localization/translation.h"

#include <algorithm>

namespace localization {
namespace {

// Adding 32 maps 'A' (65) to 'a' (97). Code units outside A to Z pass unchanged, so accented or
// Chinese letters match only themselves.
char16_t FoldAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

bool ValidLanguage(int language) { return language >= 1 && language <= kLanguageCount; }

// Scans in table order, so an unsorted section will do. The pointer returned refers into `rows`,
// which must outlive it; null means no key matched.
const TranslationRow* FindRow(const std::vector<TranslationRow>& rows, const WideString& key) {
  for (const TranslationRow& row : rows) {
    if (CompareKeys(row.key, key) == 0) return &row;
  }
  return nullptr;
}

}  // namespace

int CompareKeys(const WideString& a, const WideString& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const char16_t x = FoldAscii(a[i]);
    const char16_t y = FoldAscii(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  // With the shared length equal, the shorter key sorts first: "sFile" comes before "sFile0".
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

int LanguageForCodePage(unsigned codePage) {
  switch (codePage) {
    case 936:
      return kSimplifiedChinese;
    case 950:
      return kTraditionalChinese;
    default:
      return kEnglish;
  }
}

TTranslation::TTranslation() {
  for (const TranslationRow& row : SectionRows(Section::stStrings)) sortedStrings_.push_back(&row);
  // GetString halves this list using CompareKeys, so the sort must use the same ordering or
  // lookups would miss existing keys.
  std::sort(sortedStrings_.begin(), sortedStrings_.end(),
            [](const TranslationRow* a, const TranslationRow* b) { return CompareKeys(a->key, b->key) < 0; });
}

WideString TTranslation::GetString(const WideString& key) const {
  size_t low = 0;
  size_t high = sortedStrings_.size();
  // The candidates are the half-open range [low, high); it shrinks on each pass, and an empty
  // range means the key is absent.
  while (low < high) {
    const size_t middle = low + (high - low) / 2;
    const int order = CompareKeys(sortedStrings_[middle]->key, key);
    // Languages count from 1 and columns from 0: English (3) reads text[2].
    if (order == 0) return sortedStrings_[middle]->text[active_ - 1];
    if (order < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return WideString();
}

WideString TTranslation::GetString(const char* asciiKey) const { return GetString(platform::Widen(asciiKey)); }

WideString TTranslation::DialogCaption(const WideString& key) const {
  const TranslationRow* row = FindRow(SectionRows(Section::stDlgsCaptions), key);
  if (row == nullptr) return WideString();
  const WideString translated = row->text[active_ - 1];
  // For "Yes" in English, text[2] is empty, so text[0], "&Yes", is returned.
  return translated.empty() ? WideString(row->text[kSimplifiedChinese - 1]) : translated;
}

void TTranslation::SetActiveLanguage(int language, TControlTexts& form) {
  // This range check keeps `active_ - 1` a valid column index in the lookups.
  if (!ValidLanguage(language) || language == active_) return;
  active_ = language;
  for (const TranslationRow& row : SectionRows(Section::stCaptions)) {
    const WideString text = row.text[language - 1];
    if (text.empty() || !form.HasControl(row.key)) continue;
    if (form.Caption(row.key) != text) form.SetCaption(row.key, text);
  }
  for (const TranslationRow& row : SectionRows(Section::stFonts)) {
    const WideString fontName = row.text[language - 1];
    if (!fontName.empty() && form.HasControl(row.key)) form.SetFontName(row.key, fontName);
  }
}

}  // namespace localization
