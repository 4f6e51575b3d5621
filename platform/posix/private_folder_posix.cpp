// Private folders on Linux (made for this user alone, held, removed when no
// run holds them) and the group a file moved in takes from its folder.
#include "platform/private_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/retry.h"
#include "posix_path.h"

namespace platform {
namespace {

}  // namespace

bool CreatePrivateFolder(const WideString& path) { return ::mkdir(PosixPath(path).c_str(), 0700) == 0; }

// In a set-group-ID folder new files take the folder's group, but a file moved in keeps its own;
// this makes up for that. True also means that there was nothing to do.
bool TakeFolderInheritance(const WideString& file, const WideString& folder) {
  struct stat dir {}, own {};
  const std::string target = PosixPath(file);
  if (::stat(PosixPath(folder).c_str(), &dir) != 0 || !(dir.st_mode & S_ISGID)) return true;
  // Never through a link: the name is the run's own temporary file, and
  // anything else standing there is left alone.
  if (::lstat(target.c_str(), &own) != 0 || !S_ISREG(own.st_mode)) return false;
  if (own.st_gid == dir.st_gid) return true;
  // An owner of -1 leaves the owner unchanged.
  return ::lchown(target.c_str(), static_cast<uid_t>(-1), dir.st_gid) == 0;
}

namespace {

class PosixFolderHold final : public FolderHold {
 public:
  explicit PosixFolderHold(int fd) : fd_(fd) {}
  ~PosixFolderHold() override { ::close(fd_); }

 private:
  int fd_;
};

// Opens a folder below `parent` (a descriptor) by its leaf, never through a
// link, and takes its lock; -1 when it cannot be had.
int OpenAndLock(int parent, const char* leaf) {
  const int fd = ::openat(parent, leaf, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  // The lock belongs to the open folder, so it lasts until the descriptor and its duplicates are
  // closed.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The leaves in a folder (given by descriptor, which stays open).
std::vector<std::string> Leaves(int folder) {
  std::vector<std::string> leaves;
  // closedir closes what it was given, so it gets a duplicate and the caller's descriptor keeps
  // its lock. Both share one reading position: a second listing of the same descriptor would go on
  // where the first ended.
  const int own = ::dup(folder);
  if (own < 0) return leaves;
  DIR* dir = ::fdopendir(own);
  if (dir == nullptr) {
    ::close(own);
    return leaves;
  }
  while (const dirent* item = ::readdir(dir)) {
    const std::string leaf = item->d_name;
    if (leaf != "." && leaf != "..") leaves.push_back(leaf);
  }
  ::closedir(dir);
  return leaves;
}

bool Accepted(const std::string& leaf, const std::function<bool(const WideString&)>& isOurs) {
  WideString wide;
  return Utf8ToWide(leaf, wide) && isOurs(wide);
}

bool RemoveTried(int parent, const std::string& leaf, int flags) {
  return RetryPolicy{3, 10}.Run([&] { return ::unlinkat(parent, leaf.c_str(), flags) == 0 || errno == ENOENT; });
}

}  // namespace

std::unique_ptr<FolderHold> HoldFolder(const WideString& path) {
  const int fd = OpenAndLock(AT_FDCWD, PosixPath(path).c_str());
  if (fd < 0) return nullptr;
  return std::make_unique<PosixFolderHold>(fd);
}

void RemoveUnheldFolders(const WideString& folder, const std::function<bool(const WideString& leaf)>& isOurs,
                         std::vector<WideString>& stayed) {
  std::string base = PosixPath(folder);
  if (base.empty()) base = ".";
  const int parent = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0) return;
  if (!base.empty() && base.back() != '/') base.push_back('/');
  for (const std::string& leaf : Leaves(parent)) {
    if (!Accepted(leaf, isOurs)) continue;
    // Held until the removal is over, so that HoldFolder cannot take the folder halfway through.
    const int held = OpenAndLock(parent, leaf.c_str());
    if (held < 0) continue;  // not a folder, a link, or alive
    for (const std::string& inner : Leaves(held)) {
      if (Accepted(inner, isOurs) && !RemoveTried(held, inner, 0)) {
        WideString wide;
        Utf8ToWide(base + leaf + "/" + inner, wide);
        stayed.push_back(wide);
      }
    }
    // Fails while anything is left inside, such as a file isOurs refused; the folder is then
    // reported in stayed.
    if (!RemoveTried(parent, leaf, AT_REMOVEDIR)) {
      WideString wide;
      Utf8ToWide(base + leaf, wide);
      stayed.push_back(wide);
    }
    ::close(held);
  }
  ::close(parent);
}

void RemoveUnheldFiles(const WideString& folder, const std::function<bool(const WideString& leaf)>& isOurs,
                       std::vector<WideString>& stayed) {
  std::string base = PosixPath(folder);
  if (base.empty()) base = ".";
  const int parent = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0) return;
  if (base.back() != '/') base.push_back('/');
  for (const std::string& leaf : Leaves(parent)) {
    if (!Accepted(leaf, isOurs)) continue;
    const int fd = ::openat(parent, leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    // A live run's file, a folder (a staging folder has its own rule) or
    // anything else is left alone.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        !RemoveTried(parent, leaf, 0)) {
      WideString wide;
      Utf8ToWide(base + leaf, wide);
      stayed.push_back(wide);
    }
    ::close(fd);
  }
  ::close(parent);
}

}  // namespace platform
