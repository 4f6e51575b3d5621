// Folders that only the running user can enter, and the settings a file
// takes from the folder it is moved into. A file made in one folder and
// moved to another keeps what it inherited where it was made (its group, on
// Windows its inherited access entries); these put right what a move left
// wrong.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/platform.h"

namespace platform {

// Makes one folder that no other user may list or enter: mode 0700 on
// POSIX; on Windows a protected access list for the owner, the system and
// administrators only, nothing inherited. False when it cannot be made
// (the name taken included).
bool CreatePrivateFolder(const WideString& path);

// Gives a file that was moved into `folder` what a file made there would
// have taken from it: on POSIX the folder's group when the folder passes
// its group on (setgid); on Windows the folder's inheritable access
// entries, in place of those inherited where the file was made. False when
// the system refused (the file then keeps what it had).
bool TakeFolderInheritance(const WideString& file, const WideString& folder);

// A run's hold on its private folder, the mark that the run is alive: on
// POSIX an exclusive advisory lock on the open folder, on Windows an open
// handle that lets nobody else delete or rename the folder. A run that
// ended, killed or not, holds nothing.
class FolderHold {
 public:
  virtual ~FolderHold() = default;
};
// Null when the folder cannot be opened or another process holds it.
std::unique_ptr<FolderHold> HoldFolder(const WideString& path);

// Removes, directly in `folder`, the folders whose leaf `isOurs` accepts and
// that no live process holds (HoldFolder), with the files inside them whose
// leaf `isOurs` accepts too; nothing else is touched, and no link is
// followed. A delete that fails is tried again a few times; the paths that
// stay all the same are added to `stayed`.
void RemoveUnheldFolders(const WideString& folder, const std::function<bool(const WideString& leaf)>& isOurs,
                         std::vector<WideString>& stayed);

// A run's hold on one of its temporary files, open, the mark that the run
// is alive: on POSIX a shared advisory lock on the file's open description
// through a descriptor of its own, which lasts across the file's close and
// rename, until the hold goes. Null on Windows.
std::unique_ptr<FolderHold> HoldOpenFile(const File& file);
// Removes, directly in `folder`, the regular files whose leaf `isOurs`
// accepts and that no live process holds (HoldOpenFile); no link is followed.
// The paths that would not go are added to `stayed`. Nothing on Windows.
void RemoveUnheldFiles(const WideString& folder, const std::function<bool(const WideString& leaf)>& isOurs,
                       std::vector<WideString>& stayed);

}  // namespace platform
