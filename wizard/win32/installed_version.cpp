// Reading and writing the version and language an installation leaves in
// the registry.
#include "wizard_win32/installed_version.h"

#include <windows.h>

#include "wizard/command_line.h"
#include "wizard/install_record.h"
#include "wizard/product_version.h"
#include "wizard_win32/product_start.h"
#include "wizard_win32/setup_identity.h"
#include "wizard_win32/system_helpers.h"

namespace wizard_win32 {

namespace {

std::optional<WideString> ReadValue(HKEY root, const char16_t* keyPath, const WideString& name) {
  wchar_t value[256] = {};
  DWORD bytes = sizeof value - sizeof(wchar_t);
  if (RegGetValueW(root, reinterpret_cast<const wchar_t*>(keyPath), W(name), RRF_RT_REG_SZ, nullptr, value,
                   &bytes) != ERROR_SUCCESS)
    return std::nullopt;
  return FromW(value);
}

bool WriteValue(HKEY root, const char16_t* keyPath, const WideString& name, const WideString& text) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(root, reinterpret_cast<const wchar_t*>(keyPath), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return false;
  const bool written = RegSetValueExW(key, W(name), 0, REG_SZ, reinterpret_cast<const BYTE*>(W(text)),
                                      static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
  RegCloseKey(key);
  return written;
}

}  // namespace

std::optional<WideString> ReadInstalledVersion(const WideString& folder) {
  const WideString name = wizard::InstalledFolderValueName(folder);
  // A folder without the installation's record holds no installation,
  // whatever an older record says (the folder was emptied by hand).
  if (!IsExistingFile(name + wizard::kInstallRecordFile)) return std::nullopt;
  std::optional<WideString> machine = ReadValue(HKEY_LOCAL_MACHINE, wizard::kInstalledVersionsKey, name);
  if (IsElevated()) return machine;
  const std::optional<WideString> user = ReadValue(HKEY_CURRENT_USER, wizard::kInstalledVersionsKey, name);
  if (!machine) return user;
  if (user && wizard::CompareVersions(*user, *machine) > 0) return user;
  return machine;
}

bool SaveInstalledVersion(const WideString& folder, const WideString& version, int language) {
  const HKEY root = IsElevated() ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
  const WideString name = wizard::InstalledFolderValueName(folder);
  const WideString effective = wizard::EffectiveVersion(version);
  const bool written = WriteValue(root, wizard::kInstalledVersionsKey, name, effective) &&
                       WriteValue(root, wizard::kInstalledLanguagesKey, name, wizard::LanguageCode(language));
  const WideString where = (root == HKEY_LOCAL_MACHINE ? u"HKLM\\" : u"HKCU\\") +
                           WideString(wizard::kInstalledVersionsKey) + u" " + name + u" = " + effective;
  LogLine(written ? "registry: " : "registry not written: ", where);
  return written;
}

}  // namespace wizard_win32
