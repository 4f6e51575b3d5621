// The string rules of the system helpers: finding the Program Files folder,
// reading the 64-bit question, creating a folder with its parents, and
// taking a command line apart. The window side supplies the system calls.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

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

// Whether `path` is a folder strictly below one of `programFilesFolders`
// (the system's Program Files folders, where only administrators may
// write), judged on its spelling alone: "X:\" followed by the Program
// Files folder and at least one more name, letter case ignored, "/" read
// as "\". Refused: any other form ("\\?\", UNC, a relative path), "." and
// ".." segments, empty segments, a colon after the drive's (a stream),
// wildcards and control characters, segments ending in a dot or a blank
// (the system opens those under another name).
bool IsBelowProgramFiles(const WideString& path, const std::vector<WideString>& programFilesFolders);

// Where an unattended run without /D= installs: the saved folder only when
// it lies below the Program Files folders (an ordinary user can change the
// saved value, and a folder of their choosing would become a program that
// an administrator later runs), else the proposed default.
struct TUnattendedFolder {
  WideString folder;
  bool savedTaken = false;    // the saved folder is the one
  bool savedRefused = false;  // there was a saved folder, and it was not taken
};
TUnattendedFolder UnattendedFolder(const std::optional<WideString>& saved, const WideString& defaultFolder,
                                   const std::vector<WideString>& programFilesFolders);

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
