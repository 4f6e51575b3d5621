// What the open files, the held folders and the path operations of the
// Win32 layer share: the File of a handle, a new name given through a
// handle, the form a path is handed to the system in, and the times they
// set and read.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "../common/dostime.h"
#include "platform/files.h"
#include "platform/text.h"

namespace platform {
namespace win32 {

// A handle opened elsewhere in the Win32 layer (relative to a held folder)
// as the File that files opened by name are; taken over and closed with it.
std::unique_ptr<File> FileOfHandle(HANDLE h);

constexpr ULONG kFileRenameInformation = 10;
constexpr ULONG kFileLinkInformation = 11;
// The file of `h` moved to (kFileRenameInformation) or linked as
// (kFileLinkInformation) `name`: relative to the folder handle `folder`, or
// with `folder` null a full path in the system's form ("\??\C:\...").
// What stands there is replaced when `replace`, else the call fails.
bool SetNewName(HANDLE h, ULONG infoClass, HANDLE folder, const std::wstring& name, bool replace);

// Paths near MAX_PATH and beyond go through the \\?\ form, which has no
// such limit; it takes the path as it is, so only a full path without
// "." or ".." parts and with backslashes alone is given it.
inline std::wstring ToWin(const WideString& w) {
  std::wstring path(w.begin(), w.end());
  constexpr size_t kNearLimit = 240;
  if (path.size() < kNearLimit || path.compare(0, 4, L"\\\\?\\") == 0 || path.find(L'/') != std::wstring::npos ||
      path.find(L"\\.\\") != std::wstring::npos || path.find(L"\\..\\") != std::wstring::npos)
    return path;
  if (path.size() > 2 && path[1] == L':' && path[2] == L'\\') return L"\\\\?\\" + path;
  if (path.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + path.substr(2);
  return path;
}

inline bool DosFromFileTime(const FILETIME& utc, uint32_t& dos) {
  FILETIME local;
  SYSTEMTIME st;
  if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &st)) return false;
  return ::platform::detail::PackDos({st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond}, dos);
}

inline FILETIME FileTimeFrom(int64_t units) {
  // From 1601, in the same 100-ns units.
  const uint64_t since1601 = static_cast<uint64_t>(units + 116444736000000000LL);
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(since1601);
  ft.dwHighDateTime = static_cast<DWORD>(since1601 >> 32);
  return ft;
}

inline bool SetHandleTimes(HANDLE h, const FileTimes& times) {
  if (!times.hasModified && !times.hasAccessed) return true;
  const FILETIME modified = FileTimeFrom(times.modified), accessed = FileTimeFrom(times.accessed);
  return SetFileTime(h, nullptr, times.hasAccessed ? &accessed : nullptr, times.hasModified ? &modified : nullptr) != 0;
}

}  // namespace win32
}  // namespace platform
