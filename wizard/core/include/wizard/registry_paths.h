// Every registry key the setup and the product's uninstaller read or write,
// spelled here once. Which root each one goes under (the machine's, the
// user's, or whichever the run may write) is said where it is used.
#pragma once

namespace wizard {

#define TOLVANE_PRODUCT_KEY u"Software\\Tolvane\\TolvaneOCR\\"

// The product's own key. Below HKEY_CURRENT_USER it holds one key per code
// page and edition label (UserKeyPath) with the folder last installed
// into; below the trusted root the keys that follow.
inline constexpr char16_t kProductKey[] = TOLVANE_PRODUCT_KEY;
// One value per installation folder: the version installed, the language
// the setup spoke ("en", "zh-CN" or "zh-TW").
inline constexpr char16_t kInstalledVersionsKey[] = TOLVANE_PRODUCT_KEY u"Installed versions";
inline constexpr char16_t kInstalledLanguagesKey[] = TOLVANE_PRODUCT_KEY u"Installed languages";
// Pointers to the journals of runs that have not ended, one value each.
inline constexpr char16_t kJournalsKey[] = TOLVANE_PRODUCT_KEY u"Setup journals";
// The last finished run of each installation folder (its identity).
inline constexpr char16_t kFinishedRunsKey[] = TOLVANE_PRODUCT_KEY u"Finished runs";

#undef TOLVANE_PRODUCT_KEY

// Apps & Features: one key per installed product below it (the trailing
// backslash included).
inline constexpr char16_t kUninstallListKey[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// The per-user key whose string values name the shell folders.
inline constexpr char16_t kShellFoldersKey[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

}  // namespace wizard
