// UTF-16 strings of the portable code handed to and taken from the wide
// Win32 calls (the platform layer's W and FromW), and a window's text.
#pragma once

#include <windows.h>

#include "platform/platform.h"
#include "platform/windows_support.h"

namespace wizard_win32 {

using platform::WideString;
using platform::win32::FromW;
using platform::win32::W;

// The whole text of a window (controls included, through WM_GETTEXT).
WideString WindowText(HWND window);

}  // namespace wizard_win32
