/*
 * Makes a shell shortcut in one of the current user's shell folders. CreateShortcut fills a shell
 * link object, finds the base folder in the registry through TShellFoldersKey, lets the wizard's
 * rules settle name and place, and saves the link. The calling thread needs COM. Missing shell
 * objects raise an exception, while trouble with the folders or the saving returns false.
 */
#include "wizard_win32/shortcuts.h"

#include <shlobj.h>
#include <shobjidl.h>

#include "wizard/text_rules.h"
#include "wizard_win32/com_ptr.h"
#include "wizard_win32/system_helpers.h"

namespace wizard_win32 {

namespace {

// The shell-folders key, opened for reading only and never created.
class TShellFoldersKey {
 public:
  TShellFoldersKey() {
    if (RegOpenKeyExW(HKEY_CURRENT_USER, W(wizard::kShellFoldersKey), 0, KEY_READ, &key_) != ERROR_SUCCESS)
      key_ = nullptr;
  }
  ~TShellFoldersKey() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  TShellFoldersKey(const TShellFoldersKey&) = delete;
  TShellFoldersKey& operator=(const TShellFoldersKey&) = delete;

  bool Open() const { return key_ != nullptr; }
  // A missing or non-string value reads as empty.
  WideString Read(const wchar_t* name) const {
    wchar_t buffer[MAX_PATH * 2] = {};
    // One unit is held back from the zeroed buffer, so text stored without a NUL still ends: of
    // 520 units at most 519 are filled. A longer value fails the query and reads as empty.
    DWORD bytes = sizeof buffer - sizeof(wchar_t);
    DWORD type = 0;
    if (RegQueryValueExW(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
      return WideString();
    return FromW(buffer);
  }

 private:
  HKEY key_ = nullptr;
};

}  // namespace

bool CreateShortcut(const WideString& target, const WideString& linkName, int kind, const WideString& subFolder,
                    WideString& folder) {
  // The folder is filled in once the place is known, so it can be set even when the function then
  // returns false because the subfolder or the link could not be made.
  folder.clear();
  TComPtr<IShellLinkW> link;
  HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.OutVoid());
  if (FAILED(hr)) throw platform::EOSError("The shell cannot make a shortcut (ShellLink).", static_cast<uint32_t>(hr));
  TComPtr<IPersistFile> file;
  hr = link->QueryInterface(IID_IPersistFile, file.OutVoid());
  if (FAILED(hr)) throw platform::EOSError("The shell's shortcut cannot be saved (IPersistFile).", static_cast<uint32_t>(hr));

  link->SetPath(W(target));
  link->SetWorkingDirectory(W(wizard::ExtractFilePath(target)));

  const TShellFoldersKey shellFolders;
  if (!shellFolders.Open()) return false;

  const WideString name = wizard::ShortcutName(target, linkName);
  link->SetDescription(W(name));
  const WideString linkFile = wizard::LinkFileName(name);

  // The cast works because wchar_t has 16 bits on Windows, as char16_t has. Null means that the
  // kind has no shell folder.
  const wchar_t* valueName = reinterpret_cast<const wchar_t*>(wizard::ShellFolderValueName(kind));
  if (valueName == nullptr) return false;
  const WideString base = wizard::BaseFolderFromValue(kind, shellFolders.Read(valueName));
  if (base.empty()) return false;

  const wizard::LinkPlacement placement = wizard::PlaceLink(base, subFolder, linkFile);
  folder = placement.folder;
  // CreateDirectoryW makes a single level, so the folder above must already exist.
  if (!placement.subFolder.empty() && !IsExistingFolder(placement.subFolder) &&
      !CreateDirectoryW(W(placement.subFolder), nullptr))
    return false;
  return file->Save(W(placement.linkPath), TRUE) == S_OK;
}

}  // namespace wizard_win32
