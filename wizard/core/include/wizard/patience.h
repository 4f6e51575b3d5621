// How long the setup waits for what the system refuses for a while, in
// one place: the undo's steps and the unattended run's files.
#pragma once

#include "platform/retry.h"

namespace wizard {

// An undo step the system refuses: 5 tries, a second apart.
inline platform::RetryPolicy UndoPatience() { return {5, 1000}; }

// A file the unattended run cannot make: tried again 5 times, a second
// apart, before the run fails.
inline platform::RetryPolicy UnattendedFilePatience() { return {6, 1000}; }

}  // namespace wizard
