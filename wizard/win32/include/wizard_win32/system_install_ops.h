// The system side of the installation run on Windows, for the wizard and
// the unattended run alike: the record file, shortcuts, registry and the
// journal's pointer as TInstallOps, and the decoding threads' setting.
#pragma once

#include <windows.h>

#include "localization/translation.h"
#include "wide.h"
#include "wizard/install_run.h"
#include "wizard/record_writer.h"
#include "zipextractor.h"

namespace wizard_win32 {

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

}  // namespace wizard_win32
