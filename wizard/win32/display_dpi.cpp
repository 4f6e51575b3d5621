// The display scale of a window, from the per-monitor functions where
// Windows has them, else from the system's.
#include "wizard_win32/display_dpi.h"

namespace wizard_win32 {

namespace {

using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
using AdjustWindowRectExForDpiFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);

// user32 is loaded in every program with a window; only the lookup can fail.
template <typename Fn>
Fn User32Function(const char* name) {
  const HMODULE user32 = GetModuleHandleW(L"user32.dll");
  return user32 == nullptr ? nullptr : reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(user32, name)));
}

int SystemDpi(HWND window) {
  // A null window gives the DC of the whole screen, so this path also works without a window.
  const HDC dc = GetDC(window);
  if (dc == nullptr) return wizard::kLayoutDpi;
  const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(window, dc);
  return wizard::UsableDpi(dpi, wizard::kLayoutDpi);
}

}  // namespace

int DpiOfWindow(HWND window) {
  static const auto getDpiForWindow = User32Function<GetDpiForWindowFn>("GetDpiForWindow");
  if (getDpiForWindow != nullptr && window != nullptr) {
    const int dpi = static_cast<int>(getDpiForWindow(window));
    if (wizard::UsableDpi(dpi, 0) != 0) return dpi;
  }
  return SystemDpi(window);
}

wizard::TLayoutRect FrameAtDpi(DWORD style, DWORD exStyle, int dpi) {
  static const auto adjustForDpi = User32Function<AdjustWindowRectExForDpiFn>("AdjustWindowRectExForDpi");
  RECT frame = {0, 0, 0, 0};
  if (adjustForDpi == nullptr || !adjustForDpi(&frame, style, FALSE, exStyle, static_cast<UINT>(dpi))) {
    // Starts from zero again, in case the failed call changed the rectangle.
    frame = RECT{0, 0, 0, 0};
    AdjustWindowRectEx(&frame, style, FALSE, exStyle);
  }
  return wizard::TLayoutRect{frame.left, frame.top, frame.right, frame.bottom};
}

}  // namespace wizard_win32
