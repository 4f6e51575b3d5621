// The form's layout at 96 pixels per inch (every length scaled to the
// display where a window or font is made) and the making of its window,
// controls and fonts.
#pragma once

#include <windows.h>

#include "wizard_win32/wide.h"
#include "wizard_win32/wizard_form.h"

namespace wizard_win32 {

// The form's client area, all of it the page control.
constexpr int kClientWidth = 628;
constexpr int kClientHeight = 368;
constexpr int kFormLeft = 67;
constexpr int kFormTop = 48;
constexpr DWORD kFormStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
// Where a page sits inside the page control's frame.
constexpr int kSheetLeft = 4;
constexpr int kSheetTop = 4;
// The gap between a page's content and the page control's right edge.
constexpr int kPageMargin = 24;

// The button row shared by the pages.
constexpr int kRowTop = 312;
constexpr int kPriorLeft = 296;
constexpr int kNextLeft = 392;
constexpr int kCancelLeft = 488;
constexpr int kButtonWidth = 81;
constexpr int kButtonHeight = 25;

// The designed caption of a control: the first column of its caption row.
WideString DesignedCaption(const WideString& name);
// A font of the layout at `dpi` pixels per inch.
HFONT MakeFont(const TFontStyle& style, int dpi);

}  // namespace wizard_win32
