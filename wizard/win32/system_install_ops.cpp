// The system side of the installation run: record file, shortcuts,
// registry, and what stands before each change for the journal.
#include "wizard_win32/system_install_ops.h"

#include <memory>
#include <string>

#include "platform/guarded_folder.h"
#include "wizard/identity.h"
#include "wizard/product_version.h"
#include "wizard_win32/installed_version.h"
#include "wizard_win32/installation_guard.h"
#include "wizard_win32/journal_pointer.h"
#include "wizard_win32/product_start.h"
#include "wizard_win32/record_file.h"
#include "wizard_win32/setup_identity.h"
#include "wizard_win32/shortcuts.h"
#include "wizard_win32/space_probe.h"
#include "wizard_win32/system_helpers.h"

namespace wizard_win32 {

int32_t RecordTimeOf(const WideString& path) {
  // Not a search: a "?" standing for a character the code page lacks must
  // not match some other file.
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(platform::WideToAnsi(path).c_str(), GetFileExInfoStandard, &data)) return -1;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return -1;
  FILETIME local;
  SYSTEMTIME calendar;
  if (!FileTimeToLocalFileTime(&data.ftLastWriteTime, &local) || !FileTimeToSystemTime(&local, &calendar)) return -1;
  return wizard::RecordTimeValue({calendar.wYear, calendar.wMonth, calendar.wDay, calendar.wHour, calendar.wMinute,
                                  calendar.wSecond});
}

void WriteRecordLine(const WideString& recordFile, const wizard::TRecordLine& line) {
  // Fire and forget: a record that cannot be written does not stop the
  // installation.
  using platform::WideToAnsi;
  WritePrivateProfileStringA(WideToAnsi(line.section).c_str(), WideToAnsi(line.key).c_str(),
                             WideToAnsi(line.value).c_str(), WideToAnsi(recordFile).c_str());
}

void AddRecordLine(wizard::TRecordWriter& record, const wizard::TRecordLine& line) {
  using platform::WideToAnsi;
  record.Add(WideToAnsi(line.section), WideToAnsi(line.key), WideToAnsi(line.value));
}

wizard::TInstallOps SystemInstallOps(const WideString& folder, zipcomp::TZipExtractor& extractor,
                                     const localization::TTranslation& texts) {
  // Lines still pending when the run is undone are dropped with the writer:
  // the record is put back as it was.
  std::shared_ptr<wizard::TRecordWriter> record = MakeRecordWriter(folder + wizard::kInstallRecordFile);
  wizard::TInstallOps ops;
  ops.checkSpace = [folder, &extractor, &texts] {
    wizard::CheckFreeSpace(texts, folder, SystemSpaceOps(extractor));
  };
  ops.flushRecord = [record](bool onlyWhenDue) {
    if (onlyWhenDue) {
      record->FlushIfDue();
    } else {
      record->Flush();
    }
  };
  ops.createShortcut = [](const WideString& target, const WideString& linkName, int kind,
                          const WideString& subFolder) {
    WideString made;
    const bool saved = CreateShortcut(target, linkName, kind, subFolder, made);
    LogLine(saved ? "shortcut: " : "shortcut not made: ", made + linkName + u".lnk -> " + target);
    return made;
  };
  ops.writeRecordLine = [record](const wizard::TRecordLine& line) { AddRecordLine(*record, line); };
  ops.fileExists = [](const WideString& path) { return IsExistingFile(path); };
  ops.saveInstallPath = [](const WideString& keyPath, const WideString& installed) {
    TUserKey key(keyPath, TUserKey::TAccess::kWrite);
    const bool written = key.Open() && key.WriteString(wizard::kInstallPathValue, installed);
    LogLine(written ? "registry: HKCU\\" : "registry not written: HKCU\\",
            keyPath + wizard::kInstallPathValue + u" = " + installed);
  };
  ops.saveInstalledVersion = [](const WideString& installed, const WideString& version, int language) {
    SaveInstalledVersion(installed, version, language);
  };
  ops.registerProduct = [](const wizard::TUninstallEntry& entry) { RegisterUninstallEntry(entry); };
  ops.setJournalPointer = SetJournalPointer;
  ops.clearJournalPointer = ClearJournalPointer;
  ops.finishedRun = WriteFinishedRun;
  ops.administratorsOnly = TrustedRoot() == HKEY_LOCAL_MACHINE;
  ops.outsideUndo = UndoOutsideStep;
  ops.shortcutBefore = [](const WideString& target, const WideString& linkName, int kind,
                          const WideString& subFolder) {
    std::vector<wizard::TJournalStep> steps;
    wizard::LinkPlacement placement;
    if (!PlaceShortcut(target, linkName, kind, subFolder, placement)) return steps;
    if (!placement.subFolder.empty() && !IsExistingFolder(placement.subFolder))
      steps.push_back({wizard::TJournalAct::kMenuMade, placement.subFolder, 0, 0});
    wizard::TJournalStep link{wizard::TJournalAct::kLinkWas, placement.linkPath, 0, 0};
    // Read as it stands, never through a link at its name.
    const size_t slash = placement.linkPath.find_last_of(u'\\');
    auto holder = platform::GuardedFolder::Open(placement.linkPath.substr(0, slash));
    auto file = holder ? holder->OpenToRead(placement.linkPath.substr(slash + 1)) : nullptr;
    const int64_t size = file ? file->Size() : -1;
    if (size >= 0 && size <= (1 << 20)) {
      link.was.present = true;
      link.was.bytes.assign(static_cast<size_t>(size), '\0');
      link.was.bytes.resize(size > 0 ? static_cast<size_t>(file->Read(&link.was.bytes[0], size)) : 0);
    }
    steps.push_back(link);
    return steps;
  };
  ops.installPathBefore = [](const WideString& keyPath) {
    WideString key = keyPath;
    while (!key.empty() && key.back() == u'\\') key.pop_back();
    wizard::TJournalStep step{wizard::TJournalAct::kValueWas, u"HKCU\\" + key, 0, 0};
    step.name = wizard::kInstallPathValue;
    step.was = RegistryValueWas(step.path, step.name);
    return std::vector<wizard::TJournalStep>{step};
  };
  ops.installedVersionBefore = [](const WideString& installed) {
    const WideString root = IsElevated() ? u"HKLM\\" : u"HKCU\\";
    std::vector<wizard::TJournalStep> steps;
    for (const char16_t* key : {wizard::kInstalledVersionsKey, wizard::kInstalledLanguagesKey}) {
      wizard::TJournalStep step{wizard::TJournalAct::kValueWas, root + key, 0, 0};
      step.name = wizard::InstalledFolderValueName(installed);
      step.was = RegistryValueWas(step.path, step.name);
      steps.push_back(step);
    }
    return steps;
  };
  ops.registerBefore = [](const wizard::TUninstallEntry& entry) {
    const WideString where = (UninstallRoot() == HKEY_LOCAL_MACHINE ? u"HKLM\\" : u"HKCU\\") +
                             WideString(kUninstallListKey) + entry.keyName;
    std::vector<wizard::TJournalStep> steps;
    if (!RegistryKeyExists(where)) {
      steps.push_back({wizard::TJournalAct::kKeyMade, where, 0, 0});
      return steps;
    }
    for (const char16_t* name : kUninstallValueNames) {
      wizard::TJournalStep step{wizard::TJournalAct::kValueWas, where, 0, 0};
      step.name = name;
      step.was = RegistryValueWas(where, name);
      steps.push_back(step);
    }
    return steps;
  };
  return ops;
}

namespace {

bool SetString(HKEY key, const wchar_t* name, const WideString& value) {
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(W(value)),
                        static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

bool SetNumber(HKEY key, const wchar_t* name, DWORD value) {
  return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) ==
         ERROR_SUCCESS;
}

}  // namespace

bool RegisterUninstallEntry(const wizard::TUninstallEntry& entry) {
  // The machine's list when the setup may write it (administrator rights),
  // else the user's own: whichever key opens for writing decides.
  // (As the journal was told: UninstallRoot.)
  const WideString path = kUninstallListKey + entry.keyName;
  HKEY key = nullptr;
  const HKEY machineOrUser = UninstallRoot();
  const wchar_t* root = machineOrUser == HKEY_LOCAL_MACHINE ? L"HKLM\\" : L"HKCU\\";
  if (RegCreateKeyExW(machineOrUser, W(path), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS) {
    LogLine("registry not written: ", path);
    return false;
  }
  bool written = SetString(key, L"DisplayName", entry.displayName);
  written = SetString(key, L"Publisher", entry.publisher) && written;
  written = SetString(key, L"DisplayVersion", entry.displayVersion) && written;
  written = SetString(key, L"InstallLocation", entry.installLocation) && written;
  written = SetString(key, L"UninstallString", entry.uninstallString) && written;
  written = SetString(key, L"QuietUninstallString", entry.quietUninstallString) && written;
  written = SetString(key, L"DisplayIcon", entry.displayIcon) && written;
  written = SetNumber(key, L"EstimatedSize", entry.estimatedSizeKb) && written;
  written = SetNumber(key, L"NoModify", 1) && written;
  written = SetNumber(key, L"NoRepair", 1) && written;
  RegCloseKey(key);
  LogLine(written ? "registry: " : "registry not fully written: ", FromW(root) + path +
                                                                       u" UninstallString=" + entry.uninstallString);
  return written;
}

void ApplyWorkersSetting(zipcomp::TZipExtractor& extractor) {
  // For timing only: ZX_SETUP_WORKERS may set the decoding threads (the
  // installation benchmark compares one thread with the default).
  char workers[8] = {};
  const DWORD length = GetEnvironmentVariableA(wizard::kWorkersVariable, workers, sizeof workers);
  if (length > 0 && length < sizeof workers) {
    const int n = wizard::WorkersSetting(platform::ByteString(workers, length));
    if (n > 0) extractor.SetWorkers(n);
  }
}

}  // namespace wizard_win32
