// Attributes on Windows: the system keeps the same bits, handed over as
// they are.
#include <windows.h>

#include "files_win32.h"
#include "platform/attributes.h"

namespace platform {
using win32::ToWin;

uint32_t GetAttributes(const WideString& path) {
  DWORD a = GetFileAttributesW(ToWin(path).c_str());
  return a == INVALID_FILE_ATTRIBUTES ? kInvalidAttributes : static_cast<uint32_t>(a);
}

bool SetAttributes(const WideString& path, uint32_t attributes) {
  return SetFileAttributesW(ToWin(path).c_str(), attributes) != 0;
}

}  // namespace platform
