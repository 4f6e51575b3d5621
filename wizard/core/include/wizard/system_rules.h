// The string rules of the system helpers: finding the Program Files folder,
// reading the 64-bit question, creating a folder with its parents, and
// taking a command line apart. The window side supplies the system calls.
#pragma once

#include <cstdint>
#include <functional>

#include "wizard/text_rules.h"

namespace wizard {

// The 1-based position of the first `sub` in `s` at or after position
// `from`, comparing 16-bit units exactly; 0 when there is none or `sub` is
// empty. A `from` below 1 counts as 1.
int WidePos(const WideString& sub, const WideString& s, int from);

// The system's Windows folder text made to end in a backslash (empty stays
// empty).
WideString WindowsFolderFrom(const WideString& systemText);

// The drive root of the Windows folder + "Program Files\" or, for a 32-bit
// program on 64-bit Windows, "Program Files (x86)\".
WideString ProgramFilesFolderFor(const WideString& windowsFolder, bool wow64);

// Whether a native processor architecture (GetNativeSystemInfo) is one
// where a 32-bit program runs in the emulation layer with its own Program
// Files folder: x64 (9) and Itanium (6). ARM64 does not count.
bool IsWow64Architecture(uint16_t nativeArchitecture);

// The parent that CreateFolderTree falls back to: `path` up to and including
// the last "\" or "/" found scanning from the second-to-last character down
// to the fourth (the drive root is never taken). Empty when there is none.
WideString FolderTreeParent(const WideString& path);

// The system calls CreateFolderTree needs.
struct FolderOps {
  std::function<bool(const WideString&)> isFolder;
  std::function<bool(const WideString&)> createFolder;  // one level
};

// Creates `path` and any missing parents, topmost first. True when `path`
// exists as a folder afterwards; an existing folder is not touched.
bool CreateFolderTree(const WideString& path, const FolderOps& ops);

// A command line taken apart the way RunCommandLine starts it.
struct CommandLineParts {
  WideString program;        // the quoted part, or the text up to the first blank
  WideString workingFolder;  // the program's folder; empty: inherit the current one
};
CommandLineParts SplitCommandLine(const WideString& commandLine);

}  // namespace wizard
