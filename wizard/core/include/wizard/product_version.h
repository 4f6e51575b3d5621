// The product's version: the one this setup brings (ocr.ini's [System]
// Version) against the one installed in the chosen folder, which each
// installation leaves in the registry with the language it spoke, so that
// an older package run by mistake does not replace a newer installation and
// the product's uninstaller speaks the installation's language.
#pragma once

#include <optional>

#include "localization/translation.h"
#include "wizard/registry_paths.h"
#include "wizard/text_rules.h"

namespace wizard {

// kInstalledVersionsKey and kInstalledLanguagesKey (registry_paths.h), below
// the machine's key when the setup runs elevated, else the user's: one
// value per installation folder, named by the folder (ending in one
// backslash; value names are matched without regard to letter case).
WideString InstalledFolderValueName(const WideString& folder);

// A version as it counts: an empty one (ocr.ini without Version) is 1.0.
WideString EffectiveVersion(const WideString& version);

// Dotted numbers compared part by part as numbers ("1.10" after "1.9",
// "2" equal to "2.0.0"); a part counts by its leading digits (none: 0).
// Negative, zero or positive as `a` is older than, equal to or newer than
// `b`; empty versions count as 1.0.
int CompareVersions(const WideString& a, const WideString& b);

// An older version over a newer installation: this setup's `version`
// against the `installed` one (none: nothing installed there by a setup
// that records its version).
bool IsDowngrade(const WideString& version, const std::optional<WideString>& installed);

// The wizard's question before an older version replaces a newer one.
WideString DowngradeQuestion(const localization::TTranslation& texts, const WideString& installed,
                             const WideString& version);

}  // namespace wizard
