// The string tables switched without a form, for runs and boxes that need
// texts only.
#pragma once

#include "localization/translation.h"

namespace wizard_win32 {

using localization::WideString;

struct TNoControls : localization::TControlTexts {
  bool HasControl(const WideString&) const override { return false; }
  WideString Caption(const WideString&) const override { return WideString(); }
  void SetCaption(const WideString&, const WideString&) override {}
  void SetFontName(const WideString&, const WideString&) override {}
};

}  // namespace wizard_win32
