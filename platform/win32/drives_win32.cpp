// Drives on Windows: the kind of a drive letter's root and its volume's
// label, as the system reports them.
#include <windows.h>

#include <cwchar>

#include "platform/drives.h"

namespace platform {

DriveKind GetDriveKind(char16_t letter) {
  wchar_t root[4] = {static_cast<wchar_t>(letter), L':', L'\\', 0};
  switch (GetDriveTypeW(root)) {
    case DRIVE_REMOVABLE: return DriveKind::Removable;
    case DRIVE_CDROM: return DriveKind::CdRom;
    case DRIVE_FIXED: return DriveKind::Fixed;
    case DRIVE_REMOTE: return DriveKind::Remote;
    default: return DriveKind::Unknown;
  }
}

bool GetVolumeLabel(char16_t letter, WideString& label) {
  wchar_t root[4] = {static_cast<wchar_t>(letter), L':', L'\\', 0};
  wchar_t name[MAX_PATH + 1] = {};
  if (!GetVolumeInformationW(root, name, MAX_PATH + 1, nullptr, nullptr, nullptr, nullptr, 0)) return false;
  label.assign(reinterpret_cast<const char16_t*>(name), wcslen(name));
  return true;
}

}  // namespace platform
