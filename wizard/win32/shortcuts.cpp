// Placing and making the product's shortcut files in the per-user shell
// folders.
#include "wizard_win32/shortcuts.h"

#include <shlobj.h>
#include <shobjidl.h>

#include "wizard/text_rules.h"
#include "wizard_win32/com_ptr.h"
#include "wizard_win32/installation_guard.h"
#include "wizard_win32/system_helpers.h"

namespace wizard_win32 {

bool PlaceShortcut(const WideString& target, const WideString& linkName, int kind, const WideString& subFolder,
                   wizard::LinkPlacement& placement) {
  const WideString base = ShellFolderOf(kind);
  if (base.empty()) return false;
  placement = wizard::PlaceLink(base, subFolder, wizard::LinkFileName(wizard::ShortcutName(target, linkName)));
  return true;
}

bool CreateShortcut(const WideString& target, const WideString& linkName, int kind, const WideString& subFolder,
                    WideString& folder) {
  folder.clear();
  TComPtr<IShellLinkW> link;
  HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.OutVoid());
  if (FAILED(hr)) throw platform::EOSError("The shell cannot make a shortcut (ShellLink).", static_cast<uint32_t>(hr));
  TComPtr<IPersistFile> file;
  hr = link->QueryInterface(IID_IPersistFile, file.OutVoid());
  if (FAILED(hr)) throw platform::EOSError("The shell's shortcut cannot be saved (IPersistFile).", static_cast<uint32_t>(hr));

  link->SetPath(W(target));
  link->SetWorkingDirectory(W(wizard::ExtractFilePath(target)));
  link->SetDescription(W(wizard::ShortcutName(target, linkName)));

  wizard::LinkPlacement placement;
  if (!PlaceShortcut(target, linkName, kind, subFolder, placement)) return false;
  folder = placement.folder;
  if (!placement.subFolder.empty() && !IsExistingFolder(placement.subFolder) &&
      !CreateDirectoryW(W(placement.subFolder), nullptr))
    return false;
  return file->Save(W(placement.linkPath), TRUE) == S_OK;
}

}  // namespace wizard_win32
