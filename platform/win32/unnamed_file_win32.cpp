// Windows has no unnamed files: these answer that there is none.
#include "platform/unnamed_file.h"

namespace platform {

// Windows has no unnamed files: the callers write named temporary files.
std::unique_ptr<File> CreateUnnamedFile(const WideString&) { return nullptr; }

bool LinkUnnamedFile(const File&, const WideString&) { return false; }

bool SetUnnamedFileAttributes(const File&, uint32_t) { return false; }

}  // namespace platform
