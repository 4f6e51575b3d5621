// The product's identity and the texts the wizard composes at start-up.
//
// Everything here is decided from plain inputs (the program's folder, the
// ANSI code page, which archives exist, the settings file's value, a saved
// registry value), so the window side only shows finished texts.
#pragma once

#include <functional>
#include <optional>

#include "localization/translation.h"
#include "wizard/text_rules.h"

namespace wizard {

using localization::TTranslation;

// The payload archives beside the program, in the order they are tried.
extern const char16_t kSimplifiedPayload[];   // "936.dat"
extern const char16_t kTraditionalPayload[];  // "950.dat"
// The settings file beside the program, its section and the key that holds
// the edition code.
extern const char16_t kSettingsFile[];        // "ocr.ini"
extern const char16_t kSettingsSection[];     // "System"
extern const char16_t kEditionKey[];          // "Edition"
// The registry value that remembers the installation folder.
extern const char16_t kInstallPathValue[];    // "InstallPath"

// The text shown when no payload archive is found, before any wizard window.
extern const char16_t kNoPayloadMessage[];    // "Error!"

// Which archive will be installed and the named string of its region.
struct PayloadChoice {
  bool found = false;
  WideString zipName;    // program folder + archive name
  WideString regionKey;  // "sChina" or "sTaiwan"
};

// "936.dat" wins when both archives are there; `fileExists` must answer false
// for a folder of that name.
PayloadChoice ChoosePayload(const WideString& programDir,
                            const std::function<bool(const WideString&)>& fileExists);

// The folder of the program's own path, ending in a backslash.
WideString ProgramDirOf(const WideString& programPath);

// Company word + "OCR" + "(" + region text + ")", in the active language.
WideString ProductTitle(const TTranslation& texts, const WideString& regionKey);

// The company word followed by "OCR": the product's short name, used for
// links and browsed folders.
WideString ProductShortName(const TTranslation& texts);

// The edition code as the settings file holds it: a decimal integer with an
// optional sign that fits 32 bits. Anything else (absent, empty, words,
// trailing characters) gives -1.
int ParseEditionCode(const std::optional<ByteString>& value);

// The named string of an edition code: "Ver" + the decimal code, so a stored
// "02" reads as "Ver2".
WideString EditionKey(int editionCode);

// "Software\Tolvane\TolvaneOCR\" + code page + "\" + label + "\", below
// HKEY_CURRENT_USER. The code page is the system's, not the language.
WideString UserKeyPath(unsigned ansiCodePage, const WideString& editionLabel);

// Program Files folder (ending in a backslash) + title + label + "\".
WideString DefaultInstallDir(const WideString& programFilesFolder, const WideString& productTitle,
                             const WideString& editionLabel);

// The saved folder wins over the default, exactly as stored.
WideString ProposedFolder(const WideString& defaultInstallDir, const std::optional<WideString>& savedInstallPath);

// Captions that the start-up texts are built from, read from the form after
// the language switch.
struct DesignedCaptions {
  WideString labelWelcome;             // a format string taking the title
  WideString labelInstallationGuides;
  WideString labelinstall;
};

// Every text the form shows that embeds the product title.
struct StartupTexts {
  WideString applicationTitle;  // title of message boxes
  WideString formCaption;
  WideString labelWelcome;
  WideString memo1;
  WideString labelCompanyAll1;
  WideString labelDir;
  WideString memo2;
  WideString labelinstall;
  WideString memoInstall;
};

StartupTexts ComposeStartupTexts(const TTranslation& texts, const WideString& productTitle,
                                 const DesignedCaptions& captions);

}  // namespace wizard
