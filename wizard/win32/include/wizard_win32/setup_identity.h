// What start-up settles about the product from the files beside the setup
// and the registry, for the wizard and the unattended run alike; and the
// process-wide log of /LOG.
#pragma once

#include <windows.h>

#include <optional>
#include <vector>

#include "localization/translation.h"
#include "wide.h"
#include "wizard/setup_log.h"

namespace wizard_win32 {

// The edition, its registry key and the folder to propose, read once the
// language is active.
struct TEditionSettings {
  WideString editionLabel;
  WideString userKeyPath;
  WideString proposedFolder;  // "InstallPath" when saved, else the default folder
  WideString defaultFolder;   // below Program Files
  std::optional<WideString> savedFolder;  // "InstallPath", as stored
  bool registerProduct = false;  // [System] Register=1: list the product in Apps & Features
  WideString version;            // [System] Version
};
// settingsFile: the bytes of "ocr.ini", nullopt when there is none.
TEditionSettings ReadEditionSettings(const localization::TTranslation& texts,
                                     const std::optional<platform::ByteString>& settingsFile,
                                     const WideString& productTitle, unsigned codePage);

// What the installation run is given, for the wizard and the unattended
// run alike: what start-up settled, the folder chosen (ending in a
// backslash) and the folders made for it, outermost first.
wizard::TInstallSettings InstallSettingsFor(const localization::TTranslation& texts, const WideString& productTitle,
                                            const TEditionSettings& edition, const WideString& folder,
                                            const std::vector<WideString>& madeFolders);

// The log of this process: nothing until OpenSetupLog; lines are appended
// to the file one by one. A name that is a link, has a second name or
// belongs to another user is refused, and the run goes on without a log.
void OpenSetupLog(const WideString& file);
// Why the log that was asked for is not written, in the user's language;
// empty when it is (or none was asked for).
WideString LogRefusalText(const localization::TTranslation& texts);
// The wizard's last box: says that the run had no log, when it had none
// (once).
void ShowLogRefusal(HWND owner);
void LogLine(const platform::ByteString& text);
void LogLine(const char* text, const WideString& value);

}  // namespace wizard_win32
