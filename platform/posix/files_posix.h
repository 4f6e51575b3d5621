// What the open files, the held folders and the path operations of the
// POSIX layer share: the File of a descriptor, and the times they set and
// read.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>

#include "platform/files.h"

namespace platform {

// A descriptor opened elsewhere in the POSIX layer (relative to a held
// folder) as the File that files opened by name are; closed with it.
std::unique_ptr<File> FileOfDescriptor(int fd);

namespace detail {

// Gives the open descriptor the times given and the permission bits `mode`
// (-1: left as they are). False when a change asked for failed.
bool SetDescriptorMetadata(int fd, int mode, const FileTimes& times);
// A time as a local DOS date-time; false when it has no DOS form.
bool DosFromTime(time_t t, uint32_t& dos);

}  // namespace detail
}  // namespace platform
