// The string tables with one language active, switched on a form that has
// no controls: what the wizard's rules read their texts from.
#pragma once

#include "localization/translation.h"

namespace wizardtest {

inline localization::TTranslation InLanguage(int language) {
  struct NoControls : localization::TControlTexts {
    bool HasControl(const localization::WideString&) const override { return false; }
    localization::WideString Caption(const localization::WideString&) const override {
      return localization::WideString();
    }
    void SetCaption(const localization::WideString&, const localization::WideString&) override {}
    void SetFontName(const localization::WideString&, const localization::WideString&) override {}
  } form;
  localization::TTranslation texts;
  texts.SetActiveLanguage(language, form);
  return texts;
}

}  // namespace wizardtest
