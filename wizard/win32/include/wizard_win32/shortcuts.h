// Shortcut files in the per-user shell folders.
#pragma once

#include "wide.h"
#include "wizard/shortcut_rules.h"

namespace wizard_win32 {

// Writes a shell link to `target` into the base folder of `kind` (a
// ShellFolderKind), below one level of `subFolder` when that is not empty,
// named after `linkName` (or the target's file name). `folder` receives the
// folder the link went, or was to go, to, with a trailing backslash; it stays
// empty when the kind has no folder. True only when the link file was saved.
// Needs COM initialised single-threaded on the calling thread; throws
// platform::EOSError when the shell's link object cannot be made.
// Where CreateShortcut puts that link; false when the kind has no folder.
bool PlaceShortcut(const WideString& target, const WideString& linkName, int kind, const WideString& subFolder,
                   wizard::LinkPlacement& placement);
bool CreateShortcut(const WideString& target, const WideString& linkName, int kind, const WideString& subFolder,
                    WideString& folder);

}  // namespace wizard_win32
