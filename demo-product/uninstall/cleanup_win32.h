// The last step of an uninstallation: UnInstall.exe and its folder cannot
// go while the program runs, so a copy of it, started just before it ends,
// removes them once it has ended.
//
// The copy is given only handles, never a path: the uninstaller's process,
// UnInstall.exe and its folder (opened and checked by the uninstaller), the
// copy's own file and its private folder. It acts only when each of them is
// what it should be, and then only marks UnInstall.exe and its folder for
// deletion, through those handles.
#pragma once

#include "uninstall_rules.h"

namespace uninstall {

// Starts the copy. The copy is made in a new folder of random name below
// the temporary folder that only administrators and SYSTEM may enter,
// written, held open from then on so that nobody can change it, and
// compared byte for byte through that handle before it is started. False
// when any step fails: then nothing was started, and the copy and its
// folder are gone.
bool StartCleanup(const WideString& self, const WideString& folder, const WideString& folderKey);

// The copy's work (/CLEANUP=...). Returns the exit code: 0 when it acted,
// 1 when it refused (a handle that is not what it should be, a copy not
// running from its own private name); it says nothing either way.
int RunCleanup(const TCleanupHandles& handles);

}  // namespace uninstall
