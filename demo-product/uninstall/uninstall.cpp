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
// in a private temporary folder removes the program and its folder
// (cleanup_win32.h).
//
// The record is read once, by its Unicode name, through a handle held for
// the whole run: a record with a second name (a hard link), or one that
// ordinary users may write, is refused before anything is touched, since
// it could name anything inside the folder. A full path it gives under
// none of this user's folders is reported and its line dropped.
//
// Options ("/" or "-", any case): /S removes without asking and without a
// report; /LOG=FILE appends what it did and refused to FILE (UTF-8);
// /LANG=en, zh-CN or zh-TW chooses the language of its boxes (else the one
// the setup installed in); /? shows the options. Exit codes: 0 removed, 1 nothing done (No, no record
// or one it refuses, an unknown option), 2 something remains (named in the
// report).
#include <windows.h>

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "cleanup_win32.h"
#include "localization/translation.h"
#include "platform/log_file.h"
#include "uninstall_rules.h"
#include "uninstall_texts.h"
#include "uninstall_win32.h"
#include "wizard/install_journal.h"
#include "wizard/install_record.h"
#include "wizard/registry_paths.h"
#include "wizard/setup_log.h"
#include "wizard/text_rules.h"
#include "wizard_win32/installation_guard.h"

namespace {

// Whether a recorded path may name this program itself: by its own last
// name, or by a short alias (with "~") or a form the system reads as another
// (trailing dots or blanks, a stream). Only those are resolved to their long
// form, which reads every folder on the way.
bool MayNameSelf(const platform::WideString& key, const platform::WideString& selfLeaf) {
  const platform::WideString leaf = key.substr(key.find_last_of(u'\\') + 1);
  if (leaf == selfLeaf || leaf.find_first_of(u"~:") != platform::WideString::npos) return true;
  return !leaf.empty() && (leaf.back() == u'.' || leaf.back() == u' ');
}

using platform::ByteString;
using platform::WideString;
using uninstall::FromW;
using uninstall::Outcome;
using uninstall::THandle;
using uninstall::W;

using uninstall::Say;
using uninstall::TText;

constexpr int kLogLanguage = 3;  // the log is written in English
constexpr size_t kRemovingThreads = 4;

enum ExitCode { kExitRemoved = 0, kExitNothingDone = 1, kExitSomethingRemains = 2, kExitAnotherRun = 4 };

// The system's conversions, as its INI writer made the record.
wizard::TIniCodec RecordCodec() {
  auto decode = [](UINT codePage, const ByteString& bytes) {
    if (bytes.empty()) return WideString();
    const int n = MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    if (n <= 0) return WideString();
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), &wide[0], n);
    return WideString(reinterpret_cast<const char16_t*>(wide.data()), wide.size());
  };
  auto encode = [](UINT codePage, const WideString& text) {
    if (text.empty()) return ByteString();
    const int n =
        WideCharToMultiByte(codePage, 0, W(text), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return ByteString();
    ByteString bytes(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(codePage, 0, W(text), static_cast<int>(text.size()), &bytes[0], n, nullptr, nullptr);
    return bytes;
  };
  wizard::TIniCodec codec;
  codec.ansiToWide = [decode](const ByteString& b) { return decode(CP_ACP, b); };
  codec.wideToAnsi = [encode](const WideString& t) { return encode(CP_ACP, t); };
  codec.utf8ToWide = [decode](const ByteString& b) { return decode(CP_UTF8, b); };
  codec.wideToUtf8 = [encode](const WideString& t) { return encode(CP_UTF8, t); };
  return codec;
}

// /LOG=FILE: one time-stamped UTF-8 line per fact, appended. The name is
// opened once, without following a link at it: one that is a link, has a
// second name or belongs to another user is refused, and the run goes on
// without a log (its report says so).
class TLog {
 public:
  explicit TLog(const uninstall::TOptions& options) {
    if (!options.log) return;
    file_ = platform::AppendLog::Open(options.logFile, refusal_, systemText_);
    if (!file_) refusedFile_ = options.logFile;
  }
  void Line(const WideString& text) const {
    if (!file_) return;
    SYSTEMTIME t;
    GetLocalTime(&t);
    file_->Append(
        wizard::LogLine({t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond}, platform::WideToUtf8(text)));
  }
  void List(const WideString& heading, const std::vector<WideString>& items) const {
    for (const WideString& item : items) Line(heading + u" " + item);
  }
  // For the last box: empty, or why the log asked for was not written.
  WideString Refusal() const {
    using R = platform::AppendLog::Refusal;
    if (refusedFile_.empty()) return WideString();
    WideString text = u"\r\n\r\nThe log " + refusedFile_ + u" was not written: ";
    switch (refusal_) {
      case R::kLink:
      case R::kSeveralNames: return text + u"the name is a link, or the file has more than one name.";
      case R::kOtherOwner: return text + u"the file belongs to another user.";
      default: break;
    }
    WideString reason;
    if (!platform::Utf8ToWide(systemText_, reason)) reason = u"it cannot be opened";
    return text + (reason.empty() ? WideString(u"it cannot be opened") : reason) + u".";
  }

 private:
  std::unique_ptr<platform::AppendLog> file_;
  WideString refusedFile_;
  platform::AppendLog::Refusal refusal_ = platform::AppendLog::Refusal::kNone;
  std::string systemText_;
};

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

// A section or key name as the INI reader matches it: ASCII letters in
// either case.
WideString Folded(WideString name) {
  for (char16_t& c : name)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  return name;
}

// What one run did, for the record and the report.
struct TResults {
  int removed = 0;
  std::vector<WideString> changed, inUse, refused, foreign, unnamed;
  std::set<std::pair<WideString, WideString>> keptLines;  // section, key, folded

  void Keep(const WideString& section, const WideString& key) { keptLines.insert({Folded(section), Folded(key)}); }
  void Note(Outcome outcome, const WideString& what, const WideString& section, const std::vector<WideString>& keys) {
    switch (outcome) {
      case Outcome::kRemoved: ++removed; break;
      case Outcome::kChanged: changed.push_back(what); break;
      case Outcome::kInUse: inUse.push_back(what); break;
      case Outcome::kRefused: refused.push_back(what); break;
      case Outcome::kForeign: foreign.push_back(what); break;
      case Outcome::kUnnamed: unnamed.push_back(what); break;
      case Outcome::kMissing:
      case Outcome::kNotOurs: break;
    }
    if (uninstall::KeepsRecordLines(outcome))
      for (const WideString& key : keys) Keep(section, key);
  }
  bool Kept(const WideString& section, const WideString& key) const {
    return keptLines.count({Folded(section), Folded(key)}) > 0;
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

// Runs `work(i)` for each i below `count` on a few threads at once: each
// recorded file is judged and removed through a handle of its own, so one
// file's answers from the system need not wait for another's (under Wine
// each is a round trip to its server; on Windows the scanners look at
// each delete).
void AtOnce(size_t count, const std::function<void(size_t)>& work) {
  std::atomic<size_t> next{0};
  const auto run = [&] {
    for (size_t i = next++; i < count; i = next++) work(i);
  };
  std::vector<std::thread> helpers;
  for (size_t t = 1; t < std::min<size_t>(kRemovingThreads, count / 64 + 1); ++t) {
    try {
      helpers.emplace_back(run);
    } catch (const std::system_error&) {
      break;  // the others take its share
    }
  }
  run();
  for (std::thread& helper : helpers) helper.join();
}

// What the record does not name stays, and is named: the user's own files,
// and a file whose name the record's code page could not spell. `known`:
// the record's own names; what was kept (changed, in use) is named as such.
std::vector<WideString> LeftInFolder(const WideString& folder, std::vector<WideString> known,
                                     const TResults& results) {
  for (const auto* kept : {&results.changed, &results.inUse})
    for (const WideString& path : *kept) known.push_back(uninstall::NormalPathKey(path));
  return uninstall::LeftBehind(folder, known);
}

// Why a record is refused before anything is touched; none when it is not.
std::optional<TText> RecordRefusal(uninstall::RecordState state, const wizard::TInstallRecord& record) {
  using uninstall::RecordState;
  switch (state) {
    case RecordState::kRead:
      if (record.HasFileLines()) return std::nullopt;
      return TText::kNoFileLines;
    case RecordState::kAbsent: return TText::kAbsent;
    case RecordState::kUnreadable: return TText::kUnreadable;
    case RecordState::kLinked: return TText::kLinked;
    case RecordState::kElsewhere: return TText::kElsewhere;
    case RecordState::kNoAccessList: return TText::kNoAccessList;
    case RecordState::kWritableByOthers: return TText::kWritableByOthers;
  }
  return TText::kUnreadable;
}

WideString Listed(TText heading, const std::vector<WideString>& items, int language, size_t most = 20) {
  if (items.empty()) return WideString();
  WideString text = u"\r\n\r\n" + Say(heading, language);
  for (size_t i = 0; i < items.size() && i < most; ++i) text += u"\r\n    " + items[i];
  if (items.size() > most)
    text += u"\r\n    " +
            wizard::FormatWithArgument(Say(TText::kMore, language), Decimal(static_cast<long long>(items.size() - most)));
  return text;
}

// The language of the boxes: /LANG=, else the one the setup installed in,
// else the system's code page's.
int BoxLanguage(const uninstall::TOptions& options) {
  if (options.language != 0) return options.language;
  std::vector<wchar_t> self(32768);
  const DWORD length = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
  if (length > 0 && length < self.size()) {
    const WideString path = FromW(self.data());
    const int installed = uninstall::InstalledLanguage(path.substr(0, path.find_last_of(u'\\') + 1));
    if (installed != 0) return installed;
  }
  return localization::LanguageForCodePage(GetACP());
}

int Box(const WideString& text, int language, UINT flags) {
  return MessageBoxW(nullptr, W(text), W(Say(TText::kTitle, language)), flags);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // Before anything can load a library: from the system's folder only,
  // never from beside this program.
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  const uninstall::TOptions options = uninstall::ParseOptions(Arguments());
  // The copy that removes the uninstaller says nothing, whatever it was given.
  if (options.cleanup) return options.valid ? uninstall::RunCleanup(options.cleanupHandles) : kExitNothingDone;
  const int language = BoxLanguage(options);
  if (!options.valid || options.help) {
    if (!options.silent || options.help) Box(Say(TText::kUsage, language), language, MB_OK | MB_ICONINFORMATION);
    return options.valid ? kExitRemoved : kExitNothingDone;
  }
  const TLog log(options);

  std::vector<wchar_t> selfBuffer(32768);
  const DWORD length = GetModuleFileNameW(nullptr, selfBuffer.data(), static_cast<DWORD>(selfBuffer.size()));
  const WideString self = FromW(selfBuffer.data());
  const WideString folder = self.substr(0, self.find_last_of(u'\\') + 1);
  if (length == 0 || length >= selfBuffer.size() || folder.empty()) return kExitNothingDone;
  // One installation or removal at a time, for the whole run.
  wizard_win32::TInstallationMutex oneAtATime;
  if (!oneAtATime.Take()) {
    log.Line(u"Another installation or removal is running; nothing was removed from " + folder);
    if (!options.silent) Box(Say(TText::kAnotherRun, language), language, MB_OK | MB_ICONWARNING);
    return kExitAnotherRun;
  }
  // An installation run killed in this folder is undone first, from its
  // journal, before anything here is judged or removed.
  const wizard::TRecoveryOutcome recovered = wizard::RecoverInterruptedRuns(
      folder,
      [&log](const ByteString& step) {
        WideString text;
        if (platform::Utf8ToWide(step, text)) log.Line(text);
      },
      wizard::UndoPatience(), wizard_win32::RecoveryTrust());
  log.List(u"Still kept aside by an installation that did not finish:", recovered.left);
  if (!recovered.left.empty() && !options.silent) {
    WideString text = Say(TText::kEarlierRunLeft, language);
    for (const WideString& left : recovered.left) text += u"\r\n" + left;
    Box(text, language, MB_OK | MB_ICONWARNING);
  }
  const WideString recordFile = folder + wizard::kInstallRecordFile;
  if (GetFileAttributesW(W(recordFile)) == INVALID_FILE_ATTRIBUTES) {
    log.Line(wizard::FormatWithArgument(Say(TText::kNoRecord, kLogLanguage), folder) + u"; nothing done.");
    if (!options.silent)
      Box(wizard::FormatWithArgument(Say(TText::kNoRecord, language), folder) + log.Refusal(), language,
          MB_OK | MB_ICONERROR);
    return kExitNothingDone;
  }
  if (!options.silent) {
    const WideString question = wizard::FormatWithArgument(Say(TText::kQuestion, language), folder);
    if (Box(question, language, MB_YESNO | MB_ICONQUESTION) != IDYES) return kExitNothingDone;
  }
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const WideString folderKey = uninstall::FinalFolderKey(folder);
  const WideString selfKey = uninstall::NormalPathKey(uninstall::LongName(self));
  const WideString selfLeaf = selfKey.substr(selfKey.find_last_of(u'\\') + 1);
  const uninstall::ZoneBiases biases = uninstall::MachineZoneBiases();

  // The record, read once by its Unicode name through a checked handle
  // held to the end: nothing is touched unless it can be trusted.
  const wizard::TIniCodec codec = RecordCodec();
  THandle recordHandle;
  ByteString recordBytes;
  const uninstall::RecordState recordState = uninstall::OpenRecord(recordFile, folderKey, recordHandle, recordBytes);
  const wizard::TInstallRecord record = wizard::TInstallRecord::Parse(recordBytes, codec);
  const std::optional<TText> refusal =
      folderKey.empty() ? std::optional<TText>(TText::kFolderNotOpened) : RecordRefusal(recordState, record);
  if (refusal) {
    if (SUCCEEDED(com)) CoUninitialize();
    log.Line(Say(*refusal, kLogLanguage) + u" " + Say(TText::kNothingRemoved, kLogLanguage) + u" " + folder);
    if (!options.silent)
      Box(Say(*refusal, language) + u"\r\n\r\n" + Say(TText::kNothingRemoved, language) + u"\r\n    " + folder +
              log.Refusal(),
          language, MB_OK | MB_ICONERROR);
    return kExitNothingDone;
  }

  TResults results;
  std::vector<WideString> recordedFiles;  // safe relative paths, for the folder walk
  std::vector<WideString> known = {uninstall::NormalPathKey(u"UnInstall.exe"),
                                   uninstall::NormalPathKey(wizard::kInstallRecordFile)};
  std::vector<WideString> selfLines;
  // Files gone (now or before) from a sub-folder: their lines are the only
  // way the record can name that folder to a later run.
  std::vector<std::pair<WideString, WideString>> goneFromFolders;
  // What each line is, in the record's order; the files it names are then
  // removed a few at a time, and their outcomes taken in that order again.
  // One that could not be deleted is tried once more alone: two lines may
  // name one file (another spelling, a short name), and the handle of one
  // keeps the other's open out.
  const std::vector<wizard::TRecordedFile> files = record.Files();
  std::vector<std::optional<Outcome>> outcomes(files.size());
  std::vector<size_t> toRemove;
  for (size_t i = 0; i < files.size(); ++i) {
    const WideString& relative = files[i].path;
    if (uninstall::IsUnnamedRecordPath(relative)) {
      outcomes[i] = Outcome::kUnnamed;
      continue;
    }
    if (!uninstall::IsSafeRecordPath(relative)) {
      outcomes[i] = Outcome::kRefused;
      continue;
    }
    recordedFiles.push_back(relative);
    known.push_back(uninstall::NormalPathKey(relative));
    const WideString path = folder + relative;
    if (MayNameSelf(uninstall::NormalPathKey(path), selfLeaf) &&
        uninstall::NormalPathKey(uninstall::LongName(path)) == selfKey) {
      selfLines = {files[i].key, u"D" + files[i].key};  // goes last, with its folder
      continue;
    }
    toRemove.push_back(i);
  }
  const auto remove = [&](size_t i) {
    outcomes[i] = uninstall::RemoveRecordedFile(folder + files[i].path, folderKey, files[i].time, biases);
  };
  AtOnce(toRemove.size(), [&](size_t n) { remove(toRemove[n]); });
  for (const size_t i : toRemove)
    if (outcomes[i] == Outcome::kInUse) remove(i);
  for (size_t i = 0; i < files.size(); ++i) {
    if (!outcomes[i]) continue;
    const Outcome outcome = *outcomes[i];
    const WideString& relative = files[i].path;
    results.Note(outcome, relative, wizard::kRecordFilesSection, {files[i].key, u"D" + files[i].key});
    if ((outcome == Outcome::kRemoved || outcome == Outcome::kMissing) && relative.find_last_of(u"\\/") != WideString::npos)
      goneFromFolders.push_back({files[i].key, relative});
  }

  // The shortcuts, only where the record may point: below this user's
  // Desktop and Programs folders as the system reports them (on a network
  // share too). A value under neither names nothing this run may touch,
  // now or later: reported, and its line dropped.
  const WideString desktop = uninstall::KnownFolder(FOLDERID_Desktop);
  const WideString programs = uninstall::KnownFolder(FOLDERID_Programs);
  const WideString desktopLink = record.DesktopShortcut();
  if (!desktopLink.empty()) {
    Outcome outcome = Outcome::kForeign;
    if (uninstall::IsRecordedPathBelow(desktop, desktopLink, uninstall::LongName))
      outcome = uninstall::RemoveShortcut(desktopLink, uninstall::FinalFolderKey(desktop), folder, folderKey);
    results.Note(outcome, desktopLink, wizard::kRecordFilesSection, {u"0", u"D0"});
  }
  const WideString menu = record.MenuFolder();
  if (!menu.empty()) {
    Outcome outcome = Outcome::kForeign;
    if (uninstall::IsRecordedPathBelow(programs, menu, uninstall::LongName))
      outcome = RemoveMenuFolder(menu, uninstall::FinalFolderKey(programs), folder, folderKey, results);
    if (outcome == Outcome::kRefused) results.refused.push_back(menu);
    if (outcome == Outcome::kForeign) results.foreign.push_back(menu);
    if (uninstall::KeepsRecordLines(outcome)) results.Keep(wizard::kRecordMenuSection, u"1");
  }

  for (const WideString& sub : uninstall::FoldersToRemove(recordedFiles))
    uninstall::RemoveEmptyFolder(folder + sub, folderKey);

  bool complete = results.Complete();
  bool cleanup = false;
  std::vector<WideString> left;
  if (complete) {
    // The record goes through the handle it was read by.
    complete = uninstall::DeleteRecord(recordHandle.Get());
    recordHandle.Reset();
    // What stays is read before the copy starts: from then on the folder
    // is the copy's to remove.
    left = LeftInFolder(folder, known, results);
    if (complete) {
      uninstall::ForgetInstallPath(folder);
      uninstall::ForgetInstalledVersion(folder);
      uninstall::RemoveAppsEntries(self);
      // Emptied by the setup's own runs as they end; one left by an older
      // setup goes here.
      wizard_win32::RemoveKeyIfEmpty(wizard_win32::TrustedRoot(), wizard::kJournalsKey);
      cleanup = uninstall::StartCleanup(self, folder, folderKey);
    }
  } else {
    for (const WideString& line : selfLines) results.Keep(wizard::kRecordFilesSection, line);
    // A folder that stays (the user's files in it, or a kept file) is
    // tried again by the run that finishes, walking up from these lines.
    for (const auto& gone : goneFromFolders) {
      const WideString sub = gone.second.substr(0, gone.second.find_last_of(u"\\/"));
      const DWORD attributes = GetFileAttributesW(W(folder + sub));
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        results.Keep(wizard::kRecordFilesSection, gone.first);
        results.Keep(wizard::kRecordFilesSection, u"D" + gone.first);
      }
    }
    const ByteString remaining = record.Kept(
        [&](const WideString& section, const WideString& key) { return results.Kept(section, key); }, codec);
    if (!uninstall::ReplaceRecord(recordHandle.Get(), remaining)) results.inUse.push_back(wizard::kInstallRecordFile);
    recordHandle.Reset();
    left = LeftInFolder(folder, known, results);
  }
  if (SUCCEEDED(com)) CoUninitialize();

  log.Line((complete ? u"Removed from " : u"Removed in part from ") + folder + u": " + Decimal(results.removed) +
           u" files and shortcuts.");
  log.List(Say(TText::kChangedHeading, kLogLanguage), results.changed);
  log.List(Say(TText::kInUseHeading, kLogLanguage), results.inUse);
  log.List(Say(TText::kRefusedHeading, kLogLanguage), results.refused);
  log.List(Say(TText::kForeignHeading, kLogLanguage), results.foreign);
  log.List(Say(TText::kLeftHeading, kLogLanguage), left);
  if (complete && !cleanup) log.Line(u"UnInstall.exe and its folder stay: " + folder);
  if (cleanup && !left.empty()) log.Line(Say(TText::kFolderStays, kLogLanguage) + u" " + folder);
  if (!options.silent) {
    WideString report = wizard::FormatWithArgument(
        Say(complete ? TText::kRemoved : TText::kRemovedInPart, language), Decimal(results.removed));
    report += Listed(TText::kChangedHeading, results.changed, language);
    report += Listed(TText::kInUseHeading, results.inUse, language);
    report += Listed(TText::kRefusedHeading, results.refused, language);
    report += Listed(TText::kForeignHeading, results.foreign, language);
    report += Listed(TText::kLeftHeading, left, language);
    if (!complete) {
      report += u"\r\n\r\n" + Say(TText::kRunAgain, language) + u"\r\n    " + folder;
    } else if (!cleanup) {
      report += u"\r\n\r\n" + Say(TText::kDeleteByHand, language) + u"\r\n    " + folder;
    } else if (!left.empty()) {
      report += u"\r\n\r\n" + Say(TText::kFolderStays, language) + u"\r\n    " + folder;
    }
    report += log.Refusal();
    Box(report, language, MB_OK | (complete ? MB_ICONINFORMATION : MB_ICONWARNING));
  }
  return complete ? kExitRemoved : kExitSomethingRemains;
}
