// A handle opened elsewhere in the Win32 layer (relative to a held folder)
// as the File that files opened by name are.
#pragma once

#include <windows.h>

#include <memory>

#include "platform/platform.h"

namespace platform::win32 {

// Takes the handle over (closed with the File).
std::unique_ptr<File> FileOfHandle(HANDLE h);

}  // namespace platform::win32
