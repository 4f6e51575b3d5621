// What the setup and the uninstaller share to trust their journals and to
// run one at a time: the part of the registry only they may write (the
// machine's when elevated, else the user's own), the last finished run of
// each installation folder kept there, and one machine-wide mutex.
#pragma once

#include "wide.h"
#include "wizard/install_journal.h"
#include "wizard/registry_paths.h"

namespace wizard_win32 {

// The process runs with an elevated token (administrator rights).
bool IsElevatedProcess();
// HKEY_LOCAL_MACHINE when elevated, else HKEY_CURRENT_USER: the only part
// of the registry whose values of ours are trusted.
HKEY TrustedRoot();
const char16_t* TrustedRootName();  // "HKLM" or "HKCU"

// The last run that finished in the folder of an identity, written when it
// finished; a journal of a run that started before it is never replayed.
void WriteFinishedRun(const WideString& folderIdentity, const wizard::TRunMark& run);
bool ReadFinishedRun(const WideString& folderIdentity, wizard::TRunMark& run);
// What recovery trusts here: elevated, only journals only administrators
// may have written; and the finished runs above.
wizard::TRecoveryTrust RecoveryTrust();

// The user's shell folder of a kind (wizard::ShellFolderKind) as the
// setup's shortcuts take it; empty when there is none.
WideString ShellFolderOf(int kind);

// Apps & Features: the key of the entries (wizard::kUninstallListKey), the
// values an entry of ours has, and the part of the registry it goes to (the
// machine's when the setup may write there, else the user's).
using wizard::kUninstallListKey;
extern const char16_t* const kUninstallValueNames[10];
HKEY UninstallRoot();

// Deletes the key a handle has open (with DELETE), whatever its name now:
// a key renamed or replaced meanwhile is not the one deleted.
bool DeleteOpenedKey(HKEY key);
// Deletes `path` below `root` when it holds no value and no key, through
// the handle it was found empty by. True when it went.
bool RemoveKeyIfEmpty(HKEY root, const WideString& path);

// A registry value as it stands ("HKLM\..." or "HKCU\..." in `where`).
wizard::TOutsideWas RegistryValueWas(const WideString& where, const WideString& name);
bool RegistryKeyExists(const WideString& where);

// Puts back one shortcut or registry step of a run in `folder`, only where
// the product puts its own: shortcut files (.lnk) directly in the user's
// Desktop folder or in one sub-folder of the Programs folder (reached
// without following a link), that sub-folder itself, InstallPath below the
// product's key, the values of one Apps & Features entry. Anything else a
// journal names is left alone and named.
bool UndoOutsideStep(const WideString& folder, const wizard::TJournalStep& step,
                     const std::function<void(const platform::ByteString& line)>& say);

// One installation or removal at a time on the machine. Taken by whoever
// changes anything; one that a killed run left (WAIT_ABANDONED) is taken
// like a free one.
class TInstallationMutex {
 public:
  TInstallationMutex() = default;
  ~TInstallationMutex();
  TInstallationMutex(const TInstallationMutex&) = delete;
  TInstallationMutex& operator=(const TInstallationMutex&) = delete;
  // False when another run holds it (or it cannot be had at all).
  bool Take();
  void Release();
  bool Held() const { return held_; }

 private:
  HANDLE handle_ = nullptr;
  bool held_ = false;
};

}  // namespace wizard_win32
