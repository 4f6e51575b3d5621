#include "wizard_win32/install_run.h"

#include <commctrl.h>

#include <string>

#include "wizard/identity.h"
#include "wizard/page_flow.h"
#include "wizard_win32/dialogs.h"
#include "wizard_win32/record_file.h"
#include "wizard_win32/space_probe.h"
#include "wizard_win32/shortcuts.h"
#include "wizard_win32/system_helpers.h"

namespace wizard_win32 {

// Gives the file's last write time as the record's number, or -1 when the path is missing, names a
// folder or has a time that cannot be converted. Execute hands this function to the session.
int32_t RecordTimeOf(const WideString& path) {
  // Not a search: a "?" standing for a character the code page lacks must
  // not match some other file.
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(platform::WideToAnsi(path).c_str(), GetFileExInfoStandard, &data)) return -1;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return -1;
  FILETIME local;
  SYSTEMTIME calendar;
  // File times are in UTC, so the time is shifted to the local zone before it is split into
  // calendar fields: 10:00 UTC becomes 12:00 on a machine two hours ahead. Fractions of a second
  // are dropped.
  if (!FileTimeToLocalFileTime(&data.ftLastWriteTime, &local) || !FileTimeToSystemTime(&local, &calendar)) return -1;
  return wizard::RecordTimeValue({calendar.wYear, calendar.wMonth, calendar.wDay, calendar.wHour, calendar.wMinute,
                                  calendar.wSecond});
}

// Writes one line straight to the file, with no batch in between, unlike AddRecordLine.
void WriteRecordLine(const WideString& recordFile, const wizard::TRecordLine& line) {
  // Fire and forget: a record that cannot be written does not stop the
  // installation.
  using platform::WideToAnsi;
  WritePrivateProfileStringA(WideToAnsi(line.section).c_str(), WideToAnsi(line.key).c_str(),
                             WideToAnsi(line.value).c_str(), WideToAnsi(recordFile).c_str());
}

void AddRecordLine(wizard::TRecordWriter& record, const wizard::TRecordLine& line) {
  using platform::WideToAnsi;
  // The writer takes ANSI bytes, so all three parts are converted before they join the batch.
  record.Add(WideToAnsi(line.section), WideToAnsi(line.key), WideToAnsi(line.value));
}

TInstallRun::TInstallRun(zipcomp::TZipExtractor& extractor, TInstallView& view) : extractor_(extractor), view_(view) {
  // The component's settings as the form stores them, and only these four
  // events bound.
  extractor_.SetRecreateDirs(true);
  extractor_.SetOverwriteMode(zipcomp::ifDiff);
  extractor_.SetDoAll(true);
  extractor_.SetReplaceReadOnly(true);
  // For timing only: ZX_SETUP_WORKERS may set the decoding threads (the
  // installation benchmark compares one thread with the default).
  char workers[8] = {};
  const DWORD length = GetEnvironmentVariableA(wizard::kWorkersVariable, workers, sizeof workers);
  if (length > 0 && length < sizeof workers) {
    const int n = wizard::WorkersSetting(platform::ByteString(workers, length));
    if (n > 0) extractor_.SetWorkers(n);
  }
  extractor_.OnTotalPercentDone = [this](zipcomp::TObject*, int percent) { TotalPercentDone(percent); };
  extractor_.OnStartUnZip = [this](zipcomp::TObject*, int index, WideString& fname, bool& skip) {
    StartUnZip(index, fname, skip);
  };
  extractor_.OnSkippingFile = [this](zipcomp::TObject*, zipcomp::TSkipReason reason, const WideString& fname,
                                     int index, bool& retry) { SkippingFile(reason, fname, index, retry); };
  extractor_.OnEndUnZip = [this](zipcomp::TObject*, int index, const WideString& fname) { EndUnZip(index, fname); };
}

void TInstallRun::Execute(const wizard::TInstallSettings& settings) {
  folder_ = settings.folder;
  record_ = MakeRecordWriter(folder_ + wizard::kInstallRecordFile);
  // Whatever ends the run, the lines of the files completed so far reach
  // the record.
  struct TRecordFlush {
    wizard::TRecordWriter& record;
    ~TRecordFlush() { record.Flush(); }
  } recordFlush{*record_};
  wizard::TInstallOps ops;
  ops.prepareExtraction = [this](const platform::ByteString& password, const WideString& destDir) {
    extractor_.SetPassword(password);
    extractor_.SetDestDir(destDir);
  };
  ops.checkSpace = [this] { wizard::CheckFreeSpace(view_.Texts(), folder_, SystemSpaceOps(extractor_)); };
  ops.unZip = [this] {
    wrongPassword_ = 0;
    extractor_.UnZip();
    record_->Flush();
    return wrongPassword_;
  };
  ops.createShortcut = [](const WideString& target, const WideString& linkName, int kind,
                          const WideString& subFolder) {
    WideString folder;
    CreateShortcut(target, linkName, kind, subFolder, folder);
    return folder;
  };
  ops.writeRecordLine = [this](const wizard::TRecordLine& line) { AddRecordLine(*record_, line); };
  ops.fileExists = [](const WideString& path) { return IsExistingFile(path); };
  ops.saveInstallPath = [](const WideString& keyPath, const WideString& folder) {
    TUserKey key(keyPath);
    if (key.Open()) key.WriteString(wizard::kInstallPathValue, folder);
  };
  wizard::RunInstallation(view_.Texts(), settings, ops);
}

void TInstallRun::TotalPercentDone(int percent) {
  view_.ShowProgress(percent);
  // Fired every 32 KB of output: a long file does not hold back the lines
  // of the files before it.
  if (record_) record_->FlushIfDue();
}

void TInstallRun::StartUnZip(int, WideString& fname, bool&) {
  view_.ShowStatus(wizard::CopyingText(view_.Texts(), fname));
}

void TInstallRun::SkippingFile(zipcomp::TSkipReason reason, const WideString& fname, int, bool& retry) {
  if (reason == zipcomp::srBadPassword) ++wrongPassword_;
  if (reason != zipcomp::srFileOpenError && reason != zipcomp::srCreateError) return;
  if (Confirm(view_.Owner(), wizard::RetryQuestion(view_.Texts(), fname), view_.Texts())) {
    retry = true;
    return;
  }
  retry = false;
  EndProgram();
}

void TInstallRun::EndUnZip(int fileIndex, const WideString& fname) {
  for (const wizard::TRecordLine& line :
       wizard::FileRecordLines(fileIndex, wizard::RecordPathOf(folder_, fname), RecordTimeOf(fname)))
    AddRecordLine(*record_, line);
  record_->FlushIfDue();
}

}  // namespace wizard_win32
