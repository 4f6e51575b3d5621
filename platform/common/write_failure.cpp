// The last write failure of each thread, noted by the files of both systems.
#include "write_failure.h"

namespace platform {
namespace detail {
namespace {

thread_local uint32_t lastFailure = 0;

}  // namespace

void NoteWriteFailure(uint32_t code) { lastFailure = code; }

uint32_t TakeWriteFailureCode() {
  const uint32_t code = lastFailure;
  lastFailure = 0;
  return code;
}

}  // namespace detail
}  // namespace platform
