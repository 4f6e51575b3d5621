// Files on POSIX: open files, their attributes and what is done to them by
// name. Paths arrive in the component's form (backslashes) and are handed to
// the system with slashes, in UTF-8.
#include <fcntl.h>
#include <atomic>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "../common/dostime.h"
#include "../common/write_failure.h"
#include "platform/platform.h"
#include "platform/private_folder.h"
#include "platform/unnamed_file.h"

#include "files_posix.h"
#include "posix_path.h"

namespace platform {
namespace {

struct timespec SpecFrom(int64_t units) {
  // Floor division: a time before 1970 has a negative second and a positive
  // fraction.
  int64_t seconds = units / 10000000, rest = units % 10000000;
  if (rest < 0) {
    rest += 10000000;
    --seconds;
  }
  struct timespec ts {};
  ts.tv_sec = static_cast<time_t>(seconds);
  ts.tv_nsec = static_cast<long>(rest * 100);
  return ts;
}

[[noreturn]] void RaiseErrno(int err) { throw EOSError(std::strerror(err), static_cast<uint32_t>(err)); }

bool TimeFromDos(uint32_t dos, time_t& t) {
  // The files of an archive mostly share a few times, and every mktime
  // looks at the time-zone file again: the last answer is kept.
  thread_local uint32_t lastDos = 0;
  thread_local time_t lastTime = 0;
  thread_local bool haveLast = false;
  if (haveLast && dos == lastDos) {
    t = lastTime;
    return true;
  }
  detail::CivilTime c = detail::UnpackDos(dos);
  struct tm tm {};
  tm.tm_year = c.year - 1900;
  tm.tm_mon = c.month - 1;
  tm.tm_mday = c.day;
  tm.tm_hour = c.hour;
  tm.tm_min = c.minute;
  tm.tm_sec = c.second;
  tm.tm_isdst = -1;
  t = mktime(&tm);
  if (t == static_cast<time_t>(-1)) return false;
  lastDos = dos;
  lastTime = t;
  haveLast = true;
  return true;
}

// Every open file of the layer, whichever way its descriptor was opened:
// by name, relative to a held folder, or without a name.
class PosixFile final : public File {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}
  ~PosixFile() override { ::close(fd_); }

  std::unique_ptr<File> ReopenForReading() const override {
    // The descriptor's own link in /proc leads to the open file even after
    // its name was taken by another; the identity check covers systems
    // where it would not.
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    const int fd = ::open(self.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat mine {}, other {};
    if (::fstat(fd_, &mine) != 0 || ::fstat(fd, &other) != 0 || mine.st_dev != other.st_dev ||
        mine.st_ino != other.st_ino) {
      ::close(fd);
      return nullptr;
    }
    return std::make_unique<PosixFile>(fd);
  }
  int Descriptor() const { return fd_; }

  bool SetMetadata(int mode, const FileTimes& times) override {
    return detail::SetDescriptorMetadata(fd_, mode, times);
  }

  int64_t Read(void* buffer, int64_t count) override {
    int64_t done = 0;
    auto* p = static_cast<char*>(buffer);
    while (done < count) {
      ssize_t r = ::read(fd_, p + done, static_cast<size_t>(count - done));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      done += r;
    }
    return done;
  }

  int64_t Write(const void* buffer, int64_t count) override {
    int64_t done = 0;
    auto* p = static_cast<const char*>(buffer);
    while (done < count) {
      ssize_t r = ::write(fd_, p + done, static_cast<size_t>(count - done));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) {
        detail::NoteWriteFailure(static_cast<uint32_t>(r < 0 ? errno : ENOSPC));
        break;
      }
      done += r;
    }
    return done;
  }

  int64_t Seek(int64_t offset, SeekOrigin origin) override {
    int whence = origin == SeekOrigin::Begin ? SEEK_SET : origin == SeekOrigin::Current ? SEEK_CUR : SEEK_END;
    off_t r = ::lseek(fd_, static_cast<off_t>(offset), whence);
    return r < 0 ? -1 : static_cast<int64_t>(r);
  }

  int64_t Size() override {
    struct stat st;
    return ::fstat(fd_, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
  }

  bool SetSize(int64_t size) override { return size >= 0 && ::ftruncate(fd_, static_cast<off_t>(size)) == 0; }
  bool FlushToDisk() override { return ::fsync(fd_) == 0; }

  bool LastWriteDosTime(uint32_t& dos) override {
    struct stat st;
    return ::fstat(fd_, &st) == 0 && detail::DosFromTime(st.st_mtime, dos);
  }

  bool SetLastWriteDosTime(uint32_t dos) override {
    time_t t;
    if (!TimeFromDos(dos, t)) return false;
    struct timespec ts[2];
    ts[0].tv_sec = 0;
    ts[0].tv_nsec = UTIME_OMIT;
    ts[1].tv_sec = t;
    ts[1].tv_nsec = 0;
    return ::futimens(fd_, ts) == 0;
  }

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<File> FileOfDescriptor(int fd) { return std::make_unique<PosixFile>(fd); }

std::string TakeWriteFailure() {
  const uint32_t code = detail::TakeWriteFailureCode();
  return code == 0 ? std::string() : std::string(std::strerror(static_cast<int>(code)));
}

std::unique_ptr<File> File::Open(const WideString& path, uint16_t mode) {
  int flags;
  if (mode == kModeCreate) {
    flags = O_RDWR | O_CREAT | O_TRUNC;
  } else if (mode == kModeCreateNew) {
    // O_EXCL fails on a link at the name too, without following it.
    flags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW;
  } else {
    unsigned access = mode & 0x3, share = (mode >> 4) & 0xF;
    if (access == 3 || share > 4) RaiseErrno(EINVAL);
    flags = access == 0 ? O_RDONLY : access == 1 ? O_WRONLY : O_RDWR;
  }
  // Opening a FIFO waits for a writer; without waiting, what was opened
  // can be looked at first.
  const bool regularOnly = mode != kModeCreate && mode != kModeCreateNew && (mode & kModeRegularOnly) != 0;
  if (regularOnly) flags |= O_NONBLOCK;
  std::string p = PosixPath(path);
  int fd = ::open(p.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) RaiseErrno(errno);
  struct stat st;
  // A file just created cannot be a folder.
  if (mode != kModeCreateNew && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    RaiseErrno(EISDIR);
  }
  if (regularOnly) {
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      throw EOSError("not a regular file", EINVAL);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  }
  return std::unique_ptr<File>(new PosixFile(fd));
}

namespace {
class DescriptorHold final : public FolderHold {
 public:
  explicit DescriptorHold(int fd) : fd_(fd) {}
  ~DescriptorHold() override { ::close(fd_); }

 private:
  int fd_;
};
}  // namespace

std::unique_ptr<FolderHold> HoldOpenFile(const File& file) {
  const auto* posix = dynamic_cast<const PosixFile*>(&file);
  if (posix == nullptr) return nullptr;
  // A second descriptor of the same description keeps the lock after the
  // file's own one closes.
  const int fd = ::fcntl(posix->Descriptor(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<DescriptorHold>(fd);
}

bool detail::SetDescriptorMetadata(int fd, int mode, const FileTimes& times) {
  bool good = true;
  if (times.hasModified || times.hasAccessed) {
    struct timespec ts[2];
    ts[0].tv_sec = 0;
    ts[0].tv_nsec = UTIME_OMIT;
    ts[1] = ts[0];
    if (times.hasAccessed) ts[0] = SpecFrom(times.accessed);
    if (times.hasModified) ts[1] = SpecFrom(times.modified);
    good = ::futimens(fd, ts) == 0;
  }
  // The mode last: it may take away the owner's own access.
  if (mode >= 0 && ::fchmod(fd, static_cast<mode_t>(mode) & 07777) != 0) good = false;
  return good;
}

bool detail::DosFromTime(time_t t, uint32_t& dos) {
  struct tm tm;
  if (!localtime_r(&t, &tm)) return false;
  return detail::PackDos({tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec}, dos);
}

bool IsNameTaken(uint32_t errorCode) { return errorCode == EEXIST; }

std::unique_ptr<File> CreateUnnamedFile(const WideString& folder) {
#ifdef O_TMPFILE
  const int fd = ::open(PosixPath(folder).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd >= 0) return std::make_unique<PosixFile>(fd);
#else
  (void)folder;
#endif
  return nullptr;
}

bool LinkUnnamedFile(const File& file, const WideString& path) {
  const auto* own = dynamic_cast<const PosixFile*>(&file);
  if (own == nullptr) return false;
  const std::string target = PosixPath(path);
#ifdef AT_EMPTY_PATH
  // Linking by the descriptor itself needs a privilege, and spares the walk
  // through /proc; without it the link in /proc serves. A process that
  // lacks the privilege stops asking.
  static std::atomic<bool> byDescriptor{true};
  if (byDescriptor.load(std::memory_order_relaxed)) {
    if (::linkat(own->Descriptor(), "", AT_FDCWD, target.c_str(), AT_EMPTY_PATH) == 0) return true;
    if (errno == EEXIST) return false;
    // ENOENT is also what a folder that is gone gives: only a refusal that
    // the link in /proc then overcomes stops the first way.
    if (errno != ENOENT && errno != EPERM) return false;
    const std::string self = "/proc/self/fd/" + std::to_string(own->Descriptor());
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) != 0) return false;
    byDescriptor.store(false, std::memory_order_relaxed);
    return true;
  }
#endif
  const std::string self = "/proc/self/fd/" + std::to_string(own->Descriptor());
  return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

bool SetUnnamedFileAttributes(const File& file, uint32_t attributes) {
  const auto* own = dynamic_cast<const PosixFile*>(&file);
  struct stat st;
  if (own == nullptr || ::fstat(own->Descriptor(), &st) != 0) return false;
  // As SetAttributes: only the read-only meaning travels.
  const mode_t was = st.st_mode & 07777;
  const mode_t mode = (attributes & kAttrReadOnly) ? (was & ~0222) : (was | S_IWUSR);
  return mode == was || ::fchmod(own->Descriptor(), mode) == 0;
}

}  // namespace platform
