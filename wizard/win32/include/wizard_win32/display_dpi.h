// The display scale a window is shown at. The functions that tell it per
// monitor came with later versions of Windows 10; where they are missing the
// program is aware of the system's scale only (its manifest says so), and
// the system's answers are the right ones.
#pragma once

#include <windows.h>

#include "wizard/display_scale.h"

namespace wizard_win32 {

// The pixels per inch of the monitor `window` is on, as the window sees it.
int DpiOfWindow(HWND window);

// The frame the system draws around a client area of a window with these
// styles at `dpi`: left and top as negative offsets, right and bottom
// positive.
wizard::TLayoutRect FrameAtDpi(DWORD style, DWORD exStyle, int dpi);

}  // namespace wizard_win32
