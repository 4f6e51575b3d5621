#include "wizard_win32/setup_identity.h"

#include <memory>

#include "wizard/distribution_check.h"
#include "wizard/identity.h"
#include "wizard/install_run.h"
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
  std::optional<WideString> saved;
  {
    const TUserKey key(settings.userKeyPath);
    saved = key.ReadString(wizard::kInstallPathValue);
  }
  settings.proposedFolder = wizard::ProposedFolder(
      wizard::DefaultInstallDir(GetProgramFilesFolder(), productTitle, settings.editionLabel), saved);
  return settings;
}

namespace {

struct TLogFile {
  HANDLE file = INVALID_HANDLE_VALUE;
  ~TLogFile() {
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  }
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
  const HANDLE file = TheLogFile().file;
  if (file == INVALID_HANDLE_VALUE) return;
  // Each line goes to the system at once, so a run that dies leaves the
  // log up to its last step.
  DWORD written = 0;
  WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

const wizard::TSetupLog& TheLog() {
  static const wizard::TSetupLog log(Append, Now);
  return log;
}

}  // namespace

void OpenSetupLog(const WideString& file) {
  TLogFile& log = TheLogFile();
  if (log.file != INVALID_HANDLE_VALUE) CloseHandle(log.file);
  // Appended: several runs share one log.
  log.file = CreateFileW(W(file), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
}

void LogLine(const platform::ByteString& text) {
  if (TheLogFile().file != INVALID_HANDLE_VALUE) TheLog().Line(text);
}

void LogLine(const char* text, const WideString& value) {
  if (TheLogFile().file != INVALID_HANDLE_VALUE) TheLog().Line(text, value);
}

}  // namespace wizard_win32
