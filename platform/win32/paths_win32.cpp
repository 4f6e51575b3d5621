// Paths on Windows: what stands at a name, folders, moves, deletions and
// dates, through the long-path form where a path needs it.
#include <windows.h>

#include "files_win32.h"
#include "platform/attributes.h"
#include "platform/paths.h"
#include "platform/retry.h"

namespace platform {
using win32::DosFromFileTime;
using win32::SetHandleTimes;
using win32::ToWin;

namespace {

// A scanner or indexer that has a file open for a moment makes a move fail
// with a sharing violation: tried again briefly before it counts.
bool MoveRetried(const std::wstring& from, const std::wstring& to, DWORD flags) {
  const RetryPolicy briefly{6, 20, true};
  return briefly.Run([&] { return MoveFileExW(from.c_str(), to.c_str(), flags) != FALSE; },
                     [] {
                       const DWORD error = GetLastError();
                       return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
                     });
}

}  // namespace

bool SetPathMetadata(const WideString& path, int, const FileTimes& times) {
  // A reparse point at the name is opened itself, and left alone.
  HANDLE h = CreateFileW(ToWin(path).c_str(), FILE_WRITE_ATTRIBUTES | FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  const bool plain = GetFileInformationByHandle(h, &info) && !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
  const bool good = plain && SetHandleTimes(h, times);
  CloseHandle(h);
  return good;
}

bool MakeSymbolicLink(const WideString&, const std::string&) { return false; }

uint32_t CreationMask() { return 0; }

bool CreateFolder(const WideString& path) { return CreateDirectoryW(ToWin(path).c_str(), nullptr) != 0; }

bool RemoveEmptyFolder(const WideString& path) { return RemoveDirectoryW(ToWin(path).c_str()) != 0; }

bool DeleteFileAt(const WideString& path) { return DeleteFileW(ToWin(path).c_str()) != 0; }

PathKind GetPathKind(const WideString& path) {
  const DWORD a = GetFileAttributesW(ToWin(path).c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return PathKind::None;
  if (a & FILE_ATTRIBUTE_REPARSE_POINT) return PathKind::Link;
  return (a & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::Folder : PathKind::File;
}

bool IsFileFree(const WideString& path) {
  // Any sharing mode of ours fits a holder that shares everything; one that
  // shares nothing refuses every other open.
  HANDLE h = CreateFileW(ToWin(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    CloseHandle(h);
    return true;
  }
  return GetLastError() != ERROR_SHARING_VIOLATION && GetLastError() != ERROR_LOCK_VIOLATION;
}

bool MoveReplacing(const WideString& from, const WideString& to) {
  const std::wstring target = ToWin(to);
  const DWORD a = GetFileAttributesW(target.c_str());
  if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT)) {
    // A link at the name goes first, whatever it points to: removing a
    // junction or a folder link removes the link, not the folder.
    const BOOL removed = (a & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(target.c_str()) : DeleteFileW(target.c_str());
    if (!removed) return false;
  }
  return MoveRetried(ToWin(from), target, MOVEFILE_REPLACE_EXISTING);
}

bool MoveToNewName(const WideString& from, const WideString& to) {
  return MoveRetried(ToWin(from), ToWin(to), 0);
}

int64_t FileDosDateTime(const WideString& path) {
  // Not a search (a name is never a pattern), and no folder opened for it:
  // under Wine a search opens and reads the whole folder, per file asked.
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(ToWin(path).c_str(), GetFileExInfoStandard, &data)) return -1;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return -1;
  uint32_t dos;
  if (!DosFromFileTime(data.ftLastWriteTime, dos)) return -1;
  return static_cast<int64_t>(dos);
}

}  // namespace platform
