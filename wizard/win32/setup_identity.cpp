// What start-up reads about the product from the files beside the setup and
// the registry, the installation run's settings made from it, and the
// process-wide log of /LOG.
#include "wizard_win32/setup_identity.h"

#include <memory>

#include "platform/log_file.h"
#include "wizard/distribution_check.h"
#include "wizard/identity.h"
#include "wizard/install_run.h"
#include "wizard/password.h"
#include "wizard/setup_log.h"
#include "wizard_win32/dialogs.h"
#include "wizard_win32/no_controls.h"
#include "wizard_win32/system_helpers.h"

namespace wizard_win32 {

TEditionSettings ReadEditionSettings(const localization::TTranslation& texts, const std::optional<platform::ByteString>& settingsFile,
                                     const WideString& productTitle, unsigned codePage) {
  TEditionSettings settings;
  // The bytes the signature check read: "ocr.ini" is not read again.
  const auto value = [&settingsFile](const char16_t* key) {
    return settingsFile ? wizard::IniValue(*settingsFile, wizard::kSettingsSection, key) : WideString();
  };
  const WideString edition = value(wizard::kEditionKey);
  std::optional<platform::ByteString> editionBytes;
  if (!edition.empty()) {
    platform::ByteString ascii;
    for (char16_t c : edition) ascii += c < 0x80 ? static_cast<char>(c) : '?';
    editionBytes = ascii;
  }
  settings.editionLabel = texts.GetString(wizard::EditionKey(wizard::ParseEditionCode(editionBytes)));
  settings.userKeyPath = wizard::UserKeyPath(codePage, settings.editionLabel);
  settings.registerProduct = wizard::RegisterFlag(value(wizard::kRegisterKey));
  settings.version = value(wizard::kVersionKey);
  {
    const TUserKey key(settings.userKeyPath, TUserKey::TAccess::kRead);
    settings.savedFolder = key.ReadString(wizard::kInstallPathValue);
  }
  settings.defaultFolder = wizard::DefaultInstallDir(GetProgramFilesFolder(), productTitle, settings.editionLabel);
  settings.proposedFolder = wizard::ProposedFolder(settings.defaultFolder, settings.savedFolder);
  return settings;
}

wizard::TInstallSettings InstallSettingsFor(const localization::TTranslation& texts, const WideString& productTitle,
                                            const TEditionSettings& edition, const WideString& folder,
                                            const std::vector<WideString>& madeFolders) {
  wizard::TInstallSettings settings;
  settings.folder = folder;
  settings.productTitle = productTitle;
  settings.editionLabel = edition.editionLabel;
  settings.userKeyPath = edition.userKeyPath;
  settings.password = wizard::UnscrambleText(wizard::StoredArchivePassword());
  settings.registerProduct = edition.registerProduct;
  settings.publisher = texts.GetString("sCompanyAll1");
  settings.version = edition.version;
  settings.language = texts.ActiveLanguage();
  settings.madeFolders = madeFolders;
  return settings;
}

namespace {

struct TLogFile {
  std::unique_ptr<platform::AppendLog> log;
  // Asked for and not opened: the name, and why.
  WideString refusedFile;
  platform::AppendLog::Refusal refusal = platform::AppendLog::Refusal::kNone;
  std::string systemText;
};

TLogFile& TheLogFile() {
  static TLogFile log;
  return log;
}

wizard::TCalendarTime Now() {
  SYSTEMTIME t;
  GetLocalTime(&t);
  return {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
}

void Append(const platform::ByteString& line) {
  // Each line goes to the system at once, so a run that dies leaves the
  // log up to its last step.
  if (TheLogFile().log) TheLogFile().log->Append(line);
}

// The log object gets functions, not the file handle, so it stays valid when OpenSetupLog changes
// to another file.
const wizard::TSetupLog& TheLog() {
  static const wizard::TSetupLog log(Append, Now);
  return log;
}

}  // namespace

void OpenSetupLog(const WideString& file) {
  TLogFile& log = TheLogFile();
  // Appended: several runs share one log. The name is never followed
  // through a link: the run then goes on without a log.
  log.log = platform::AppendLog::Open(file, log.refusal, log.systemText);
  log.refusedFile = log.log ? WideString() : file;
}

void LogLine(const platform::ByteString& text) {
  if (TheLogFile().log) TheLog().Line(text);
}

void LogLine(const char* text, const WideString& value) {
  if (TheLogFile().log) TheLog().Line(text, value);
}

WideString LogRefusalText(const localization::TTranslation& texts) {
  const TLogFile& log = TheLogFile();
  if (log.refusedFile.empty()) return WideString();
  return wizard::LogNotWrittenText(texts, log.refusedFile, log.refusal, log.systemText);
}

void ShowLogRefusal(HWND owner) {
  static bool shown = false;
  if (TheLogFile().refusedFile.empty() || shown) return;
  shown = true;
  localization::TTranslation texts;
  TNoControls noControls;
  texts.SetActiveLanguage(localization::LanguageForCodePage(GetACP()), noControls);
  ShowMessageBox(owner, LogRefusalText(texts), u"Setup", MB_OK | MB_ICONWARNING, texts);
}

}  // namespace wizard_win32
