// Files that have no name until they are given one. On Linux an unnamed
// file is made in the folder where it will live (O_TMPFILE): it takes that
// folder's group and default access from the start, no listing shows it,
// and it vanishes with its last handle unless a name is linked to it.
// Elsewhere (and on file systems that refuse) there is none to be had.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/platform.h"

namespace platform {

// An unnamed file for writing in `folder`; null when the system or the
// file system gives none (the caller then writes a named file).
std::unique_ptr<File> CreateUnnamedFile(const WideString& folder);

// Gives an unnamed file from CreateUnnamedFile the name `path`. False when
// something stands there already, the folder is gone or on another
// volume, or the system refused; the file stays unnamed then.
bool LinkUnnamedFile(const File& file, const WideString& path);

// Gives an unnamed file what SetAttributes gives a named one (on POSIX the
// read-only meaning alone), through its handle. False when the system
// refused.
bool SetUnnamedFileAttributes(const File& file, uint32_t attributes);

}  // namespace platform
