// Portable paths as the POSIX calls take them: "\" separates folders, and
// a backslash that is part of a name travels as kLiteralBackslash.
#pragma once

#include <string>

#include "platform/platform.h"

namespace platform {

inline std::string PosixPath(const WideString& path) {
  WideString w = path;
  for (auto& c : w) {
    if (c == u'\\')
      c = u'/';
    else if (c == kLiteralBackslash)
      c = u'\\';
  }
  return WideToUtf8(w);
}

}  // namespace platform
