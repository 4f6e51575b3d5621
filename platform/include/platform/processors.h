// How much parallel work the machine grants this process: the count that
// sizes the extraction's worker threads.
#pragma once

namespace platform {

// The processors this process may run on (its affinity), at least 1.
int UsableProcessors();

}  // namespace platform
