// The reason of the last write that failed on a thread, kept by the files
// of both systems for TakeWriteFailure (platform.h).
#pragma once

#include <cstdint>
#include <string>

namespace platform {
namespace detail {

// Notes the system's error code (errno, or the Windows error) of a write
// that did not complete.
void NoteWriteFailure(uint32_t code);
// The code noted last on this thread, 0 when none; cleared.
uint32_t TakeWriteFailureCode();

#ifdef _WIN32
// The system's text of a Windows error code in UTF-8, without the final
// full stop and line break.
std::string SystemTextUtf8(uint32_t code);
#endif

}  // namespace detail
}  // namespace platform
