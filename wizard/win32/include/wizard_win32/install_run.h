// The installing page at work: the installation run of wizard/core driven
// by the page (progress, status, the retry question, Cancel), with the
// system side of the run (record file, shortcuts, registry).
#pragma once

#include <windows.h>

#include "localization/translation.h"
#include "wide.h"
#include "wizard/install_run.h"
#include "wizard/install_session.h"
#include "wizard/record_writer.h"
#include "zipextractor.h"

namespace wizard_win32 {

// What the installing page shows and asks, supplied by the form.
class TInstallView {
 public:
  virtual ~TInstallView() = default;
  virtual HWND Owner() const = 0;
  virtual const localization::TTranslation& Texts() const = 0;
  virtual void ShowProgress(int percent) = 0;
  virtual void ShowStatus(const WideString& text) = 0;
  // The installation folder F as the destination page left it.
  virtual WideString Folder() const = 0;
  // Cancel was confirmed, or the window is being closed, while the run is
  // on: it stops at its next step and undoes what it did.
  virtual bool StopRequested() const = 0;
};

// The record's time value of the file at `path`, looked up under its name
// in the ANSI code page, as the record's readers see it; -1 when no file
// answers to that name.
int32_t RecordTimeOf(const WideString& path);

// Writes one line into the record file through the system's INI writer, in
// the ANSI code page: one read and one rewrite of the whole file per line.
// The installation queues its lines on a TRecordWriter instead, which
// leaves the same bytes.
void WriteRecordLine(const WideString& recordFile, const wizard::TRecordLine& line);

// Queues one line on the record writer, in the ANSI code page as the
// system's INI writer takes it.
void AddRecordLine(wizard::TRecordWriter& record, const wizard::TRecordLine& line);

// The system calls of the run on Windows (shortcuts, the record, the saved
// folder), for the wizard and the unattended run alike.
// The record is written in batches; the space check reads the payload's
// entries from `extractor`. `texts` must outlive the run.
wizard::TInstallOps SystemInstallOps(const WideString& folder, zipcomp::TZipExtractor& extractor,
                                     const localization::TTranslation& texts);

// Writes the product's entry in the list of installed programs: below
// HKEY_LOCAL_MACHINE when the setup may, else below HKEY_CURRENT_USER.
bool RegisterUninstallEntry(const wizard::TUninstallEntry& entry);

// Applies the measurement setting of the decoding threads (ZX_SETUP_WORKERS).
void ApplyWorkersSetting(zipcomp::TZipExtractor& extractor);

// Binds the extraction component to an installing page.
class TInstallRun : private wizard::TInstallDriver {
 public:
  TInstallRun(zipcomp::TZipExtractor& extractor, TInstallView& view);
  TInstallRun(const TInstallRun&) = delete;
  TInstallRun& operator=(const TInstallRun&) = delete;

  // Steps 3 to 12 of Install. Errors of the extraction and of the shell's
  // link object leave as exceptions, after the folder was put back;
  // EInstallCancelled when the user stopped the run.
  void Execute(const wizard::TInstallSettings& settings);
  // The system ends the session while the run is on the stack below:
  // undone now (one try per step) or, when the system will not wait, the
  // journal is left for the next start.
  wizard::TUndoOutcome EndSession(bool undo) { return session_.EndNow(undo); }

 private:
  void ShowProgress(int percent) override;
  void ShowStatus(const WideString& outputPath) override;
  bool AskRetry(const WideString& file) override;
  bool StopRequested() override;
  void Note(const platform::ByteString& line) override;
  void LeftBehind(const std::vector<WideString>& left, bool afterUndo) override;

  zipcomp::TZipExtractor& extractor_;
  TInstallView& view_;
  wizard::TInstallSession session_;
};

}  // namespace wizard_win32
