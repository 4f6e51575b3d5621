// The install record's file on Windows: the batched writer bound to the
// file and to the conversions of the system's INI writer.
#pragma once

#include <memory>

#include "wide.h"
#include "wizard/record_writer.h"

namespace wizard_win32 {

// The conversions the system's INI writer makes: the ANSI code page and
// UTF-8, with the system's own replacement of bytes that are not text.
wizard::TIniCodec SystemIniCodec();

// Reads and writes the whole file at `path` (wide, so a folder name outside
// the ANSI code page works). A link at the name is neither read nor
// written: the record goes only into a file of the installation's own.
wizard::TRecordFileOps RecordFileOps(const WideString& path);

// A batched record writer for the file at `path`, on the system's tick
// count.
std::unique_ptr<wizard::TRecordWriter> MakeRecordWriter(const WideString& path);

}  // namespace wizard_win32
