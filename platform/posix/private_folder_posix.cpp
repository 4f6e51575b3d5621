#include "platform/private_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace platform {
namespace {

std::string NativePath(const WideString& path) {
  WideString w = path;
  for (auto& c : w) {
    if (c == u'\\')
      c = u'/';
    else if (c == kLiteralBackslash)
      c = u'\\';
  }
  return WideToUtf8(w);
}

}  // namespace

bool CreatePrivateFolder(const WideString& path) { return ::mkdir(NativePath(path).c_str(), 0700) == 0; }

bool TakeFolderInheritance(const WideString& file, const WideString& folder) {
  struct stat dir {}, own {};
  const std::string target = NativePath(file);
  if (::stat(NativePath(folder).c_str(), &dir) != 0 || !(dir.st_mode & S_ISGID)) return true;
  // Never through a link: the name is the run's own temporary file, and
  // anything else standing there is left alone.
  if (::lstat(target.c_str(), &own) != 0 || !S_ISREG(own.st_mode)) return false;
  if (own.st_gid == dir.st_gid) return true;
  return ::lchown(target.c_str(), static_cast<uid_t>(-1), dir.st_gid) == 0;
}

}  // namespace platform
