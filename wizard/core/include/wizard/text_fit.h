// How a control's text is made whole in the room its page gives it, in
// every language and at every display scale, without changing the text:
// a label wider than its room wraps at the room's width (and the controls
// below it make way when the page has space for that), else its font is made
// smaller by whole pixels down to a floor that stays readable; a control
// of fixed size (button, check box, memo) keeps its rectangle and only its
// font may shrink.
//
// A label's rectangle is decided once, in pixels of the 96-DPI layout and
// with fonts of the layout's size, so that at any scale it is that
// rectangle times the scale and takes as many lines. At another scale the
// font is measured again in that rectangle, and only the font may shrink
// further. The window side measures with the font actually chosen.
#pragma once

#include <functional>

#include "wizard/display_scale.h"

namespace wizard {

// A text's size in pixels when drawn by the control's font made `step`
// pixels smaller than designed: on its lines as given (`wrapWidth` 0), or
// word-wrapped at `wrapWidth`.
struct TTextExtent {
  int width = 0;
  int height = 0;
};
using TTextMeasure = std::function<TTextExtent(int step, int wrapWidth)>;

// The smallest character height a font is made smaller to: three quarters
// of the designed height, never below 10 pixels (nor above the design).
int FloorFontHeight(int designedHeight);
// How many pixels a font of `designedHeight` may lose.
int MostFontSteps(int designedHeight);

// What a label is given: its place, the right edge it may reach (the
// window's inner edge or the picture beside it) and the lowest edge its
// lines may reach (with the controls below moved down, as far as the page
// lets them).
struct TLabelRoom {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

struct TLabelFit {
  int step = 0;       // pixels taken off the designed font height
  bool wrap = false;  // word-wrapped at the rectangle's width
  bool whole = true;  // false: even the floor of the font left it too large (shown wrapped)
  TLayoutRect rect;   // in pixels of the 96-DPI layout
};

// The label's rectangle at 96 DPI: one line as long as its text (with a
// little to spare for another scale's rounding) when that fits the room;
// else wrapped at the room's width when its lines fit the room's height;
// else the same with the font a pixel smaller, and so on to the floor.
TLabelFit FitLabel(const TLabelRoom& room, int designedHeight, const TTextMeasure& measure96);

// The step of the font at another scale, `rect` being the label's
// rectangle there: the first from `from` on whose text fits the rectangle
// on as many lines (`wrap`: wrapped at its width), or the floor's.
int StepAtScale(const TLayoutRect& rect, bool wrap, int from, int designedHeight, const TTextMeasure& measure);

// The first step from 0 for which `fits` holds, else the floor's: for a
// control of fixed size.
int FirstFittingStep(int designedHeight, const std::function<bool(int step)>& fits);

}  // namespace wizard
