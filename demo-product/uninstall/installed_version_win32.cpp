// The version and language the setup records per installation folder
// (wizard/product_version.h), as the uninstaller reads and forgets them.
#include "uninstall_win32.h"

#include "wizard/command_line.h"
#include "wizard/product_version.h"
#include "wizard_win32/installation_guard.h"

namespace uninstall {

namespace {

const wchar_t* KeyPath(const char16_t* path) { return reinterpret_cast<const wchar_t*>(path); }

}  // namespace

int InstalledLanguage(const WideString& folder) {
  const WideString name = wizard::InstalledFolderValueName(folder);
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    wchar_t value[32] = {};
    DWORD bytes = sizeof value - sizeof(wchar_t);
    if (RegGetValueW(root, KeyPath(wizard::kInstalledLanguagesKey), W(name), RRF_RT_REG_SZ, nullptr, value,
                     &bytes) != ERROR_SUCCESS)
      continue;
    const int language = wizard::LanguageOption(FromW(value));
    if (language != 0) return language;
  }
  return 0;
}

void ForgetInstalledVersion(const WideString& folder) {
  const WideString name = wizard::InstalledFolderValueName(folder);
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    for (const char16_t* path : {wizard::kInstalledVersionsKey, wizard::kInstalledLanguagesKey}) {
      HKEY key = nullptr;
      if (RegOpenKeyExW(root, KeyPath(path), 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) continue;
      const bool forgot = RegDeleteValueW(key, W(name)) == ERROR_SUCCESS;
      RegCloseKey(key);
      // Its key holds one value per installation: the last one gone, it goes.
      if (forgot) wizard_win32::RemoveKeyIfEmpty(root, path);
    }
  }
}

}  // namespace uninstall
