// Questions about the machine and small actions on it: the Windows and
// Program Files folders, the 64-bit emulation layer, folder trees, starting
// a program, and the per-user registry values the wizard keeps.
#pragma once

#include <windows.h>

#include <optional>

#include "wide.h"

namespace wizard_win32 {

// The Windows folder with a trailing backslash; empty when the system gives
// none.
WideString GetWindowsFolder();

// The Program Files folder on the Windows drive, "(x86)" for a 32-bit
// program on 64-bit Windows; ends in a backslash.
WideString GetProgramFilesFolder();

// True for a 32-bit process on x64 or Itanium Windows.
bool IsWow64();

// Creates `path` with its missing parents; true when the folder exists
// afterwards.
bool CreateFolderTree(const WideString& path);

// Starts `commandLine` without waiting, its working folder the program's
// own. With `processInfo` the caller gets (and must close) the handles.
bool RunCommandLine(const WideString& commandLine, PROCESS_INFORMATION* processInfo = nullptr);

// Every early end of the program (exit code 0, at once). A file the
// extraction is still writing under its temporary name is removed first,
// so that an older file of that name stays and nothing half-written is
// left in the installation folder.
[[noreturn]] void EndProgram();

// A file (not a folder) exists at `path`.
bool IsExistingFile(const WideString& path);
// A folder exists at `path`.
bool IsExistingFolder(const WideString& path);

// The program's own path.
WideString ProgramPath();

// One string value of an INI file, at most 255 characters; empty when the
// file, the section or the key is missing.
WideString ReadIniString(const WideString& file, const WideString& section, const WideString& key);

// A per-user registry key below HKEY_CURRENT_USER, opened for reading and
// writing and created when absent. Closed when destroyed.
class TUserKey {
 public:
  // Open() tells whether the key could be opened or created.
  explicit TUserKey(const WideString& path);
  ~TUserKey();
  TUserKey(const TUserKey&) = delete;
  TUserKey& operator=(const TUserKey&) = delete;

  bool Open() const { return key_ != nullptr; }
  // A string value (REG_SZ or REG_EXPAND_SZ, unexpanded); nullopt when the
  // key is not open, the value is missing or holds something else.
  std::optional<WideString> ReadString(const WideString& name) const;
  bool WriteString(const WideString& name, const WideString& value);

 private:
  HKEY key_ = nullptr;
};

}  // namespace wizard_win32
