// Fitting a control's text in its room at every display scale: where a label
// wraps and how much room a line needs.
#include "wizard/text_fit.h"

#include <algorithm>

namespace wizard {

namespace {

// Room kept beside a line's measured width: glyph widths do not scale
// exactly with the font, so a line that only just fits at 96 DPI could be
// cut at another scale.
int WidthSlack(int width) { return 2 + width / 32; }
// The same below the last line: line heights round on their own.
int HeightSlack(int height) { return 1 + height / 24; }

}  // namespace

int FloorFontHeight(int designedHeight) {
  return std::min(designedHeight, std::max(10, (designedHeight * 3 + 3) / 4));
}

int MostFontSteps(int designedHeight) { return designedHeight - FloorFontHeight(designedHeight); }

TLabelFit FitLabel(const TLabelRoom& room, int designedHeight, const TTextMeasure& measure96) {
  const int roomWidth = std::max(1, room.right - room.left);
  const int wrapWidth = std::max(1, roomWidth - WidthSlack(roomWidth));
  TLabelFit fit;
  const int most = MostFontSteps(designedHeight);
  for (int step = 0; step <= most; ++step) {
    const TTextExtent line = measure96(step, 0);
    const int height = line.height + HeightSlack(line.height);
    const int width = line.width + WidthSlack(line.width);
    if (width <= roomWidth && room.top + height <= room.bottom) {
      fit.step = step;
      fit.rect = RectOfSize(room.left, room.top, width, height);
      return fit;
    }
    const TTextExtent wrapped = measure96(step, wrapWidth);
    const int wrappedHeight = wrapped.height + HeightSlack(wrapped.height);
    if (wrapped.width <= wrapWidth && room.top + wrappedHeight <= room.bottom) {
      fit.step = step;
      fit.wrap = true;
      fit.rect = RectOfSize(room.left, room.top, roomWidth, wrappedHeight);
      return fit;
    }
  }
  // Nothing fits the room: the floor's font, wrapped, as low as it goes.
  const TTextExtent wrapped = measure96(most, wrapWidth);
  fit.step = most;
  fit.wrap = true;
  fit.whole = false;
  fit.rect = RectOfSize(room.left, room.top, roomWidth, wrapped.height + HeightSlack(wrapped.height));
  return fit;
}

int StepAtScale(const TLayoutRect& rect, bool wrap, int from, int designedHeight, const TTextMeasure& measure) {
  return FirstFittingStep(designedHeight, [&](int step) {
    if (step < from) return false;
    const TTextExtent extent = measure(step, wrap ? rect.Width() : 0);
    return extent.width <= rect.Width() && extent.height <= rect.Height();
  });
}

int FirstFittingStep(int designedHeight, const std::function<bool(int step)>& fits) {
  const int most = MostFontSteps(designedHeight);
  for (int step = 0; step < most; ++step) {
    if (fits(step)) return step;
  }
  return most;
}

}  // namespace wizard
