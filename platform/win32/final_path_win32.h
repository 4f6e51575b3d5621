// The path a handle really reached, as the system reports it: what the
// Win32 side compares to tell a name from a link the system followed.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace platform::win32 {

// The handle's final path ("\\?\C:\..."); empty when the system cannot say.
inline std::wstring FinalPath(HANDLE h) {
  std::vector<wchar_t> buffer(1024);
  for (;;) {
    const DWORD n = GetFinalPathNameByHandleW(h, buffer.data(), static_cast<DWORD>(buffer.size()), 0);
    if (n == 0) return std::wstring();
    if (n < buffer.size()) return std::wstring(buffer.data(), n);
    buffer.resize(n + 1);
  }
}

}  // namespace platform::win32
