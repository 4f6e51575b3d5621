// The rules that make a text whole in its room, measured by a stand-in
// font: each character as wide as the font's height less half, lines of
// the font's height plus two, words broken at blanks.
#include <gtest/gtest.h>

#include <string>

#include "wizard/text_fit.h"

namespace {

using wizard::TLabelRoom;
using wizard::TTextExtent;

// A text of `words` words of `letters` letters, in a font `designed`
// pixels high less `step`.
wizard::TTextMeasure StandIn(int words, int letters, int designed) {
  return [=](int step, int wrapWidth) {
    const int height = designed - step;
    const int charWidth = height / 2;
    const int word = letters * charWidth;
    const int blank = charWidth;
    TTextExtent extent;
    if (wrapWidth == 0) {
      extent.width = words * word + (words - 1) * blank;
      extent.height = height + 2;
      return extent;
    }
    int lines = 1, line = 0, widest = 0;
    for (int i = 0; i < words; ++i) {
      const int needed = line == 0 ? word : line + blank + word;
      if (line > 0 && needed > wrapWidth) {
        ++lines;
        line = word;
      } else {
        line = needed;
      }
      widest = std::max(widest, line);
    }
    extent.width = widest;
    extent.height = lines * (height + 2);
    return extent;
  };
}

TEST(TextFit, AShortTextStaysOnOneLineWithALittleToSpare) {
  const auto fit = wizard::FitLabel(TLabelRoom{20, 30, 600, 200}, 13, StandIn(3, 5, 13));
  EXPECT_EQ(fit.step, 0);
  EXPECT_FALSE(fit.wrap);
  EXPECT_TRUE(fit.whole);
  EXPECT_EQ(fit.rect.left, 20);
  EXPECT_EQ(fit.rect.top, 30);
  EXPECT_GE(fit.rect.Width(), 3 * 30 + 2 * 6);
  EXPECT_LE(fit.rect.Width(), 3 * 30 + 2 * 6 + 8);
  EXPECT_GE(fit.rect.Height(), 15);
}

TEST(TextFit, ATextWiderThanItsRoomWrapsAtTheRoomsWidthWhenItsLinesFit) {
  const auto fit = wizard::FitLabel(TLabelRoom{20, 30, 320, 200}, 13, StandIn(20, 6, 13));
  EXPECT_EQ(fit.step, 0);
  EXPECT_TRUE(fit.wrap);
  EXPECT_EQ(fit.rect.right, 320);
  EXPECT_GE(fit.rect.Height(), 2 * 15);
  EXPECT_LE(fit.rect.bottom, 200);
}

TEST(TextFit, WithoutRoomBelowTheFontShrinksByPixelsToItsFloor) {
  // Too wide for one line at 13 pixels, no room for a second line: at 11
  // pixels (5 per character) 10 words of 6 letters take 345, the room 360.
  const auto fit = wizard::FitLabel(TLabelRoom{0, 0, 360, 18}, 13, StandIn(10, 6, 13));
  EXPECT_FALSE(fit.wrap);
  EXPECT_TRUE(fit.whole);
  EXPECT_GT(fit.step, 0);
  EXPECT_LE(fit.step, wizard::MostFontSteps(13));
  // Nothing fits at the floor: the floor's font, wrapped, said so.
  const auto cut = wizard::FitLabel(TLabelRoom{0, 0, 100, 18}, 13, StandIn(10, 6, 13));
  EXPECT_FALSE(cut.whole);
  EXPECT_TRUE(cut.wrap);
  EXPECT_EQ(cut.step, wizard::MostFontSteps(13));
}

TEST(TextFit, TheFloorStaysReadable) {
  EXPECT_EQ(wizard::FloorFontHeight(13), 10);
  EXPECT_EQ(wizard::FloorFontHeight(16), 12);
  EXPECT_EQ(wizard::FloorFontHeight(19), 15);
  EXPECT_EQ(wizard::FloorFontHeight(8), 8);
  EXPECT_EQ(wizard::MostFontSteps(8), 0);
}

// At another scale the rectangle stays; only the font may shrink, and
// never below the step of 96 DPI.
TEST(TextFit, AtAnotherScaleOnlyTheFontShrinks) {
  const wizard::TLayoutRect rect = wizard::RectOfSize(0, 0, 150, 20);
  EXPECT_EQ(wizard::StepAtScale(rect, false, 0, 13, StandIn(2, 6, 13)), 0);
  EXPECT_EQ(wizard::StepAtScale(rect, false, 2, 13, StandIn(2, 6, 13)), 2);
  // 2 words of 13 letters: 162 at 13 and 12 pixels (6 per letter), 135 at 11.
  EXPECT_EQ(wizard::StepAtScale(rect, false, 0, 13, StandIn(2, 13, 13)), 2);
  EXPECT_EQ(wizard::FirstFittingStep(13, [](int) { return false; }), wizard::MostFontSteps(13));
}

}  // namespace
