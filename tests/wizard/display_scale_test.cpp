/*
 * Checks the arithmetic that carries a window layout drawn for 96 DPI over to other display
 * scales. One table of rectangles is run through a list of DPI values, and the results are held
 * against rules that must stay true at each of them: edges on the nearest pixel, equal buttons,
 * order and gaps kept. Smaller tables with worked numbers pin down the rounding, the font heights,
 * the choice of a usable DPI and the window's new place after a change of scale. The comparisons
 * multiply by 96 instead of dividing, so they stay in whole numbers.
 */
#include "wizard/display_scale.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

using wizard::RectOfSize;
using wizard::ScaleLength;
using wizard::ScaleRect;
using wizard::TLayoutRect;

// From 100 % (96) to 300 % (288). None is below 96, and the test of neighbours counts on that: a
// gap of one pixel then never shrinks to nothing.
const int kDpis[] = {96, 120, 144, 168, 192, 240, 288};

// Rectangles of the form's client area as the 96-DPI layout places them
// (page offset of 4 pixels included).
struct TNamedRect {
  const char* name;
  TLayoutRect rect;
};
// RectOfSize takes left, top, width and height, while the scaling works on edges: the next
// button's right edge is 396 + 81 = 477. Some of these rectangles overlap, so the tests on pairs
// compare just those that lie apart.
const TNamedRect kLayout[] = {
    {"client area", RectOfSize(0, 0, 628, 368)},
    {"welcome picture", RectOfSize(4, 4, 249, 358)},
    {"introduction", RectOfSize(262, 76, 324, 153)},
    {"company line", RectOfSize(260, 260, 361, 20)},
    {"prior button", RectOfSize(300, 316, 81, 25)},
    {"next button", RectOfSize(396, 316, 81, 25)},
    {"cancel button", RectOfSize(492, 316, 81, 25)},
    {"product mark", RectOfSize(536, 11, 45, 33)},
    {"upper rule", RectOfSize(26, 52, 553, 3)},
    {"folder picture", RectOfSize(25, 67, 47, 42)},
    {"folder edit", RectOfSize(95, 84, 406, 21)},
    {"browse button", RectOfSize(503, 81, 75, 25)},
    {"lower rule", RectOfSize(26, 301, 549, 2)},
    {"progress bar", RectOfSize(108, 156, 361, 17)},
};

TEST(DisplayScale, TheLayoutAt96DpiIsTheLayoutItself) {
  for (const TNamedRect& entry : kLayout) {
    EXPECT_EQ(ScaleRect(entry.rect, 96), entry.rect) << entry.name;
  }
  for (int height : {13, 16, 19}) EXPECT_EQ(wizard::ScaleFontHeight(height, 96), height);
}

TEST(DisplayScale, EveryEdgeIsTheNearestPixelToTheExactScale) {
  for (int dpi : kDpis) {
    for (const TNamedRect& entry : kLayout) {
      const TLayoutRect scaled = ScaleRect(entry.rect, dpi);
      // The exact scaled edges times 96, which avoids fractions. The next button's right edge at
      // 120 DPI is 477 * 120 = 57240.
      const int exact[] = {entry.rect.left * dpi, entry.rect.top * dpi, entry.rect.right * dpi,
                           entry.rect.bottom * dpi};
      const int got[] = {scaled.left, scaled.top, scaled.right, scaled.bottom};
      for (int edge = 0; edge < 4; ++edge) {
        // 48 is half a pixel in units of 1/96. For that edge the result is 596, and 596 * 96 =
        // 57216 is 24 away, so it passes; 597 would be 72 away and fail.
        EXPECT_LE(std::abs(got[edge] * 96 - exact[edge]), 48) << entry.name << " at " << dpi << ", edge " << edge;
      }
    }
  }
}

struct TScaleCase {
  const char* name;
  TLayoutRect rect;
  int dpi;
  TLayoutRect expected;
};

// Edges are scaled, not widths. The next button at 150 % ends at 477 * 1.5 = 715.5, which gives
// 716, and at 341 * 1.5 = 511.5, which gives 512. The upper rule at 175 % ends at 579 * 1.75 =
// 1013.25, which gives 1013.
TEST(DisplayScale, EdgesAtCommonScalesTakeTheNearerPixelHalvesAwayFromZero) {
  const TScaleCase cases[] = {
      {"client area at 125 %", RectOfSize(0, 0, 628, 368), 120, RectOfSize(0, 0, 785, 460)},
      {"client area at 150 %", RectOfSize(0, 0, 628, 368), 144, RectOfSize(0, 0, 942, 552)},
      {"client area at 200 %", RectOfSize(0, 0, 628, 368), 192, RectOfSize(0, 0, 1256, 736)},
      // Quarter pixels fall to the nearer pixel, halves away from zero.
      {"next button at 125 %", RectOfSize(396, 316, 81, 25), 120, TLayoutRect{495, 395, 596, 426}},
      {"next button at 150 %", RectOfSize(396, 316, 81, 25), 144, TLayoutRect{594, 474, 716, 512}},
      {"upper rule at 175 %", RectOfSize(26, 52, 553, 3), 168, TLayoutRect{46, 91, 1013, 96}},
      {"form's place at 150 %", RectOfSize(67, 48, 0, 0), 144, TLayoutRect{101, 72, 101, 72}},
  };
  for (const TScaleCase& c : cases) {
    const TLayoutRect got = ScaleRect(c.rect, c.dpi);
    EXPECT_EQ(got, c.expected) << c.name << ": " << got.left << "," << got.top << "," << got.right << ","
                               << got.bottom;
  }
}

// This holds because the buttons' left edges are 96 pixels apart: at any scale the next one lies
// exactly dpi pixels further, so all three round alike. At 144 DPI each is 122 wide with gaps of
// 22. Another spacing in the layout could make the widths differ by a pixel.
TEST(DisplayScale, TheButtonRowKeepsEqualButtonsAndEqualSpacing) {
  for (int dpi : kDpis) {
    const TLayoutRect prior = ScaleRect(RectOfSize(300, 316, 81, 25), dpi);
    const TLayoutRect next = ScaleRect(RectOfSize(396, 316, 81, 25), dpi);
    const TLayoutRect cancel = ScaleRect(RectOfSize(492, 316, 81, 25), dpi);
    EXPECT_EQ(prior.Width(), next.Width()) << dpi;
    EXPECT_EQ(next.Width(), cancel.Width()) << dpi;
    EXPECT_EQ(next.left - prior.right, cancel.left - next.right) << dpi;
    EXPECT_EQ(prior.top, cancel.top) << dpi;
    EXPECT_EQ(prior.Height(), cancel.Height()) << dpi;
  }
}

// Whatever lies left of, above, or edge to edge with another control in the
// layout does so at every scale, with the gap between them scaled.
TEST(DisplayScale, NeighboursKeepTheirOrderAndTheirGaps) {
  for (int dpi : kDpis) {
    for (const TNamedRect& a : kLayout) {
      for (const TNamedRect& b : kLayout) {
        const TLayoutRect sa = ScaleRect(a.rect, dpi);
        const TLayoutRect sb = ScaleRect(b.rect, dpi);
        // Each ordered pair is visited, so testing one direction here covers both.
        if (a.rect.right <= b.rect.left) {
          const int gap = b.rect.left - a.rect.right;
          EXPECT_LE(sa.right, sb.left) << a.name << " left of " << b.name << " at " << dpi;
          // Edges that touch must go on touching, and edges that lie apart must not meet, or a
          // seam would open or close at some scales.
          EXPECT_EQ(sa.right == sb.left, gap == 0) << a.name << " / " << b.name << " at " << dpi;
          // Both edges may be off by half a pixel, so the gap may be off by a whole one, which is
          // 96 in these units.
          EXPECT_LE(std::abs((sb.left - sa.right) * 96 - gap * dpi), 96) << a.name << " / " << b.name;
        }
        if (a.rect.bottom <= b.rect.top) {
          const int gap = b.rect.top - a.rect.bottom;
          EXPECT_LE(sa.bottom, sb.top) << a.name << " above " << b.name << " at " << dpi;
          EXPECT_LE(std::abs((sb.top - sa.bottom) * 96 - gap * dpi), 96) << a.name << " / " << b.name;
        }
      }
    }
  }
}

// A page title of 16 pixels at the top of the page, its rule 24 pixels below
// the title's text: the text grows with the scale, so the rule must move
// down with it and not cut through the text.
TEST(DisplayScale, ARuleStaysUnderItsTitle) {
  // The page's offset in the form plus the title's place on the page.
  const int titleTop = 4 + 8;
  const int titleHeight = 16;
  const TLayoutRect rule = RectOfSize(26, 52, 553, 3);
  for (int dpi : kDpis) {
    // The text's lower end comes from two separate scalings, its top and its font height. At 144
    // DPI that is 18 + 24 = 42, and the rule at 78 keeps 36 pixels, 24 * 1.5.
    const int textBottom = ScaleLength(titleTop, dpi) + wizard::ScaleFontHeight(titleHeight, dpi);
    const TLayoutRect scaledRule = ScaleRect(rule, dpi);
    EXPECT_GT(scaledRule.top, textBottom) << dpi;
    EXPECT_LE(std::abs((scaledRule.top - textBottom) * 96 - (rule.top - titleTop - titleHeight) * dpi), 96) << dpi;
  }
}

// 13 at 144 DPI is 19.5 and gives 20; 19 at 168 DPI is 33.25 and gives 33. The last row, 1 at 48
// DPI, is exactly 0.5 and still gives 1.
TEST(DisplayScale, AFontHeightScalesToTheNearestPixelHalvesUp) {
  struct {
    int height, dpi, expected;
  } const cases[] = {{13, 120, 16}, {13, 144, 20}, {13, 192, 26}, {16, 120, 20},
                     {16, 144, 24}, {19, 144, 29}, {19, 168, 33}, {1, 48, 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(wizard::ScaleFontHeight(c.height, c.dpi), c.expected) << c.height << " px at " << c.dpi;
  }
}

// The first argument is the reported DPI, the second the value to fall back on. A plausible report
// wins even when it is lower than the fallback; zero, a negative number and 1 << 20 are passed
// over.
TEST(DisplayScale, OnlyAReportThatCanBeADisplayIsUsed) {
  EXPECT_EQ(wizard::UsableDpi(144, 96), 144);
  EXPECT_EQ(wizard::UsableDpi(96, 120), 96);
  EXPECT_EQ(wizard::UsableDpi(0, 120), 120);
  EXPECT_EQ(wizard::UsableDpi(-1, 96), 96);
  EXPECT_EQ(wizard::UsableDpi(1 << 20, 144), 144);
}

struct TDpiChangeCase {
  const char* name;
  TLayoutRect suggested;
  int newDpi;
  // How far the window reaches beyond its client area on each side: left and top are negative,
  // right and bottom positive.
  TLayoutRect frame;
  TLayoutRect expected;
};

// Just the left and top of the suggestion are used; the size is the scaled client area plus the
// frame. In the first row the width is 942 + 10 = 952, so the right edge is 2972 and not the
// suggested 2982.
TEST(DisplayScale, AChangeOfScaleTakesTheSuggestedPlaceAndTheScaledClientArea) {
  // Adds 3 + 3 = 6 to the width and 26 + 3 = 29 to the height; the frame below adds 10 and 43.
  const TLayoutRect frame96{-3, -26, 3, 3};
  const TLayoutRect frame144{-5, -38, 5, 5};
  const TDpiChangeCase cases[] = {
      {"to a 150 % monitor on the right", TLayoutRect{2020, 100, 2982, 695}, 144, frame144,
       TLayoutRect{2020, 100, 2020 + 942 + 10, 100 + 552 + 43}},
      {"back to 100 %", TLayoutRect{900, 80, 1534, 477}, 96, frame96,
       TLayoutRect{900, 80, 900 + 628 + 6, 80 + 368 + 29}},
      // A suggestion computed without our frame: the client area decides.
      {"a suggestion too small for the client area", TLayoutRect{10, 10, 400, 300}, 192, frame96,
       TLayoutRect{10, 10, 10 + 1256 + 6, 10 + 736 + 29}},
      // Off the work area, or larger than the screen: taken as it is.
      {"partly off the screen", TLayoutRect{-400, -20, 1000, 600}, 144, frame144,
       TLayoutRect{-400, -20, -400 + 942 + 10, -20 + 552 + 43}},
  };
  for (const TDpiChangeCase& c : cases) {
    const TLayoutRect got = wizard::FormRectAfterDpiChange(c.suggested, 628, 368, c.newDpi, c.frame);
    EXPECT_EQ(got, c.expected) << c.name << ": " << got.left << "," << got.top << "," << got.right << ","
                               << got.bottom;
  }
}

}  // namespace
