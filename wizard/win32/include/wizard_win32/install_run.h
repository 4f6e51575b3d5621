// The installing page at work: the extraction component as the form sets it
// up, its four events feeding the page and the install record, and the
// system side of the installation run (record file, shortcuts, registry).
#pragma once

#include <windows.h>

#include <memory>

#include "localization/translation.h"
#include "wide.h"
#include "wizard/install_run.h"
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

// Binds the extraction component to an installing page.
class TInstallRun {
 public:
  TInstallRun(zipcomp::TZipExtractor& extractor, TInstallView& view);
  TInstallRun(const TInstallRun&) = delete;
  TInstallRun& operator=(const TInstallRun&) = delete;

  // Steps 3 to 12 of Install. Errors of the extraction and of the shell's
  // link object leave as exceptions.
  void Execute(const wizard::TInstallSettings& settings);

 private:
  void TotalPercentDone(int percent);
  void StartUnZip(int fileIndex, WideString& fname, bool& skip);
  void SkippingFile(zipcomp::TSkipReason reason, const WideString& fname, int fileIndex, bool& retry);
  void EndUnZip(int fileIndex, const WideString& fname);

  zipcomp::TZipExtractor& extractor_;
  TInstallView& view_;
  WideString folder_;
  int wrongPassword_ = 0;  // entries of this run the password did not open
  // The record's lines of this run, written in batches: those of the files
  // completed so far within a quarter second, the rest at the end of each
  // phase (extraction, shortcuts), also when the run ends in an error.
  std::unique_ptr<wizard::TRecordWriter> record_;
};

}  // namespace wizard_win32
