// The form is laid out in pixels of a 96 pixels-per-inch display; these are
// the rules that carry that layout to the display it is shown on.
#pragma once

namespace wizard {

constexpr int kLayoutDpi = 96;

// A display's pixels per inch as the system reports it, or `fallback` when
// the report cannot be a real display (zero, or beyond any screen made).
int UsableDpi(int reported, int fallback);

// A length of the layout at `dpi`, to the nearest pixel (halves away from
// zero).
int ScaleLength(int length, int dpi);

// An edge-aligned rectangle: left, top, right and bottom.
struct TLayoutRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool operator==(const TLayoutRect& other) const {
    return left == other.left && top == other.top && right == other.right && bottom == other.bottom;
  }
};

TLayoutRect RectOfSize(int left, int top, int width, int height);

// A rectangle of the layout at `dpi`. Each edge is scaled on its own, not
// the origin and the size: edges that meet in the layout still meet, one
// that lies below another stays below it, and controls of equal width whose
// distance is a whole number of layout pixels keep equal widths.
TLayoutRect ScaleRect(const TLayoutRect& rect, int dpi);

// A font's character height of the layout at `dpi`; never below one pixel.
int ScaleFontHeight(int height, int dpi);

// Where the form goes when the display under it changes its scale: at the
// top left the system suggests, with the client area of the layout at the
// new scale plus the frame the system adds around it at that scale (`frame`:
// its left and top as negative offsets from the client area, right and
// bottom as positive ones beyond it). The rectangle is taken as it is, even
// where it leaves the work area: the form is never made smaller than its
// layout.
TLayoutRect FormRectAfterDpiChange(const TLayoutRect& suggested, int clientWidth, int clientHeight, int newDpi,
                                   const TLayoutRect& frame);

}  // namespace wizard
