// The arithmetic that carries the form's 96 pixels-per-inch layout to the
// display's scale.
#include "wizard/display_scale.h"

#include <cstdint>

namespace wizard {

namespace {

// Far beyond any screen sold, and still small enough that a doubled 16-bit
// layout length cannot overflow.
constexpr int kLargestDpi = 4 * 480;

}  // namespace

int UsableDpi(int reported, int fallback) {
  return reported > 0 && reported <= kLargestDpi ? reported : fallback;
}

int ScaleLength(int length, int dpi) {
  // The product is 64-bit so it cannot overflow. Division truncates toward zero, so negatives are
  // mirrored: 2 at 120 dpi is 2.5 and gives 3, and -2 gives -3.
  const int64_t product = static_cast<int64_t>(length) * dpi;
  const int64_t half = kLayoutDpi / 2;
  return static_cast<int>(product >= 0 ? (product + half) / kLayoutDpi : -((-product + half) / kLayoutDpi));
}

TLayoutRect RectOfSize(int left, int top, int width, int height) {
  return TLayoutRect{left, top, left + width, top + height};
}

TLayoutRect ScaleRect(const TLayoutRect& rect, int dpi) {
  return TLayoutRect{ScaleLength(rect.left, dpi), ScaleLength(rect.top, dpi), ScaleLength(rect.right, dpi),
                     ScaleLength(rect.bottom, dpi)};
}

int ScaleFontHeight(int height, int dpi) {
  const int scaled = ScaleLength(height, dpi);
  return scaled < 1 ? 1 : scaled;
}

TLayoutRect FormRectAfterDpiChange(const TLayoutRect& suggested, int clientWidth, int clientHeight, int newDpi,
                                   const TLayoutRect& frame) {
  // The frame's left is negative, so subtracting it widens: 600 at 144 dpi with -8 and 8 gives
  // 916.
  const int width = ScaleLength(clientWidth, newDpi) - frame.left + frame.right;
  const int height = ScaleLength(clientHeight, newDpi) - frame.top + frame.bottom;
  return RectOfSize(suggested.left, suggested.top, width, height);
}

}  // namespace wizard
