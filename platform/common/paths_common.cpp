// What a path names, asked the same way on every system: through its attributes.
#include "platform/attributes.h"
#include "platform/paths.h"

namespace platform {

bool IsExistingFolder(const WideString& path) {
  uint32_t a = GetAttributes(path);
  return a != kInvalidAttributes && (a & kAttrDirectory);
}

bool IsExistingFile(const WideString& path) {
  uint32_t a = GetAttributes(path);
  return a != kInvalidAttributes && !(a & kAttrDirectory);
}

}  // namespace platform
