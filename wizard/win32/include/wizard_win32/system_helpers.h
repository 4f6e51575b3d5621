// Questions about the machine and small actions on it: the Windows and
// Program Files folders, the 64-bit emulation layer, folder trees, starting
// a program, and the per-user registry values the wizard keeps.
#pragma once

#include <windows.h>

#include <optional>
#include <vector>

#include "wide.h"

namespace wizard_win32 {

// The Windows folder with a trailing backslash; empty when the system gives
// none.
WideString GetWindowsFolder();

// The Program Files folder on the Windows drive, "(x86)" for a 32-bit
// program on 64-bit Windows; ends in a backslash.
WideString GetProgramFilesFolder();

// Every Program Files folder of the system as it reports them (the native
// one, the 32-bit one, the one of this program's bitness), each ending in a
// backslash: the places where only administrators may write.
std::vector<WideString> ProgramFilesFolders();

// True for a 32-bit process on x64 or Itanium Windows.
bool IsWow64();

// Creates `path` with its missing parents; true when the folder exists
// afterwards.
bool CreateFolderTree(const WideString& path);

// Creates the installation folder `folder` (ending in a backslash) with
// its missing parents, as CreateFolderTree; `made` gets the folders this
// made, outermost first. An elevated run gives a folder it makes outside
// the Program Files folders the access Program Files has (administrators
// and SYSTEM may change it, users may read and run), instead of what its
// parent would hand down: on a drive's root ordinary users may change new
// folders, and the programs in them would later run elevated.
bool CreateInstallationFolder(const WideString& folder, std::vector<WideString>& made);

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

// A per-user registry key below HKEY_CURRENT_USER. Opened to read, it is
// only opened, never made: a run that writes nothing leaves no key behind.
// Opened to write, it is created when absent. Closed when destroyed.
class TUserKey {
 public:
  enum class TAccess { kRead, kWrite };
  // Open() tells whether the key could be opened (or created).
  TUserKey(const WideString& path, TAccess access);
  ~TUserKey();
  TUserKey(const TUserKey&) = delete;
  TUserKey& operator=(const TUserKey&) = delete;

  bool Open() const { return key_ != nullptr; }
  // A string value (REG_SZ or REG_EXPAND_SZ, unexpanded); nullopt when the
  // key is not open, the value is missing or holds something else.
  std::optional<WideString> ReadString(const WideString& name) const;
  // Only through a key opened to write.
  bool WriteString(const WideString& name, const WideString& value);

 private:
  HKEY key_ = nullptr;
};

}  // namespace wizard_win32
