// The form's text layout: every label, button, check box and memo shows its
// whole text in the room its page gives it, in the font actually chosen,
// measured at run time (text_fit.h has the rules).
//
// Labels are placed in pixels of the 96-DPI layout, page by page from the
// top: a label that wraps pushes the controls below it down, as far as the
// page's lower part (its rule, the wizard's name and the button row) lets
// them. Then everything is shown at the form's scale, where only fonts may
// shrink further, so each control is its 96-DPI rectangle times the scale.
#include <algorithm>
#include <memory>
#include <vector>

#include "form_controls.h"

namespace wizard_win32 {

namespace {

// The right edge of a page's content: the page control's frame and a gap.
constexpr int kInnerRight = kClientWidth - kSheetLeft - 4;
// The lowest edge of a page's content.
constexpr int kInnerBottom = kClientHeight - kSheetTop - 4;
// Controls from here down are the page's lower part, which does not move.
constexpr int kLowerPartTop = kSheetTop + 266;
// Between a label and what it pushes down, and between a label and a
// picture beside it.
constexpr int kGap = 2;
constexpr int kPictureGap = 4;
// A push button draws its text inside its edge; a check box beside its box.
constexpr int kButtonInnerWidth = 8;
constexpr int kButtonInnerHeight = 4;
constexpr int kCheckBoxWidth = 13 + 5;

bool Overlap(int from1, int to1, int from2, int to2) { return from1 < to2 && from2 < to1; }

bool IsStatusLine(HWND window) {
  return (GetWindowLongPtrW(window, GWL_STYLE) & SS_TYPEMASK) == SS_OWNERDRAW;
}

}  // namespace

TFontStyle TForm1::StyleOf(const TControl& control) const {
  return control.parentFont ? formFontStyle_ : control.fontStyle;
}

wizard::TTextExtent TForm1::MeasureText(const TControl& control, int step, int dpi, int wrapWidth) const {
  TFontStyle style = StyleOf(control);
  style.height -= step;
  const TFontHandle font(MakeFont(style, dpi));
  const WideString text = WindowText(control.window);
  const WideString measured = text.empty() ? WideString(u" ") : text;
  UINT flags = DT_CALCRECT | DT_EXPANDTABS | DT_LEFT;
  if (control.kind == Kind::Button || control.kind == Kind::CheckBox) flags |= DT_SINGLELINE;
  if (wrapWidth > 0) flags |= DT_WORDBREAK;
  RECT bounds = {0, 0, wrapWidth, 0};
  const HDC dc = GetDC(control.window);
  const HGDIOBJ previous = SelectObject(dc, font.Get());
  DrawTextW(dc, W(measured), static_cast<int>(measured.size()), &bounds, flags);
  SelectObject(dc, previous);
  ReleaseDC(control.window, dc);
  wizard::TTextExtent extent;
  extent.width = text.empty() ? 0 : static_cast<int>(bounds.right - bounds.left);
  extent.height = static_cast<int>(bounds.bottom - bounds.top);
  return extent;
}

void TForm1::PlaceLabels(int page) {
  std::vector<TControl*> onPage;
  for (TControl& control : controls_) {
    if (control.page == page) onPage.push_back(&control);
  }
  std::vector<TControl*> labels;
  for (TControl* control : onPage) {
    if (control->kind != Kind::Label) continue;
    if (IsStatusLine(control->window)) {
      // Whatever file it names, the status line reaches the page's inner
      // edge and shortens its path to that.
      const int height = MeasureText(*control, 0, wizard::kLayoutDpi, 0).height;
      control->placed = wizard::TLayoutRect{control->placed.left, control->placed.top, kClientWidth - kPageMargin,
                                            control->placed.top + height + 1};
      continue;
    }
    labels.push_back(control);
  }
  std::stable_sort(labels.begin(), labels.end(),
                   [](const TControl* a, const TControl* b) { return a->placed.top < b->placed.top; });
  for (TControl* label : labels) {
    const wizard::TLayoutRect at = label->placed;
    const bool lowerPart = at.top >= kLowerPartTop;
    // The first control below it in its column, and how far what stands
    // below may move down before it meets the page's lower part.
    int lowerTop = kInnerBottom;
    for (const TControl* other : onPage) {
      if (other->placed.top >= kLowerPartTop && other->placed.top > at.top)
        lowerTop = std::min(lowerTop, other->placed.top - kGap);
    }
    int nextTop = lowerTop + kGap;
    for (const TControl* other : onPage) {
      if (other == label || other->placed.top <= at.top) continue;
      if (Overlap(at.left, kInnerRight, other->placed.left, other->placed.right))
        nextTop = std::min(nextTop, other->placed.top);
    }
    std::vector<TControl*> below;
    int lowestBottom = nextTop;
    if (!lowerPart) {
      for (TControl* other : onPage) {
        if (other == label || other->placed.top < nextTop || other->placed.top >= kLowerPartTop) continue;
        below.push_back(other);
        lowestBottom = std::max(lowestBottom, other->placed.bottom);
      }
    }
    wizard::TLabelRoom room;
    room.left = at.left;
    room.top = at.top;
    room.bottom = nextTop - kGap + (below.empty() ? 0 : std::max(0, lowerTop - lowestBottom));
    room.right = kInnerRight;
    for (const TControl* other : onPage) {
      if (other->kind == Kind::Picture && other->placed.left > at.left &&
          Overlap(at.top, room.bottom, other->placed.top, other->placed.bottom))
        room.right = std::min(room.right, other->placed.left - kPictureGap);
    }
    const wizard::TLabelFit fit = wizard::FitLabel(room, StyleOf(*label).height, [&](int step, int wrapWidth) {
      return MeasureText(*label, step, wizard::kLayoutDpi, wrapWidth);
    });
    label->placed = fit.rect;
    label->wrapped = fit.wrap;
    label->placedStep = fit.step;
    const int push = fit.rect.bottom + kGap - nextTop;
    if (push > 0) {
      for (TControl* other : below) {
        other->placed.top += push;
        other->placed.bottom += push;
      }
    }
  }
}

int TForm1::FittingStep(const TControl& control) const {
  const int designed = StyleOf(control).height;
  RECT client;
  GetClientRect(control.window, &client);
  switch (control.kind) {
    case Kind::Memo:
    case Kind::BorderedMemo:
      // The memo itself says how many lines it takes: all of them must show.
      return wizard::FirstFittingStep(designed, [&](int step) {
        TFontStyle style = StyleOf(control);
        style.height -= step;
        const TFontHandle font(MakeFont(style, dpi_));
        SendMessageW(control.window, WM_SETFONT, reinterpret_cast<WPARAM>(font.Get()), FALSE);
        RECT format = {};
        SendMessageW(control.window, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&format));
        const LRESULT lines = SendMessageW(control.window, EM_GETLINECOUNT, 0, 0);
        const HDC dc = GetDC(control.window);
        const HGDIOBJ previous = SelectObject(dc, font.Get());
        TEXTMETRICW metrics = {};
        GetTextMetricsW(dc, &metrics);
        SelectObject(dc, previous);
        ReleaseDC(control.window, dc);
        SendMessageW(control.window, WM_SETFONT, reinterpret_cast<WPARAM>(FontFor(control)), FALSE);
        return lines * metrics.tmHeight <= format.bottom - format.top;
      });
    case Kind::Button:
    case Kind::CheckBox:
    case Kind::FixedLabel: {
      int width = client.right;
      int height = client.bottom;
      if (control.kind == Kind::Button) {
        width -= wizard::ScaleLength(kButtonInnerWidth, dpi_);
        height -= wizard::ScaleLength(kButtonInnerHeight, dpi_);
      } else if (control.kind == Kind::CheckBox) {
        width -= wizard::ScaleLength(kCheckBoxWidth, dpi_);
      }
      return wizard::FirstFittingStep(designed, [&](int step) {
        const wizard::TTextExtent extent = MeasureText(control, step, dpi_, 0);
        return extent.width <= width && extent.height <= height;
      });
    }
    default:
      return 0;
  }
}

void TForm1::LayOutTexts() {
  for (TControl& control : controls_) control.placed = control.layout;
  for (int page = 0; page < wizard::kPageCount; ++page) PlaceLabels(page);
  // A control lets go of its old font only once it holds the new one.
  std::vector<std::shared_ptr<TFontHandle>> previousFonts;
  for (TControl& control : controls_) {
    const wizard::TLayoutRect shown = wizard::ScaleRect(control.placed, dpi_);
    const bool label = control.kind == Kind::Label && !IsStatusLine(control.window);
    if (label) {
      const LONG_PTR style = GetWindowLongPtrW(control.window, GWL_STYLE) & ~static_cast<LONG_PTR>(SS_TYPEMASK);
      SetWindowLongPtrW(control.window, GWL_STYLE, style | (control.wrapped ? SS_LEFT : SS_LEFTNOWORDWRAP));
    }
    SetWindowPos(control.window, nullptr, shown.left, shown.top, shown.Width(), shown.Height(),
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    int step = 0;
    if (label) {
      step = wizard::StepAtScale(shown, control.wrapped, control.placedStep, StyleOf(control).height,
                                 [&](int s, int wrapWidth) { return MeasureText(control, s, dpi_, wrapWidth); });
    } else {
      step = FittingStep(control);
    }
    previousFonts.push_back(control.fittedFont);
    control.fitStep = step;
    control.fittedFont.reset();
    if (step > 0) {
      TFontStyle style = StyleOf(control);
      style.height -= step;
      control.fittedFont = std::make_shared<TFontHandle>(MakeFont(style, dpi_));
    }
    SendMessageW(control.window, WM_SETFONT, reinterpret_cast<WPARAM>(FontFor(control)), TRUE);
  }
  InvalidateRect(window_, nullptr, TRUE);
}

}  // namespace wizard_win32
