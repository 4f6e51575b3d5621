// Paths on POSIX: what stands at a name, folders, moves, deletions, dates and
// links, each a single system call on the path in the system's form.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "files_posix.h"
#include "platform/attributes.h"
#include "platform/paths.h"
#include "posix_path.h"

namespace platform {

bool SetPathMetadata(const WideString& path, int mode, const FileTimes& times) {
  const int fd = ::open(PosixPath(path).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  const bool plain = ::fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode));
  const bool good = plain && detail::SetDescriptorMetadata(fd, mode, times);
  ::close(fd);
  return good;
}

bool MakeSymbolicLink(const WideString& path, const std::string& target) {
  return ::symlink(target.c_str(), PosixPath(path).c_str()) == 0;
}

uint32_t CreationMask() {
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return static_cast<uint32_t>(mask);
}

bool CreateFolder(const WideString& path) { return ::mkdir(PosixPath(path).c_str(), 0777) == 0; }

bool RemoveEmptyFolder(const WideString& path) { return ::rmdir(PosixPath(path).c_str()) == 0; }

bool DeleteFileAt(const WideString& path) { return ::unlink(PosixPath(path).c_str()) == 0; }

PathKind GetPathKind(const WideString& path) {
  struct stat st;
  if (::lstat(PosixPath(path).c_str(), &st) != 0) return PathKind::None;
  if (S_ISLNK(st.st_mode)) return PathKind::Link;
  return S_ISDIR(st.st_mode) ? PathKind::Folder : PathKind::File;
}

bool IsFileFree(const WideString&) { return true; }

bool MoveReplacing(const WideString& from, const WideString& to) {
  // rename replaces the name: a link there is replaced, not followed, and
  // another hard link to the old file keeps the old contents.
  return ::rename(PosixPath(from).c_str(), PosixPath(to).c_str()) == 0;
}

bool MoveToNewName(const WideString& from, const WideString& to) {
  const std::string source = PosixPath(from), target = PosixPath(to);
#ifdef RENAME_NOREPLACE
  if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
#endif
  // Without an exclusive rename: a second name, then the first one goes.
  if (::link(source.c_str(), target.c_str()) != 0) return false;
  ::unlink(source.c_str());
  return true;
}

int64_t FileDosDateTime(const WideString& path) {
  struct stat st;
  if (::stat(PosixPath(path).c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return -1;
  uint32_t dos;
  if (!detail::DosFromTime(st.st_mtime, dos)) return -1;
  return static_cast<int64_t>(dos);
}

}  // namespace platform
