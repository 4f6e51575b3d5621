// What the Unix and Windows peers restore beyond the file's data and DOS
// time (RestoreMetadata): the stored Unix mode, the exact times of the
// extended-time and NTFS extra fields, symbolic links. Pure helpers; the
// extraction applies them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "zipextractor.h"

namespace zipcomp {
namespace entrymeta {

struct TEntryMetadata {
  // Permission bits to give the file or folder (never set-ID or sticky
  // bits); -1 leaves them as made.
  int mode = -1;
  // A symbolic link made on a Unix system.
  bool isLink = false;
  platform::FileTimes times;  // none given: the DOS time stays
};

// Whether the record says the entry is a symbolic link (a Unix mode of
// that type).
bool IsUnixLink(const TZipHeaderInfo& entry);
// The metadata of an entry from its record, the extra field of its local
// header and the process's creation mask: a Unix mode where one is stored,
// else 0666 (0777 for a folder) under the mask, without write bits for
// a file marked read-only; NTFS times before the
// extended-time field's, either before the DOS time.
TEntryMetadata ForEntry(const TZipHeaderInfo& entry, bool folder, const uint8_t* localExtra, size_t length,
                        uint32_t creationMask);
// The exact times of the extended-time and NTFS extra fields of a local
// header (NTFS before extended time); none when neither has them.
platform::FileTimes ExactTimes(const uint8_t* localExtra, size_t length);
// Whether a link at `linkPath` (a path below `destDir`, both in the
// component's form) holding `target` leads to a place inside destDir,
// whatever the links inside destDir lead to: a relative target whose ".."
// steps all come first and climb no higher than destDir.
bool LinkStaysInside(const platform::WideString& destDir, const platform::WideString& linkPath,
                     const std::string& target);

}  // namespace entrymeta
}  // namespace zipcomp
