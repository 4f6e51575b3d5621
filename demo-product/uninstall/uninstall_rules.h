// What the demo product's uninstaller trusts in an install record: the
// recorded paths it acts on, judged without touching the disk.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace uninstall {

using platform::WideString;

// A recorded file path the uninstaller may act on: relative to the
// installation folder and staying inside it. Refused: empty paths, drive
// letters and colons, UNC and other leading separators, "." and ".."
// segments, empty segments, wildcards and control characters.
bool IsSafeRecordPath(const WideString& path);

// True when `path` lies below `folder` (ending in a backslash), letter case
// of ASCII letters ignored, with no "." or ".." segment after it.
bool IsInsideFolder(const WideString& folder, const WideString& path);

// The record's time value as written; false for text that is not a signed
// decimal 32-bit number.
bool ParseRecordTime(const WideString& text, long long& value);

}  // namespace uninstall
