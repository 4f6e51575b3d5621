// The append-only log on Linux: opened or created without following a link
// at its name, and refused unless it is a plain file of this user with one name.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/log_file.h"
#include "posix_path.h"

namespace platform {
namespace {

class PosixLog final : public AppendLog {
 public:
  explicit PosixLog(int fd) : fd_(fd) {}
  ~PosixLog() override { ::close(fd_); }
  bool Append(const ByteString& bytes) override {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t put = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return false;
      done += static_cast<size_t>(put);
    }
    return true;
  }

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<AppendLog> AppendLog::Open(const WideString& path, Refusal& refusal, std::string& systemText) {
  const std::string name = PosixPath(path);
  refusal = Refusal::kCannotOpen;
  systemText.clear();
  // An existing name is opened as it is; a missing one is made new, which
  // fails when anything (a dangling link too) took the name meanwhile.
  int fd = -1;
  for (int attempt = 0; attempt < 3 && fd < 0; ++attempt) {
    fd = ::open(name.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0 || errno != ENOENT) break;
    fd = ::open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    const int error = errno;
    if (error == ELOOP || error == EEXIST) {
      refusal = Refusal::kLink;
    } else if (error == EISDIR || error == ENXIO) {
      refusal = Refusal::kNotAFile;
    } else {
      systemText = std::strerror(error);
    }
    return nullptr;
  }
  struct stat facts {};
  if (::fstat(fd, &facts) != 0) {
    systemText = std::strerror(errno);
  } else if (!S_ISREG(facts.st_mode)) {
    refusal = Refusal::kNotAFile;
  } else if (facts.st_nlink != 1) {
    refusal = Refusal::kSeveralNames;
  } else if (facts.st_uid != ::geteuid()) {
    refusal = Refusal::kOtherOwner;
  } else {
    // Opened without waiting on a reader; writes may wait like any other.
    ::fcntl(fd, F_SETFL, O_APPEND);
    refusal = Refusal::kNone;
    return std::make_unique<PosixLog>(fd);
  }
  ::close(fd);
  return nullptr;
}

}  // namespace platform
