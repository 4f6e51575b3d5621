// The uninstaller's system side: files and folders acted on through handles
// opened without following a link at their own name, each judged by the
// path its handle really reached; the product's registry values; the shell
// folders and shortcuts.
#pragma once

#include <windows.h>

#include <shlobj.h>

#include <string>
#include <vector>

#include "uninstall_rules.h"

namespace uninstall {

const wchar_t* W(const WideString& s);
WideString FromW(const wchar_t* s);

// A handle closed when it goes.
class THandle {
 public:
  THandle() = default;
  explicit THandle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  ~THandle() { Reset(); }
  THandle(const THandle&) = delete;
  THandle& operator=(const THandle&) = delete;
  THandle(THandle&& other) noexcept : h_(other.h_) { other.h_ = nullptr; }
  HANDLE Get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }
  void Reset() {
    if (h_ != nullptr) CloseHandle(h_);
    h_ = nullptr;
  }

 private:
  HANDLE h_ = nullptr;
};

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
// give is "changed". `recorded` < -1 skips the time check.
Outcome RemoveRecordedFile(const WideString& path, const WideString& folderKey, long long recorded,
                           const ZoneBiases& biases);

// Removes `path` only when its bytes are `expected` (the uninstaller's
// copy removing the uninstaller it was copied from), with the same checks
// as a recorded file but no time.
Outcome RemoveFileWithContent(const WideString& path, const WideString& folderKey, const ByteString& expected);

// The bytes of a file (at most 64 MiB); false when it cannot be read.
bool ReadWholeFile(const WideString& path, ByteString& bytes);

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
// without an edition label) when it names `folder`.
int ForgetInstallPath(const WideString& folder);

// Deletes every Apps & Features entry, under the machine's key (both
// views) and the user's, whose install location is `folder`, whatever the
// entry's own name. Returns how many went.
int RemoveAppsEntries(const WideString& folder);

// Files and folders below `folder` (not entering links), relative, that
// are not in `known` (NormalPathKey of relative paths); folders only when
// empty.
std::vector<WideString> LeftBehind(const WideString& folder, const std::vector<WideString>& known);

}  // namespace uninstall
