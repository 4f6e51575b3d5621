// Drives by letter, as the setup offers them for a destination: what kind
// each is and its volume's label. Where the system has no drive letters
// (POSIX) every drive is of unknown kind and has no label.
#pragma once

#include "platform/text.h"

namespace platform {

enum class DriveKind { Unknown, Fixed, Removable, CdRom, Remote };
DriveKind GetDriveKind(char16_t letter);
// The label of the volume in drive `letter`; false when there is no volume
// to ask or the system has no labels.
bool GetVolumeLabel(char16_t letter, WideString& label);

}  // namespace platform
