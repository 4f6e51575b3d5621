// The component's file layer for extraction: folders, output files, the
// steps after writing, and the date comparison of the overwrite rule.
#pragma once

#include <cstdint>
#include <memory>

#include "base/streams.h"
#include "platform/platform.h"

namespace zipcomp {
namespace outputfiles {

using platform::WideString;

// Creates a folder and its missing parents. True when the folder exists
// afterwards as far as this call can tell (a drive root, or a path ending in
// a colon, is taken as there). An empty path raises EInOutError "Unable to
// create directory" with error code 3.
bool ForceFolderPath(const WideString& path);

// Creates (or truncates) the output file, gives it its full size before any
// byte is written and stands at 0. Raises the system's error when the file
// cannot be created or sized; nothing stays open then.
std::unique_ptr<TLFNFileStream> CreateOutputFile(const WideString& path, uint64_t size, bool flushOnClose);

// After a completed entry: the last-write time from the entry's DOS
// date-time (local time), then, when asked, the entry's attributes. Failures
// are not reported.
void SetTimeAndAttributes(const WideString& path, uint32_t dosDateTime, bool retainAttributes,
                          uint32_t attributes);

// Removes a file that failed its check, clearing a read-only attribute
// first so that it goes in every case.
void DeleteFailedFile(const WideString& path);

// The calendar order of two DOS date-times: negative, zero or positive.
// Raises the platform's date-conversion error ("Invalid argument to date
// encode" or "... time encode") when either is not a real calendar
// date-time.
int CompareDosDateTimes(uint32_t a, uint32_t b);

}  // namespace outputfiles
}  // namespace zipcomp
