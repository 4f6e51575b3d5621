// Attributes on POSIX: only read-only has a meaning here, carried by the
// write permission bits.
#include <sys/stat.h>

#include "platform/attributes.h"
#include "posix_path.h"

namespace platform {

uint32_t GetAttributes(const WideString& path) {
  struct stat st;
  if (::stat(PosixPath(path).c_str(), &st) != 0) return kInvalidAttributes;
  if (S_ISDIR(st.st_mode)) return kAttrDirectory | ((st.st_mode & 0222) ? 0 : kAttrReadOnly);
  return kAttrArchive | ((st.st_mode & 0222) ? 0 : kAttrReadOnly);
}

bool SetAttributes(const WideString& path, uint32_t attributes) {
  std::string p = PosixPath(path);
  struct stat st;
  if (::stat(p.c_str(), &st) != 0) return false;
  // A read-only folder on Windows still takes new files; without write
  // permission a POSIX folder would not, so folders keep theirs.
  if (S_ISDIR(st.st_mode)) return true;
  mode_t mode = st.st_mode & 07777;
  // Only the read-only meaning travels; never set-user-ID or executable bits.
  mode = (attributes & kAttrReadOnly) ? (mode & ~0222) : (mode | S_IWUSR);
  if (mode == (st.st_mode & 07777)) return true;
  return ::chmod(p.c_str(), mode) == 0;
}

}  // namespace platform
