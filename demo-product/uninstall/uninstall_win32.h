// The uninstaller's system side: files and folders acted on through handles
// opened without following a link at their own name, each judged by the
// path its handle really reached; the product's registry values; the shell
// folders and shortcuts.
#pragma once

#include <windows.h>

#include <shlobj.h>

#include <string>
#include <vector>

#include "platform/windows_support.h"
#include "uninstall_rules.h"

namespace uninstall {

using platform::win32::FromW;
using platform::win32::THandle;
using platform::win32::W;

// What the rules need to know of an opened file or folder.
bool FileFactsOf(HANDLE handle, BY_HANDLE_FILE_INFORMATION& info, TFileFacts& facts);
// Marks what `handle` has open (with DELETE) for deletion when its last
// handle closes; a folder only when it is empty.
bool MarkForDeletion(HANDLE handle);
// The same for a regular file: a read-only one loses that attribute first
// and gets it back if the delete fails.
bool DeleteOpenedFile(HANDLE handle, DWORD attributes);
// Moves what `handle` has open (with DELETE) to the full path `target` on
// the same volume, never over an existing name.
bool RenameThroughHandle(HANDLE handle, const WideString& target);
// The bytes of an open file from its current position (at most 64 MiB).
bool ReadFromHandle(HANDLE file, ByteString& bytes);

// The system's long form of a path; the path itself when it has none.
WideString LongName(const WideString& path);

// The comparison key (NormalPathKey) of the path a handle really reached.
WideString FinalKeyOf(HANDLE handle);
// The same for a folder opened by name, following links (the installation
// folder itself may be reached through one); empty when it cannot be opened.
WideString FinalFolderKey(const WideString& folder);
// Whether `key` (a NormalPathKey) lies strictly below the folder `baseKey`.
bool KeyIsBelow(const WideString& baseKey, const WideString& key);

// The offsets of the machine's time zone (standard and daylight).
ZoneBiases MachineZoneBiases();

// Removes a file the record names, if it still is the one the setup wrote:
// opened without following a link at its name and without letting anyone
// write, rename or delete it meanwhile; a folder, a link, a file whose real
// path lies outside `folderKey` is refused; a time the record does not
// give is "changed". A file with more than one name, or that stands for
// another name, is refused.
Outcome RemoveRecordedFile(const WideString& path, const WideString& folderKey, TTimeCheck recorded,
                           const ZoneBiases& biases);

// The install record, opened once for the whole run.
enum class RecordState {
  kRead,              // read: `bytes` hold it
  kAbsent,            // no record
  kUnreadable,        // it could not be opened or read
  kLinked,            // it has more than one name (a hard link to a file elsewhere)
  kElsewhere,         // a folder, a link, or a file outside the installation folder
  kNoAccessList,      // the system does not tell who may change it
  kWritableByOthers,  // its owner or an entry lets someone other than administrators write it
};
RecordState OpenRecord(const WideString& path, const WideString& folderKey, THandle& record, ByteString& bytes);
// Replaces the record's content through its handle.
bool ReplaceRecord(HANDLE record, const ByteString& bytes);
// Deletes the record through its handle (when the handle closes).
bool DeleteRecord(HANDLE record);

// Removes a folder through its handle when it is empty, is no link, and
// lies strictly below `baseKey`. True when it went.
bool RemoveEmptyFolder(const WideString& path, const WideString& baseKey);
// The same for a folder that must be exactly `key` (the installation folder).
bool RemoveFolderItself(const WideString& path, const WideString& key);

// Removes a shortcut file that lies below `baseKey` and points into the
// installation folder (`folder` as typed, `folderKey` as reached).
Outcome RemoveShortcut(const WideString& linkFile, const WideString& baseKey, const WideString& folder,
                       const WideString& folderKey);

// A known shell folder of the user (FOLDERID_Desktop, FOLDERID_Programs).
WideString KnownFolder(const KNOWNFOLDERID& id);

// Deletes "InstallPath" from the product's keys (any code page, with or
// without an edition label) when it names `folder`; a key that this leaves
// empty goes, and so does each key above it up to the product's own that
// is left empty in turn.
int ForgetInstallPath(const WideString& folder);

// Deletes every Apps & Features entry, under the machine's key (both
// views) and the user's, whose UninstallString starts `self` (this
// UnInstall.exe), whatever the entry's own name or install location.
// Returns how many went.
int RemoveAppsEntries(const WideString& self);

// The language (1..3) the setup recorded for its installation into
// `folder`, the machine's record before the user's; 0 when none.
int InstalledLanguage(const WideString& folder);

// Deletes the version and language the setup recorded for `folder`, the
// machine's and the user's; a key of them left empty goes.
void ForgetInstalledVersion(const WideString& folder);

// Files and folders below `folder` (not entering links), relative, that
// are not in `known` (NormalPathKey of relative paths); folders only when
// empty.
std::vector<WideString> LeftBehind(const WideString& folder, const std::vector<WideString>& known);

}  // namespace uninstall
