// The version and language an installation leaves for the next setup and
// for the product's uninstaller: under HKEY_LOCAL_MACHINE when the setup
// runs elevated, else under HKEY_CURRENT_USER (product_version.h).
#pragma once

#include <optional>

#include "wide.h"

namespace wizard_win32 {

// The version installed in `folder`, none when the folder holds no
// installation record. An elevated setup trusts only the machine's value,
// which ordinary users cannot write; otherwise the newer of the machine's
// and the user's.
std::optional<WideString> ReadInstalledVersion(const WideString& folder);

// Records the version and the language (1..3) of an installation into
// `folder`; false when the values could not be written.
bool SaveInstalledVersion(const WideString& folder, const WideString& version, int language);

}  // namespace wizard_win32
