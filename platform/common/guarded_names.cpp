// The rule for a single name in a held folder, the same for both systems.
#include "platform/guarded_folder.h"

namespace platform {

bool IsPlainName(const WideString& name) {
  if (name.empty() || name == u"." || name == u"..") return false;
  for (const char16_t c : name) {
    if (c == u'\\' || c == u'/' || c == 0) return false;
#ifdef _WIN32
    // A stream name would act on another part of the same file.
    if (c == u':') return false;
#endif
  }
  return true;
}

}  // namespace platform
