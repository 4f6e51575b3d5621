// UnInstall.exe of the demo product: removes what the setup made, as its
// install record "Uninstall.log" beside this program names it.
//
// It runs with administrator rights (its manifest asks for them, as the
// setup's does), so it acts only on what the record names and only where
// the record may point: files below its own folder, the desktop shortcut
// below the user's Desktop folder, the Start-menu folder below the user's
// Programs folder. Each file is opened without following a link at its name
// and judged by the path its handle really reached, then deleted through
// that handle, so a folder swapped for a junction on the way cannot send a
// delete elsewhere. A file whose last-write time is not the recorded one
// (under the zone's standard or daylight offset) was changed by the user
// and is kept. Whatever could not be removed keeps its lines in the record,
// so the uninstaller can be run again; once nothing remains, a copy of it
// in the temporary folder removes the program and its folder.
//
// Options ("/" or "-", any case): /S removes without asking and without a
// report; /? shows the options. Exit codes: 0 removed, 1 nothing done (No,
// no record, an unknown option), 2 something remains (named in the report).
#include <windows.h>

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "uninstall_rules.h"
#include "uninstall_win32.h"
#include "wizard/install_journal.h"
#include "wizard/install_run.h"

namespace {

using platform::ByteString;
using platform::WideString;
using uninstall::FromW;
using uninstall::Outcome;
using uninstall::THandle;
using uninstall::W;

constexpr wchar_t kTitle[] = L"Uninstall Tolvane OCR";
constexpr char16_t kUsage[] =
    u"UnInstall.exe [/S]\r\n\r\n"
    u"/S\tremove without asking and without a report\r\n"
    u"/?\tshow this text\r\n\r\n"
    u"Exit codes: 0 removed, 1 nothing done, 2 something remains (its lines stay in Uninstall.log).";

enum ExitCode { kExitRemoved = 0, kExitNothingDone = 1, kExitSomethingRemains = 2 };

// The record, read the way it was written: ANSI INI lines.
class TRecord {
 public:
  explicit TRecord(const WideString& file) : file_(platform::WideToAnsi(file)) {}
  std::vector<std::string> Keys(const char* section) const {
    std::vector<char> buffer(1 << 16);
    for (;;) {
      const DWORD length = GetPrivateProfileStringA(section, nullptr, "", buffer.data(),
                                                    static_cast<DWORD>(buffer.size()), file_.c_str());
      if (length + 2 < buffer.size()) {
        std::vector<std::string> keys;
        for (const char* key = buffer.data(); *key != '\0'; key += std::strlen(key) + 1) keys.emplace_back(key);
        return keys;
      }
      buffer.resize(buffer.size() * 2);
    }
  }
  WideString Value(const char* section, const std::string& key) const {
    char buffer[4096] = {};
    GetPrivateProfileStringA(section, key.c_str(), "", buffer, sizeof buffer, file_.c_str());
    return platform::AnsiToWide(buffer);
  }

 private:
  std::string file_;
};

bool IsDecimal(const std::string& key) {
  if (key.empty() || key.size() > 9) return false;
  for (char c : key)
    if (c < '0' || c > '9') return false;
  return true;
}

WideString Decimal(long long value) {
  const std::string digits = std::to_string(value);
  return WideString(digits.begin(), digits.end());
}

std::vector<WideString> Arguments() {
  std::vector<WideString> arguments;
  int count = 0;
  LPWSTR* list = CommandLineToArgvW(GetCommandLineW(), &count);
  if (list == nullptr) return arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(FromW(list[i]));
  LocalFree(list);
  return arguments;
}

// What one run did, for the record and the report.
struct TResults {
  int removed = 0;
  std::vector<WideString> changed, inUse, refused, unnamed;
  std::set<std::pair<std::string, std::string>> keptLines;  // section, key

  void Note(Outcome outcome, const WideString& what, const char* section, const std::vector<std::string>& keys) {
    switch (outcome) {
      case Outcome::kRemoved: ++removed; break;
      case Outcome::kChanged: changed.push_back(what); break;
      case Outcome::kInUse: inUse.push_back(what); break;
      case Outcome::kRefused: refused.push_back(what); break;
      case Outcome::kUnnamed: unnamed.push_back(what); break;
      case Outcome::kMissing:
      case Outcome::kNotOurs: break;
    }
    if (uninstall::KeepsRecordLines(outcome))
      for (const std::string& key : keys) keptLines.insert({section, key});
  }
  bool Complete() const { return keptLines.empty(); }
};

// The Start-menu folder the record names: its shortcuts into the folder,
// then the folder itself once empty.
Outcome RemoveMenuFolder(const WideString& menu, const WideString& programsKey, const WideString& folder,
                         const WideString& folderKey, TResults& results) {
  WideString menuFolder = menu;
  if (!menuFolder.empty() && menuFolder.back() != u'\\') menuFolder += u'\\';
  const WideString menuKey = uninstall::FinalFolderKey(menuFolder);
  if (menuKey.empty()) return Outcome::kMissing;
  // Reached through a link, the folder would be somewhere else.
  if (!uninstall::KeyIsBelow(programsKey, menuKey)) return Outcome::kRefused;
  bool oursLeft = false;
  WIN32_FIND_DATAW data;
  const HANDLE find = FindFirstFileW(W(menuFolder + u"*.lnk"), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
      const WideString link = menuFolder + FromW(data.cFileName);
      const Outcome outcome = uninstall::RemoveShortcut(link, menuKey, folder, folderKey);
      if (outcome == Outcome::kRemoved) ++results.removed;
      if (outcome == Outcome::kInUse) {
        results.inUse.push_back(link);
        oursLeft = true;
      }
    } while (FindNextFileW(find, &data));
    FindClose(find);
  }
  if (uninstall::RemoveEmptyFolder(menuFolder, programsKey)) return Outcome::kMissing;
  return oursLeft ? Outcome::kInUse : Outcome::kNotOurs;
}

// Rewrites the record with the lines of what remains, through one handle
// on the record itself.
bool KeepRemainingLines(const WideString& recordFile, const WideString& folderKey, const TResults& results) {
  const THandle file(CreateFileW(W(recordFile), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file || !uninstall::KeyIsBelow(folderKey, uninstall::FinalKeyOf(file.Get()))) return false;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file.Get(), &size) || size.QuadPart > (64 << 20)) return false;
  ByteString bytes(static_cast<size_t>(size.QuadPart), '\0');
  DWORD read = 0;
  if (!bytes.empty() && (!ReadFile(file.Get(), &bytes[0], static_cast<DWORD>(bytes.size()), &read, nullptr) ||
                         read != bytes.size()))
    return false;
  auto lower = [](std::string s) {
    for (char& c : s)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return s;
  };
  std::set<std::pair<std::string, std::string>> kept;
  for (const auto& line : results.keptLines) kept.insert({lower(line.first), lower(line.second)});
  const ByteString remaining = uninstall::RemainingRecord(bytes, [&](const ByteString& section, const ByteString& key) {
    return kept.count({lower(section), lower(key)}) > 0;
  });
  LARGE_INTEGER start = {};
  DWORD written = 0;
  return SetFilePointerEx(file.Get(), start, nullptr, FILE_BEGIN) &&
         WriteFile(file.Get(), remaining.data(), static_cast<DWORD>(remaining.size()), &written, nullptr) &&
         written == remaining.size() && SetEndOfFile(file.Get());
}

// Starts a copy of this program in the temporary folder that waits for this
// process to end, then deletes UnInstall.exe and its folder when empty. The
// copy is opened here to be deleted when its last handle closes: it
// inherits that handle, so it goes when it ends.
bool StartCleanup(const WideString& self, const WideString& folder) {
  wchar_t temp[MAX_PATH + 1] = {};
  if (GetTempPathW(MAX_PATH + 1, temp) == 0) return false;
  const WideString copy = FromW(temp) + u"TolvaneOCR-uninstall-" + Decimal(GetCurrentProcessId()) + u"-" +
                          Decimal(static_cast<long long>(GetTickCount64())) + u".exe";
  if (!CopyFileW(W(self), W(copy), TRUE)) return false;
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  const THandle copyFile(CreateFileW(W(copy), DELETE | GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, &inherit,
                                     OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  HANDLE process = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &process, SYNCHRONIZE, TRUE, 0)) {
    if (!copyFile) DeleteFileW(W(copy));
    return false;
  }
  const THandle processHandle(process);
  // No trailing backslash: it would escape the closing quote.
  WideString commandLine = u"\"" + copy + u"\" /CLEANUP=" +
                           Decimal(static_cast<long long>(reinterpret_cast<uintptr_t>(process))) + u" \"" +
                           folder.substr(0, folder.size() - 1) + u"\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info = {};
  const bool started = CreateProcessW(W(copy), reinterpret_cast<wchar_t*>(&commandLine[0]), nullptr, nullptr, TRUE, 0, nullptr, temp, &startup,
                                      &info) != FALSE;
  if (started) {
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
  } else if (!copyFile) {
    DeleteFileW(W(copy));
  }
  return started;
}

// The copy's job: once the uninstaller has ended, its program (when it
// still has this copy's bytes) and then its folder, when the record is gone
// and the folder holds nothing else.
int Cleanup(const uninstall::TOptions& options) {
  const HANDLE uninstaller = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(options.cleanupProcess));
  WaitForSingleObject(uninstaller, 60000);
  CloseHandle(uninstaller);
  const WideString folder = options.cleanupFolder + u"\\";
  const WideString folderKey = uninstall::FinalFolderKey(folder);
  if (folderKey.empty() || GetFileAttributesW(W(folder + wizard::kInstallRecordFile)) != INVALID_FILE_ATTRIBUTES)
    return 0;
  // Only the program this copy was made from: the same bytes.
  std::vector<wchar_t> self(32768);
  const DWORD length = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
  ByteString image;
  if (length == 0 || length >= self.size() || !uninstall::ReadWholeFile(FromW(self.data()), image)) return 0;
  // The ended program's image may stay mapped for a moment.
  for (int attempt = 0; attempt < 50; ++attempt) {
    const Outcome outcome = uninstall::RemoveFileWithContent(folder + u"UnInstall.exe", folderKey, image);
    if (outcome != Outcome::kInUse) break;
    Sleep(100);
  }
  uninstall::RemoveFolderItself(folder, folderKey);
  return 0;
}

WideString Listed(const WideString& heading, const std::vector<WideString>& items, size_t most = 20) {
  if (items.empty()) return WideString();
  WideString text = u"\r\n\r\n" + heading;
  for (size_t i = 0; i < items.size() && i < most; ++i) text += u"\r\n    " + items[i];
  if (items.size() > most) text += u"\r\n    ... and " + Decimal(static_cast<long long>(items.size() - most)) + u" more";
  return text;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  const uninstall::TOptions options = uninstall::ParseOptions(Arguments());
  if (options.valid && options.cleanupProcess != 0) return Cleanup(options);
  if (!options.valid || options.help) {
    if (!options.silent || options.help) MessageBoxW(nullptr, W(kUsage), kTitle, MB_OK | MB_ICONINFORMATION);
    return options.valid ? kExitRemoved : kExitNothingDone;
  }

  std::vector<wchar_t> selfBuffer(32768);
  const DWORD length = GetModuleFileNameW(nullptr, selfBuffer.data(), static_cast<DWORD>(selfBuffer.size()));
  const WideString self = FromW(selfBuffer.data());
  const WideString folder = self.substr(0, self.find_last_of(u'\\') + 1);
  if (length == 0 || length >= selfBuffer.size() || folder.empty()) return kExitNothingDone;
  // An installation run killed in this folder is undone first, from its
  // journal, before anything here is judged or removed.
  const wizard::TRecoveryOutcome recovered = wizard::RecoverInterruptedRuns(folder, nullptr);
  if (!recovered.left.empty() && !options.silent) {
    WideString text = u"An installation that did not finish could not be undone completely; still kept aside:\r\n";
    for (const WideString& left : recovered.left) text += u"\r\n" + left;
    MessageBoxW(nullptr, W(text), kTitle, MB_OK | MB_ICONWARNING);
  }
  const WideString recordFile = folder + wizard::kInstallRecordFile;
  if (GetFileAttributesW(W(recordFile)) == INVALID_FILE_ATTRIBUTES) {
    if (!options.silent)
      MessageBoxW(nullptr, W(u"No installation record (Uninstall.log) in " + folder), kTitle, MB_OK | MB_ICONERROR);
    return kExitNothingDone;
  }
  if (!options.silent) {
    const WideString question = u"Remove Tolvane OCR and its shortcuts from\r\n" + folder + u" ?";
    if (MessageBoxW(nullptr, W(question), kTitle, MB_YESNO | MB_ICONQUESTION) != IDYES) return kExitNothingDone;
  }
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const WideString folderKey = uninstall::FinalFolderKey(folder);
  const WideString selfKey = uninstall::NormalPathKey(uninstall::LongName(self));
  const uninstall::ZoneBiases biases = uninstall::MachineZoneBiases();

  const TRecord record(recordFile);
  TResults results;
  std::vector<WideString> recordedFiles;  // safe relative paths, for the folder walk
  std::vector<WideString> known = {uninstall::NormalPathKey(u"UnInstall.exe"),
                                   uninstall::NormalPathKey(wizard::kInstallRecordFile)};
  std::vector<std::string> selfLines;
  // Files gone (now or before) from a sub-folder: their lines are the only
  // way the record can name that folder to a later run.
  std::vector<std::pair<std::string, WideString>> goneFromFolders;
  for (const std::string& key : record.Keys("OCR")) {
    if (!IsDecimal(key) || std::stol(key) < 1) continue;
    const std::vector<std::string> lines = {key, "D" + key};
    const WideString relative = record.Value("OCR", key);
    if (uninstall::IsUnnamedRecordPath(relative)) {
      results.Note(Outcome::kUnnamed, relative, "OCR", lines);
      continue;
    }
    if (!uninstall::IsSafeRecordPath(relative)) {
      results.Note(Outcome::kRefused, relative, "OCR", lines);
      continue;
    }
    recordedFiles.push_back(relative);
    known.push_back(uninstall::NormalPathKey(relative));
    const WideString path = folder + relative;
    if (uninstall::NormalPathKey(uninstall::LongName(path)) == selfKey) {
      selfLines = lines;  // goes last, with its folder
      continue;
    }
    long long recorded = 0;
    if (!uninstall::ParseRecordTime(record.Value("OCR", "D" + key), recorded)) recorded = -1;
    const Outcome outcome = uninstall::RemoveRecordedFile(path, folderKey, recorded, biases);
    results.Note(outcome, relative, "OCR", lines);
    if ((outcome == Outcome::kRemoved || outcome == Outcome::kMissing) && relative.find_last_of(u"\\/") != WideString::npos)
      goneFromFolders.push_back({key, relative});
  }

  // The shortcuts, only where the record may point.
  const WideString desktop = uninstall::KnownFolder(FOLDERID_Desktop);
  const WideString programs = uninstall::KnownFolder(FOLDERID_Programs);
  const WideString desktopLink = record.Value("OCR", "0");
  if (!desktopLink.empty()) {
    Outcome outcome = Outcome::kRefused;
    if (uninstall::IsLocalPathBelow(desktop, desktopLink, uninstall::LongName))
      outcome = uninstall::RemoveShortcut(desktopLink, uninstall::FinalFolderKey(desktop), folder, folderKey);
    results.Note(outcome, desktopLink, "OCR", {"0", "D0"});
  }
  const WideString menu = record.Value("MenuDir", "1");
  if (!menu.empty()) {
    Outcome outcome = Outcome::kRefused;
    if (uninstall::IsLocalPathBelow(programs, menu, uninstall::LongName))
      outcome = RemoveMenuFolder(menu, uninstall::FinalFolderKey(programs), folder, folderKey, results);
    if (outcome == Outcome::kRefused) results.refused.push_back(menu);
    if (uninstall::KeepsRecordLines(outcome)) results.keptLines.insert({"MenuDir", "1"});
  }

  for (const WideString& sub : uninstall::FoldersToRemove(recordedFiles))
    uninstall::RemoveEmptyFolder(folder + sub, folderKey);

  bool complete = results.Complete();
  bool cleanup = false;
  if (complete) {
    // The record goes through a handle checked like every other file.
    complete = uninstall::RemoveRecordedFile(recordFile, folderKey, -2, {}) == Outcome::kRemoved;
    if (complete) {
      uninstall::ForgetInstallPath(folder);
      uninstall::RemoveAppsEntries(folder);
      cleanup = StartCleanup(self, folder);
    }
  } else {
    for (const std::string& line : selfLines) results.keptLines.insert({"OCR", line});
    // A folder that stays (the user's files in it, or a kept file) is
    // tried again by the run that finishes, walking up from these lines.
    for (const auto& gone : goneFromFolders) {
      const WideString sub = gone.second.substr(0, gone.second.find_last_of(u"\\/"));
      const DWORD attributes = GetFileAttributesW(W(folder + sub));
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        results.keptLines.insert({"OCR", gone.first});
        results.keptLines.insert({"OCR", "D" + gone.first});
      }
    }
    if (!KeepRemainingLines(recordFile, folderKey, results)) results.inUse.push_back(wizard::kInstallRecordFile);
  }
  // What the record does not name stays, and is named: the user's own
  // files, and a file whose name the record's code page could not spell.
  std::vector<WideString> kept = results.changed;
  kept.insert(kept.end(), results.inUse.begin(), results.inUse.end());
  for (const WideString& path : kept) known.push_back(uninstall::NormalPathKey(path));
  const std::vector<WideString> left = uninstall::LeftBehind(folder, known);
  if (SUCCEEDED(com)) CoUninitialize();

  if (!options.silent) {
    WideString report = complete ? u"Tolvane OCR was removed (" : u"Tolvane OCR was removed in part (";
    report += Decimal(results.removed) + u" files and shortcuts).";
    report += Listed(u"Changed after the installation, so kept:", results.changed);
    report += Listed(u"Could not be deleted (in use or access denied), so kept:", results.inUse);
    report += Listed(u"Outside the installation, Desktop or Programs folder (by the record or through a link), so not touched:", results.refused);
    report += Listed(u"Left in the installation folder, not named by the record:", left);
    if (!complete) {
      report += u"\r\n\r\nUninstall.log keeps the lines of what remains; run UnInstall.exe again to remove it:\r\n    " +
                folder;
    } else if (!cleanup) {
      report += u"\r\n\r\nUnInstall.exe and its folder stay; delete them by hand:\r\n    " + folder;
    } else if (!left.empty()) {
      report += u"\r\n\r\nThe folder stays with what is named above:\r\n    " + folder;
    }
    MessageBoxW(nullptr, W(report), kTitle, MB_OK | (complete ? MB_ICONINFORMATION : MB_ICONWARNING));
  }
  return complete ? kExitRemoved : kExitSomethingRemains;
}
