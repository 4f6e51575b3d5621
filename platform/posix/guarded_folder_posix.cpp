// Held folders on POSIX: a descriptor per folder, every act by *at() calls
// relative to it, O_NOFOLLOW on every level opened below the first.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/guarded_folder.h"

#include "files_posix.h"
#include "posix_path.h"

namespace platform {
namespace {

// Acts on a folder through a descriptor, so what its path later comes to name does not matter.
// GuardedFolder::Open resolves the first path, links included; Sub then steps down name by name
// and returns an object with its own descriptor. Entry names pass IsPlainName before a system call
// sees them, and entries are examined without following links. Keep gives a file a second name or
// a copy, and Restore brings it back. Names lists through PortableName, which swaps a backslash
// inside a name for kLiteralBackslash, lest it read as a separator, and returns an empty string
// for a name it cannot convert.
WideString PortableName(const std::string& name) {
  WideString w;
  if (!Utf8ToWide(name, w)) return WideString();
  for (auto& c : w) {
    if (c == u'\\') c = kLiteralBackslash;
  }
  return w;
}

// Owns fd_ and closes it on destruction. Calls work from fd_; path_ is text for Path() and for Sub
// to extend.
class PosixGuardedFolder final : public GuardedFolder {
 public:
  PosixGuardedFolder(int fd, WideString path) : fd_(fd), path_(std::move(path)) {}
  ~PosixGuardedFolder() override { ::close(fd_); }

  // Holds one level at a time, closing each descriptor once the next is opened. For "a\b\" the
  // parts are "a" and "b"; the empty part left at the end stops the loop. One bad or missing level
  // fails the whole walk with null.
  std::unique_ptr<GuardedFolder> Sub(const WideString& relative) override {
    // The walk closes its current descriptor at every step, so it starts from a duplicate and
    // leaves fd_ open.
    int fd = ::dup(fd_);
    if (fd < 0) return nullptr;
    if (relative.empty()) return std::unique_ptr<GuardedFolder>(new PosixGuardedFolder(fd, path_));
    WideString path = path_;
    size_t from = 0;
    bool any = false;
    while (from <= relative.size()) {
      size_t end = relative.find(u'\\', from);
      if (end == WideString::npos) end = relative.size();
      const WideString part = relative.substr(from, end - from);
      from = end + 1;
      if (part.empty() && end == relative.size() && any) break;  // a trailing separator
      if (!IsPlainName(part)) {
        ::close(fd);
        return nullptr;
      }
      const int next = ::openat(fd, PosixPath(part).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      ::close(fd);
      if (next < 0) return nullptr;
      fd = next;
      path += u"\\" + part;
      any = true;
    }
    return std::unique_ptr<GuardedFolder>(new PosixGuardedFolder(fd, path));
  }

  // A link is reported as Link whatever it points to, and whatever is neither link nor folder, a
  // FIFO included, counts as File.
  PathKind Kind(const WideString& name) override {
    struct stat st;
    if (!IsPlainName(name) || ::fstatat(fd_, PosixPath(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
      return PathKind::None;
    if (S_ISLNK(st.st_mode)) return PathKind::Link;
    return S_ISDIR(st.st_mode) ? PathKind::Folder : PathKind::File;
  }

  bool MakeFolder(const WideString& name) override {
    return IsPlainName(name) && ::mkdirat(fd_, PosixPath(name).c_str(), 0777) == 0;
  }

  // Mode 0700 leaves access to the owner alone, where MakeFolder asks for 0777 less the umask.
  bool MakeAdministratorsFolder(const WideString& name) override {
    return IsPlainName(name) && ::mkdirat(fd_, PosixPath(name).c_str(), 0700) == 0;
  }

  bool RemoveFile(const WideString& name) override {
    if (!IsPlainName(name)) return false;
    const PathKind kind = Kind(name);
    if (kind == PathKind::Folder) return false;
    if (kind == PathKind::None) return true;
    // ENOENT means the name vanished after Kind looked, which is the result wanted. A link is
    // removed itself, not its target.
    return ::unlinkat(fd_, PosixPath(name).c_str(), 0) == 0 || errno == ENOENT;
  }

  bool RemoveEmptyFolder(const WideString& name) override {
    return IsPlainName(name) && Kind(name) == PathKind::Folder &&
           ::unlinkat(fd_, PosixPath(name).c_str(), AT_REMOVEDIR) == 0;
  }

  // The target must come from this class too: the cast to reach its descriptor is unchecked.
  // Folders are refused at both ends.
  bool Move(const WideString& from, GuardedFolder& target, const WideString& to, bool replace) override {
    if (!IsPlainName(from) || !IsPlainName(to)) return false;
    const int targetFd = static_cast<PosixGuardedFolder&>(target).fd_;
    const std::string source = PosixPath(from), dest = PosixPath(to);
    if (Kind(from) == PathKind::Folder || target.Kind(to) == PathKind::Folder) return false;
    if (replace) return ::renameat(fd_, source.c_str(), targetFd, dest.c_str()) == 0;
#ifdef RENAME_NOREPLACE
    // Refusing a taken name and renaming are one step here, so no file can slip in between.
    if (::renameat2(fd_, source.c_str(), targetFd, dest.c_str(), RENAME_NOREPLACE) == 0) return true;
    // These two codes mean the kernel or the file system lacks the flag; other errors, such as a
    // taken name, are final.
    if (errno != EINVAL && errno != ENOSYS) return false;
#endif
    // linkat also fails on a taken name, so nothing is overwritten; the file briefly has both
    // names.
    if (::linkat(fd_, source.c_str(), targetFd, dest.c_str(), 0) != 0) return false;
    ::unlinkat(fd_, source.c_str(), 0);
    return true;
  }

  // The callback sees the attributes before anything is created, and its refusal leaves both
  // folders untouched.
  bool KeepAside(const WideString& from, GuardedFolder& target, const WideString& to,
                 const std::function<bool(uint32_t attributes)>& before, bool& copied) override {
    copied = false;
    const uint32_t a = Attributes(from);
    if (a == kInvalidAttributes || (a & kAttrDirectory) || !before(a)) return false;
    return Keep(from, target, to, false, copied);
  }

  // The source stays in place either way. `copied` turns true only after a complete copy, so
  // success with it false means both names share one file.
  bool Keep(const WideString& from, GuardedFolder& target, const WideString& to, bool copy, bool& copied) override {
    copied = false;
    if (!IsPlainName(from) || !IsPlainName(to)) return false;
    const int targetFd = static_cast<PosixGuardedFolder&>(target).fd_;
    const std::string source = PosixPath(from), dest = PosixPath(to);
    // linkat without AT_SYMLINK_FOLLOW links a link itself.
    if (!copy && ::linkat(fd_, source.c_str(), targetFd, dest.c_str(), 0) == 0) return true;
    // O_NONBLOCK keeps a FIFO from stalling the open; the type check that follows then turns it
    // away.
    const int in = ::openat(fd_, source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) return false;
    struct stat st;
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(in);
      return false;
    }
    // O_EXCL guarantees that the file is this call's own, which the removal on failure relies on.
    // The mask 0777 drops set-user-ID and similar bits.
    const int out = ::openat(targetFd, dest.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                             st.st_mode & 0777);
    bool good = out >= 0;
    char buffer[65536];
    while (good) {
      const ssize_t n = ::read(in, buffer, sizeof buffer);
      if (n == 0) break;
      // A short write counts as a failure and ends the loop.
      good = n > 0 && ::write(out, buffer, static_cast<size_t>(n)) == n;
    }
    ::close(in);
    if (out >= 0) {
      // Set after the last write, which would otherwise move the modification time again.
      const struct timespec times[2] = {st.st_atim, st.st_mtim};
      good = ::futimens(out, times) == 0 && good;
      // close comes first in the expression so that it runs even after an earlier failure; it can
      // also report a late write error.
      good = ::close(out) == 0 && good;
      if (!good) ::unlinkat(targetFd, dest.c_str(), 0);
    }
    copied = good;
    return good;
  }

  // Undoes Keep in either form: a copy is renamed over `to`, while a second link only needs its
  // kept name dropped.
  RestoreResult Restore(const WideString& from, GuardedFolder& target, const WideString& to,
                        uint32_t attributes) override {
    if (!IsPlainName(from) || !IsPlainName(to)) return RestoreResult::kFailed;
    const int targetFd = static_cast<PosixGuardedFolder&>(target).fd_;
    const std::string source = PosixPath(from), dest = PosixPath(to);
    const int fd = ::openat(fd_, source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return RestoreResult::kFailed;
    struct stat kept;
    RestoreResult result = RestoreResult::kFailed;
    // Works on the descriptor, so it reaches the kept file whatever its name is by then. Without
    // kAttrReadOnly, 0444 becomes 0644; with it, 0644 becomes 0444.
    const auto give = [&]() {
      if (attributes == kInvalidAttributes) return;
      mode_t mode = kept.st_mode & 07777;
      mode = (attributes & kAttrReadOnly) ? (mode & ~0222) : (mode | S_IWUSR);
      if (mode != (kept.st_mode & 07777)) ::fchmod(fd, mode);
    };
    if (::fstat(fd, &kept) == 0 && S_ISREG(kept.st_mode)) {
      struct stat there;
      // Renaming between two names of one file does nothing and leaves both, so this case must
      // unlink instead. A link count of 3 is kForeign at once.
      if (kept.st_nlink > 1) {
        // Its other name must be the file at `to` itself, and no third one.
        result = RestoreResult::kForeign;
        if (kept.st_nlink == 2 && ::fstatat(targetFd, dest.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
            there.st_dev == kept.st_dev && there.st_ino == kept.st_ino) {
          give();
          result = ::unlinkat(fd_, source.c_str(), 0) == 0 ? RestoreResult::kDone : RestoreResult::kFailed;
        }
      } else if (!(::fstatat(targetFd, dest.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(there.st_mode)) &&
                 ::renameat(fd_, source.c_str(), targetFd, dest.c_str()) == 0) {
        give();
        result = RestoreResult::kDone;
      }
    }
    ::close(fd);
    return result;
  }

  // Read-only means that nobody may write: 0464 is not read-only, since the group's bit is set. A
  // link gets no read-only mark, as its own mode says nothing about the target.
  uint32_t Attributes(const WideString& name) override {
    struct stat st;
    if (!IsPlainName(name) || ::fstatat(fd_, PosixPath(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
      return kInvalidAttributes;
    if (S_ISDIR(st.st_mode)) return kAttrDirectory | ((st.st_mode & 0222) ? 0 : kAttrReadOnly);
    if (S_ISLNK(st.st_mode)) return kAttrArchive;
    return kAttrArchive | ((st.st_mode & 0222) ? 0 : kAttrReadOnly);
  }

  bool SetAttributes(const WideString& name, uint32_t attributes) override {
    if (!IsPlainName(name)) return false;
    // fchmodat would follow a link: the file itself is opened instead.
    const int fd = ::openat(fd_, PosixPath(name).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    // O_NOFOLLOW makes the open fail on a link, which counts as success with nothing changed.
    if (fd < 0) return Kind(name) == PathKind::Link;
    struct stat st;
    bool good = ::fstat(fd, &st) == 0;
    // Folders and special files keep their mode, and the call still succeeds.
    if (good && S_ISREG(st.st_mode)) {
      mode_t mode = st.st_mode & 07777;
      mode = (attributes & kAttrReadOnly) ? (mode & ~0222) : (mode | S_IWUSR);
      if (mode != (st.st_mode & 07777)) good = ::fchmod(fd, mode) == 0;
    }
    ::close(fd);
    return good;
  }

  std::unique_ptr<File> CreateNewFile(const WideString& name) override {
    if (!IsPlainName(name)) return nullptr;
    const int fd =
        ::openat(fd_, PosixPath(name).c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return nullptr;
    return FileOfDescriptor(fd);
  }

  // Differs from CreateNewFile in the mode: 0666 leaves group and other write access to the umask,
  // 0644 never grants it.
  std::unique_ptr<File> CreateOutputFile(const WideString& name) override {
    if (!IsPlainName(name)) return nullptr;
    const int fd =
        ::openat(fd_, PosixPath(name).c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    return FileOfDescriptor(fd);
  }

  // Returns null for anything but a regular file, and clears O_NONBLOCK before handing the
  // descriptor over.
  std::unique_ptr<File> OpenToRead(const WideString& name) override {
    if (!IsPlainName(name)) return nullptr;
    const int fd = ::openat(fd_, PosixPath(name).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return FileOfDescriptor(fd);
  }

  std::vector<WideString> Names() override {
    std::vector<WideString> names;
    // Opened anew because closedir closes the descriptor it is given, and a duplicate would share
    // its read position, so a second listing would start at the end.
    const int fd = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return names;
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
      ::close(fd);
      return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      const WideString wide = PortableName(name);
      if (!wide.empty()) names.push_back(wide);
    }
    ::closedir(dir);
    return names;
  }

  const WideString& Path() const override { return path_; }

  // Device and inode, as in "2049-131", are the same by whichever path the folder was reached.
  // Empty when fstat fails.
  WideString Identity() override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return WideString();
    const std::string text = std::to_string(static_cast<unsigned long long>(st.st_dev)) + "-" +
                             std::to_string(static_cast<unsigned long long>(st.st_ino));
    // The text is only digits and a dash, so widening it character by character is exact.
    return WideString(text.begin(), text.end());
  }

  // Access lists are a Windows matter; POSIX modes are not judged here.
  SecurityRead ReadSecurity(const WideString&, ObjectSecurity&) override { return SecurityRead::kNotKept; }

 private:
  int fd_;
  WideString path_;
};

}  // namespace

// Trailing backslashes go, so that Sub does not double them in path_, but a lone one stays. Null
// when the folder cannot be opened.
std::unique_ptr<GuardedFolder> GuardedFolder::Open(const WideString& path) {
  WideString bare = path;
  while (bare.size() > 1 && bare.back() == u'\\') bare.pop_back();
  const int fd = ::open(PosixPath(bare).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  return std::unique_ptr<GuardedFolder>(new PosixGuardedFolder(fd, bare));
}

}  // namespace platform
