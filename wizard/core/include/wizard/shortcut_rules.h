// Naming and placing shortcut files: which per-user shell folder a kind
// means, what the link is called, and where its file goes.
#pragma once

#include "wizard/registry_paths.h"
#include "wizard/text_rules.h"

namespace wizard {

// The base folders a shortcut can go to; any other number means none.
enum ShellFolderKind : int {
  skDesktop = 0,
  skStartMenu = 1,
  skPrograms = 2,
  skStartup = 3,
  skQuickLaunch = 4,
};

// The value of kShellFoldersKey that names the kind's folder; nullptr for a
// number outside the kinds.
const char16_t* ShellFolderValueName(int kind);

// The kind's base folder from the value read (empty when it was missing).
// Quick Launch lives below the roaming application data folder. A missing
// value gives no folder; a trailing backslash of the value is kept as read.
WideString BaseFolderFromValue(int kind, const WideString& value);

// The link's name: "我的电脑" for an empty target, else `linkName`, else the
// target's file name. It is also the link's description.
WideString ShortcutName(const WideString& target, const WideString& linkName);

// The link file's name: `name` with its extension (from the last dot after
// the last backslash or colon) replaced by ".lnk".
WideString LinkFileName(const WideString& name);

// Where a link goes below base folder `base`.
struct LinkPlacement {
  WideString subFolder;  // base + "\" + sub-folder to create, empty for none
  WideString linkPath;   // the link file
  WideString folder;     // the folder reported to the caller, ending in "\"
};
LinkPlacement PlaceLink(const WideString& base, const WideString& subFolder, const WideString& linkFileName);

}  // namespace wizard
