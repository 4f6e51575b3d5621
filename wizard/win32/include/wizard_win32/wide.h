// UTF-16 strings of the portable code handed to and taken from the wide
// Win32 calls; on Windows wchar_t is the same 16-bit unit.
#pragma once

#include <windows.h>

#include <string>

#include "platform/platform.h"

namespace wizard_win32 {

using platform::WideString;

inline const wchar_t* W(const WideString& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }

inline WideString FromW(const wchar_t* s) {
  return s == nullptr ? WideString() : WideString(reinterpret_cast<const char16_t*>(s));
}

inline WideString FromW(const wchar_t* s, size_t length) {
  return WideString(reinterpret_cast<const char16_t*>(s), length);
}

// The whole text of a window (controls included, through WM_GETTEXT).
WideString WindowText(HWND window);

}  // namespace wizard_win32
