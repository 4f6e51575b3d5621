// Handles of the Win32 layer: one opened elsewhere (relative to a held
// folder) as the File that files opened by name are, and a new name given
// through a handle.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "platform/platform.h"

namespace platform::win32 {

// Takes the handle over (closed with the File).
std::unique_ptr<File> FileOfHandle(HANDLE h);

constexpr ULONG kFileRenameInformation = 10;
constexpr ULONG kFileLinkInformation = 11;
// The file of `h` moved to (kFileRenameInformation) or linked as
// (kFileLinkInformation) `name`: relative to the folder handle `folder`, or
// with `folder` null a full path in the system's form ("\??\C:\...").
// What stands there is replaced when `replace`, else the call fails.
bool SetNewName(HANDLE h, ULONG infoClass, HANDLE folder, const std::wstring& name, bool replace);

}  // namespace platform::win32
