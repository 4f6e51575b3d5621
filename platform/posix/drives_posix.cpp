// Drives on POSIX: there are no drive letters, so every drive is of unknown
// kind and has no label.
#include "platform/drives.h"

namespace platform {

DriveKind GetDriveKind(char16_t) { return DriveKind::Unknown; }

bool GetVolumeLabel(char16_t, WideString&) { return false; }

}  // namespace platform
