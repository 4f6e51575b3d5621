// What the setup and the uninstaller share on Windows to trust their journals
// and to run one at a time: the trusted registry part, the machine-wide mutex.
#include "wizard_win32/installation_guard.h"

#include "platform/guarded_folder.h"
#include "wizard/identity.h"
#include "wizard/product_version.h"
#include "wizard/registry_paths.h"
#include "wizard/shortcut_rules.h"

namespace wizard_win32 {

namespace {

// In the global namespace: one for every session on the machine.
const wchar_t kMutexName[] = L"Global\\Tolvane OCR installation";

}  // namespace

// Reads the elevation flag from the process's own token. A token that cannot be opened or queried
// counts as not elevated, so TrustedRoot then falls back to the per-user hive.
bool IsElevatedProcess() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  TOKEN_ELEVATION elevation = {};
  DWORD size = 0;
  const BOOL read = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size);
  CloseHandle(token);
  return read && elevation.TokenIsElevated != 0;
}

// Settled at the first call and kept for the life of the process, so that marks are written to and
// read from the same hive throughout a run.
HKEY TrustedRoot() {
  static const bool elevated = IsElevatedProcess();
  return elevated ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

// The four letters are the same heads SplitWhere accepts, so a place written with this name can be
// split back into its root.
const char16_t* TrustedRootName() { return TrustedRoot() == HKEY_LOCAL_MACHINE ? u"HKLM" : u"HKCU"; }

// Keeps one mark per folder: the value is named after the folder's identity, so a later run in
// that folder overwrites the earlier mark. A failure is not reported; when the key cannot be
// opened or made, the earlier mark stays as it was.
void WriteFinishedRun(const WideString& folderIdentity, const wizard::TRunMark& run) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(TrustedRoot(), W(wizard::kFinishedRunsKey), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return;
  WideString text;
  platform::Utf8ToWide(wizard::RunMarkText(run), text);
  // The size is in bytes and includes the terminating zero: a text of 10 characters is stored as
  // 22 bytes.
  RegSetValueExW(key, W(folderIdentity), 0, REG_SZ, reinterpret_cast<const BYTE*>(W(text)),
                 static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
}

// False when the key or value is missing, is not REG_SZ, is too long for the buffer or does not
// parse. In all but the last case `run` is left untouched.
bool ReadFinishedRun(const WideString& folderIdentity, wizard::TRunMark& run) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(TrustedRoot(), W(wizard::kFinishedRunsKey), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return false;
  wchar_t data[128] = {};
  // One character is held back for the terminator set below: of the 256 bytes 254 are offered, so
  // the longest value ends at index 127, the last element.
  DWORD bytes = sizeof data - sizeof(wchar_t);
  DWORD type = 0;
  const bool read = RegQueryValueExW(key, W(folderIdentity), nullptr, &type, reinterpret_cast<BYTE*>(data), &bytes) ==
                        ERROR_SUCCESS &&
                    type == REG_SZ;
  RegCloseKey(key);
  if (!read) return false;
  // The registry does not promise that stored text ends in a zero, so the end is set from the byte
  // count returned.
  data[bytes / sizeof(wchar_t)] = 0;
  return wizard::ParseRunMark(platform::WideToUtf8(FromW(data)), run);
}

// Hands recovery the rule and the two callbacks it needs. `administratorsOnly` follows the same
// root that ReadFinishedRun looks in, so the flag and the marks describe one hive.
wizard::TRecoveryTrust RecoveryTrust() {
  wizard::TRecoveryTrust trust;
  trust.administratorsOnly = TrustedRoot() == HKEY_LOCAL_MACHINE;
  trust.lastFinished = ReadFinishedRun;
  trust.outside = UndoOutsideStep;
  return trust;
}

// An unknown kind or a missing shell-folders key gives an empty text at once. A value that is
// missing or of another type still goes through BaseFolderFromValue, as an empty text, so that
// function decides the result.
WideString ShellFolderOf(int kind) {
  const char16_t* valueName = wizard::ShellFolderValueName(kind);
  if (valueName == nullptr) return WideString();
  wchar_t buffer[MAX_PATH * 2] = {};
  // The buffer starts zeroed and its last character is never offered to the registry, so FromW
  // finds a terminator even when the stored text has none.
  DWORD bytes = sizeof buffer - sizeof(wchar_t);
  DWORD type = 0;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, W(wizard::kShellFoldersKey), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return WideString();
  const bool read = RegQueryValueExW(key, W(valueName), nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes) ==
                        ERROR_SUCCESS &&
                    (type == REG_SZ || type == REG_EXPAND_SZ);
  RegCloseKey(key);
  return wizard::BaseFolderFromValue(kind, read ? FromW(buffer) : WideString());
}

// Serves both as the list of value names IsProductValue accepts in an entry and as the list
// UndoOutsideStep deletes. A value newly written to the entry must be added here, or its undo step
// is left alone. Keep the size in step with the names: a missing initialiser would be a null
// pointer that both loops read through.
const char16_t* const kUninstallValueNames[10] = {
    u"DisplayName", u"Publisher",   u"DisplayVersion", u"InstallLocation", u"UninstallString",
    u"QuietUninstallString", u"DisplayIcon", u"EstimatedSize", u"NoModify", u"NoRepair"};

// Finds out by trying: the parent of the entries is opened with the rights needed to add one, and
// a refusal means the per-user hive. The key is closed at once, as only the answer matters.
HKEY UninstallRoot() {
  WideString parent = kUninstallListKey;
  // Drops the trailing separator, which IsProductKey relies on to cut the entry's name off the
  // path.
  parent.pop_back();
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, W(parent), 0, KEY_CREATE_SUB_KEY | KEY_SET_VALUE, &key) != ERROR_SUCCESS)
    return HKEY_CURRENT_USER;
  RegCloseKey(key);
  return HKEY_LOCAL_MACHINE;
}

namespace {

// Ignores case because registry key names do. The length is compared first, so a text shorter than
// `head` never matches.
bool StartsWithText(const WideString& text, const WideString& head) {
  return text.size() >= head.size() && platform::CompareTextIgnoreCase(text.substr(0, head.size()), head) == 0;
}

// "HKLM\key" or "HKCU\key": the root and the key's path.
bool SplitWhere(const WideString& where, HKEY& root, WideString& key) {
  // At least one character must follow the separator: "HKLM\" is refused, "HKLM\A" gives the key
  // "A". The size test also comes first so that index 4 exists.
  if (where.size() <= 5 || where[4] != u'\\') return false;
  const WideString head = where.substr(0, 4);
  if (head == u"HKLM") {
    root = HKEY_LOCAL_MACHINE;
  } else if (head == u"HKCU") {
    root = HKEY_CURRENT_USER;
  } else {
    return false;
  }
  key = where.substr(5);
  return true;
}

// The product's own places: InstallPath below its key, the version and
// language recorded per folder, one Apps & Features entry's values and that
// entry itself.
bool IsProductKey(const WideString& key, bool entryOnly) {
  // Below the list of installed programs, what follows the prefix must be one plain name, so a
  // step can reach a single entry but no path beneath it. With `entryOnly`, as used for undoing a
  // made key, the product's own key is refused too.
  if (StartsWithText(key, kUninstallListKey)) {
    const WideString entry = key.substr(std::char_traits<char16_t>::length(kUninstallListKey));
    return platform::IsPlainName(entry);
  }
  return !entryOnly && StartsWithText(key, wizard::kProductKey);
}

bool IsProductValue(const WideString& key, const WideString& name) {
  // The version and language recorded for one folder (the value's name).
  for (const char16_t* records : {wizard::kInstalledVersionsKey, wizard::kInstalledLanguagesKey}) {
    // In these two keys the value's name stands for a folder and cannot be checked against a list;
    // only the key's unnamed value is refused.
    if (platform::CompareTextIgnoreCase(key, records) == 0) return !name.empty();
  }
  if (!IsProductKey(key, false)) return false;
  // Outside the entry and the per-folder records, the saved folder is the one value an undo may
  // touch.
  if (!StartsWithText(key, kUninstallListKey)) return name == wizard::kInstallPathValue;
  for (const char16_t* known : kUninstallValueNames) {
    if (name == known) return true;
  }
  return false;
}

// Compares text only, without case or trailing backslashes: "C:\Apps\" equals "c:\apps". Two empty
// texts are not equal, so a shell folder that could not be found never matches a path without a
// parent.
bool SameFolderText(WideString a, WideString b) {
  while (!a.empty() && a.back() == u'\\') a.pop_back();
  while (!b.empty() && b.back() == u'\\') b.pop_back();
  return !a.empty() && platform::CompareTextIgnoreCase(a, b) == 0;
}

// The folder holding a shortcut of ours: the Desktop folder itself, or one
// sub-folder of the Programs folder, held without following a link.
std::unique_ptr<platform::GuardedFolder> ShortcutFolder(const WideString& parent) {
  // The folders are looked up afresh instead of being taken from the path. With Programs at P, the
  // parent P\Tools opens P and then its sub-folder Tools, while P\Tools\More is refused because
  // P\Tools is not P.
  const WideString desktop = ShellFolderOf(wizard::skDesktop);
  if (SameFolderText(parent, desktop)) return platform::GuardedFolder::Open(desktop);
  const WideString programs = ShellFolderOf(wizard::skPrograms);
  const size_t slash = parent.find_last_of(u'\\');
  if (slash == WideString::npos || !SameFolderText(parent.substr(0, slash), programs)) return nullptr;
  auto base = platform::GuardedFolder::Open(programs);
  return base ? base->Sub(parent.substr(slash + 1)) : nullptr;
}

}  // namespace

bool DeleteOpenedKey(HKEY key) {
  // The system's delete of the key a handle has open; ntdll is in every
  // process already.
  using NtDeleteKeyFn = LONG(NTAPI*)(HANDLE);
  static const auto deleteKey = reinterpret_cast<NtDeleteKeyFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtDeleteKey")));
  // The handle needs DELETE access. A status of zero or above means success.
  return deleteKey != nullptr && deleteKey(key) >= 0;
}

// Counts and deletes through one handle, so the key found empty is the key removed, even if the
// path has come to name another meanwhile. False covers a key that is missing, still in use or
// refused.
bool RemoveKeyIfEmpty(HKEY root, const WideString& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, W(path), 0, KEY_QUERY_VALUE | DELETE, &key) != ERROR_SUCCESS) return false;
  // Starting at 1 keeps a key from looking empty unless the query really filled in both counts.
  DWORD keys = 1, values = 1;
  const bool empty = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &keys, nullptr, nullptr, &values, nullptr,
                                      nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
                     keys == 0 && values == 0;
  const bool removed = empty && DeleteOpenedKey(key);
  RegCloseKey(key);
  return removed;
}

// Takes the value as raw bytes with its type, so that UndoOutsideStep can write back exactly what
// stood there, terminator or not.
wizard::TOutsideWas RegistryValueWas(const WideString& where, const WideString& name) {
  wizard::TOutsideWas was;
  HKEY root = nullptr;
  WideString path;
  HKEY key = nullptr;
  if (!SplitWhere(where, root, path) || RegOpenKeyExW(root, W(path), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return was;
  DWORD type = 0, size = 0;
  if (RegQueryValueExW(key, W(name), nullptr, &type, nullptr, &size) == ERROR_SUCCESS && size <= 65536) {
    was.bytes.assign(size, '\0');
    DWORD got = size;
    was.present = RegQueryValueExW(key, W(name), nullptr, &type,
                                   reinterpret_cast<BYTE*>(size > 0 ? &was.bytes[0] : nullptr), &got) == ERROR_SUCCESS;
    // The value may have shrunk since its size was asked, so the length of the second read counts.
    was.bytes.resize(was.present ? got : 0);
    was.type = type;
  }
  RegCloseKey(key);
  return was;
}

// Opens for query only and creates nothing; false also when `where` has no known root or the key
// cannot be opened.
bool RegistryKeyExists(const WideString& where) {
  HKEY root = nullptr;
  WideString path;
  HKEY key = nullptr;
  if (!SplitWhere(where, root, path) || RegOpenKeyExW(root, W(path), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return false;
  RegCloseKey(key);
  return true;
}

// Undoes one journal step outside the installation folder. The step's path is first checked
// against the product's own places, and anything else is reported and left alone. True means the
// step is settled, which includes being left alone; false means that the earlier state could not
// be restored. `say` may be empty.
bool UndoOutsideStep(const WideString& folder, const wizard::TJournalStep& step,
                     const std::function<void(const platform::ByteString& line)>& say) {
  const auto tell = [&say](const char* what, const WideString& text) {
    if (say) say(what + platform::WideToUtf8(text));
  };
  using wizard::TJournalAct;
  if (step.act == TJournalAct::kLinkWas || step.act == TJournalAct::kMenuMade) {
    // A path without a backslash gets an empty parent, which SameFolderText never matches, so such
    // a step ends as left alone.
    const size_t slash = step.path.find_last_of(u'\\');
    const WideString parent = slash == WideString::npos ? WideString() : step.path.substr(0, slash);
    const WideString leaf = slash == WideString::npos ? step.path : step.path.substr(slash + 1);
    if (step.act == TJournalAct::kMenuMade) {
      auto programs = SameFolderText(parent, ShellFolderOf(wizard::skPrograms))
                          ? platform::GuardedFolder::Open(ShellFolderOf(wizard::skPrograms))
                          : nullptr;
      if (!programs || !platform::IsPlainName(leaf)) {
        tell("left alone, no Start-menu folder of the product's: ", step.path);
        return true;
      }
      // Only when empty: what the user put there stays.
      if (programs->Kind(leaf) == platform::PathKind::Folder && programs->RemoveEmptyFolder(leaf))
        tell("removed folder: ", step.path);
      return true;
    }
    // The length must exceed 4, so a bare ".lnk" is no shortcut while "a.lnk" is.
    const bool isLink = leaf.size() > 4 && platform::CompareTextIgnoreCase(leaf.substr(leaf.size() - 4), u".lnk") == 0;
    auto holder = isLink && platform::IsPlainName(leaf) ? ShortcutFolder(parent) : nullptr;
    if (!holder) {
      tell("left alone, no shortcut of the product's (or a link on its way): ", step.path);
      return true;
    }
    if (holder->Kind(leaf) == platform::PathKind::Folder) {
      tell("left alone, a folder stands at the shortcut's name: ", step.path);
      return true;
    }
    // The present link goes first in both cases: when none stood there before, that is the whole
    // undo, otherwise the name must be free for the new file that takes the old bytes.
    if (!holder->RemoveFile(leaf)) {
      tell("could not be put back: ", step.path);
      return false;
    }
    if (!step.was.present) {
      tell("removed: ", step.path);
      return true;
    }
    auto file = holder->CreateNewFile(leaf);
    const int64_t size = static_cast<int64_t>(step.was.bytes.size());
    // A short write counts as a failure as well, since part of a link is not the link that was
    // there.
    if (!file || file->Write(step.was.bytes.data(), size) != size) {
      tell("could not be put back: ", step.path);
      return false;
    }
    tell("put back: ", step.path);
    return true;
  }
  HKEY root = nullptr;
  WideString path;
  // A value step is checked by key and name; a key step must name a whole entry in the list of
  // installed programs, so the product's own key cannot be removed this way.
  if (!SplitWhere(step.path, root, path) ||
      (step.act == TJournalAct::kValueWas ? !IsProductValue(path, step.name) : !IsProductKey(path, true))) {
    tell("left alone, no registry value of the product's: ", step.path + u" " + step.name);
    return true;
  }
  HKEY key = nullptr;
  if (step.act == TJournalAct::kKeyMade) {
    if (RegOpenKeyExW(root, W(path), 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key) != ERROR_SUCCESS) return true;
    // The entry the run made names this folder's uninstaller; another's stays.
    const wizard::TOutsideWas uninstall = RegistryValueWas(step.path, u"UninstallString");
    WideString named;
    // At least one whole character must be there before the bytes are read as UTF-16. The stored
    // terminator is stripped afterwards, or the comparison below would never match.
    if (uninstall.present && uninstall.bytes.size() >= sizeof(wchar_t))
      named.assign(reinterpret_cast<const char16_t*>(uninstall.bytes.data()),
                   uninstall.bytes.size() / sizeof(char16_t));
    while (!named.empty() && named.back() == 0) named.pop_back();
    WideString ours = folder;
    while (!ours.empty() && ours.back() == u'\\') ours.pop_back();
    // For the folder "C:\OCR\" the entry must hold "C:\OCR\UnInstall.exe", quotes included. An
    // entry without the value passes, as a run stopped before writing it leaves one like that.
    if (uninstall.present && platform::CompareTextIgnoreCase(named, u"\"" + ours + u"\\UnInstall.exe\"") != 0) {
      RegCloseKey(key);
      tell("left alone, an Apps & Features entry of another installation: ", step.path);
      return true;
    }
    // The values go before the key: RegDeleteKeyW refuses a key with subkeys, and the entry is
    // then at least emptied of what the product wrote.
    for (const char16_t* name : kUninstallValueNames) RegDeleteValueW(key, W(name));
    RegCloseKey(key);
    const LONG removed = RegDeleteKeyW(root, W(path));
    tell(removed == ERROR_SUCCESS ? "registry key removed: " : "registry key emptied: ", step.path);
    return true;
  }
  if (RegOpenKeyExW(root, W(path), 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) {
    if (!step.was.present) return true;  // gone with its key already
    tell("registry value could not be put back: ", step.path + u"\\" + step.name);
    return false;
  }
  const LONG done =
      step.was.present
          ? RegSetValueExW(key, W(step.name), 0, step.was.type, reinterpret_cast<const BYTE*>(step.was.bytes.data()),
                           static_cast<DWORD>(step.was.bytes.size()))
          : RegDeleteValueW(key, W(step.name));
  RegCloseKey(key);
  // Deleting a value that is already gone counts as done, so undoing the same step twice gives the
  // same result.
  const bool good = done == ERROR_SUCCESS || (!step.was.present && done == ERROR_FILE_NOT_FOUND);
  tell(good ? (step.was.present ? "registry value put back: " : "registry value removed: ")
            : "registry value could not be put back: ",
       step.path + u"\\" + step.name);
  return good;
}

TInstallationMutex::~TInstallationMutex() { Release(); }

// Never waits: with a timeout of zero it returns false at once while another process holds the
// mutex. A repeated call does not wait again, because Windows counts each successful wait by the
// owner and Release gives back only one.
bool TInstallationMutex::Take() {
  if (held_) return true;
  // Created without ownership, since the name may already exist and ownership then comes only from
  // the wait. The handle is kept after a failed try, for the next one.
  if (handle_ == nullptr) handle_ = CreateMutexW(nullptr, FALSE, kMutexName);
  if (handle_ == nullptr) return false;
  // A run killed while it held the mutex abandons it: taken as free, so
  // that a kill never blocks the next start.
  const DWORD waited = WaitForSingleObject(handle_, 0);
  held_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
  return held_;
}

// Must run on the thread that called Take, because a Windows mutex belongs to a thread. Ownership
// is given up before the handle is closed, and the reset members let the destructor follow an
// explicit call without effect.
void TInstallationMutex::Release() {
  if (held_) ReleaseMutex(handle_);
  held_ = false;
  if (handle_ != nullptr) CloseHandle(handle_);
  handle_ = nullptr;
}

}  // namespace wizard_win32
