// What list, test and extract share about the archive: the options that say
// how it is read, and the words for an archive that cannot be read.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <vector>
#include <new>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#include <share.h>
#else
#include <unistd.h>
#endif

#include "commands.h"
#include "output.h"
#include "zipextractor.h"

namespace zipextract {

namespace {

// Where an archive argument was read from, when that is not its own name.
std::map<platform::WideString, platform::WideString>& ReadFrom() {
  static std::map<platform::WideString, platform::WideString> paths;
  return paths;
}

}  // namespace

bool StartsLikeAZip(const platform::WideString& path) {
  try {
    // Never a FIFO, which would wait for a writer.
    auto file = platform::File::Open(path, platform::kModeReadShareAll | platform::kModeRegularOnly);
    uint8_t head[4] = {};
    if (file->Read(head, 4) != 4) return false;
    return head[0] == 'P' && head[1] == 'K' &&
           ((head[2] == 3 && head[3] == 4) || (head[2] == 7 && head[3] == 8) || (head[2] == '0' && head[3] == '0'));
  } catch (const platform::Exception&) {
    return false;
  }
}

ArchiveInput::~ArchiveInput() {
  if (fd_ >= 0) ::close(fd_);
  // (On Linux the file has no name, or lost it at once.)
  if (!removeAtEnd_.empty()) std::remove(removeAtEnd_.c_str());
}

namespace {

// The parts of a volume set that 7zz -v (or split) cut from one archive,
// NAME.001, NAME.002, ...: the set of any part named, when its first part
// begins like an archive (not with the marker of a spanned one) and a
// second part follows. Empty for anything else.
std::vector<platform::WideString> VolumeSet(const platform::WideString& arg) {
  std::vector<platform::WideString> parts;
  const size_t n = arg.size();
  if (n < 5 || arg[n - 4] != u'.') return parts;
  for (size_t i = n - 3; i < n; ++i)
    if (arg[i] < u'0' || arg[i] > u'9') return parts;
  const platform::WideString base = ArchivePath(arg.substr(0, n - 3));
  auto partName = [&base](int k) {
    std::string digits = std::to_string(k);
    while (digits.size() < 3) digits.insert(digits.begin(), '0');
    return base + platform::Widen(digits.c_str());
  };
  try {
    auto first = platform::File::Open(partName(1), platform::kModeReadShareAll | platform::kModeRegularOnly);
    uint8_t head[4] = {};
    if (first->Read(head, 4) != 4 || head[0] != 'P' || head[1] != 'K' || head[2] != 3 || head[3] != 4) return parts;
  } catch (const platform::Exception&) {
    return parts;
  }
  for (int k = 1; k <= 999; ++k) {
    const platform::WideString name = partName(k);
    if (!platform::IsExistingFile(name)) break;
    parts.push_back(name);
  }
  if (parts.size() < 2) parts.clear();
  return parts;
}

}  // namespace

bool ArchiveInput::Open(const platform::WideString& arg, std::string& error) {
  // What is read, in order: standard input or a pipe by descriptor, or the
  // parts of a volume set by name.
  int in = -1;
  std::vector<platform::WideString> parts;
  if (arg == u"-") {
    in = 0;
#ifdef _WIN32
    _setmode(0, _O_BINARY);
#endif
  } else {
    parts = VolumeSet(arg);
#ifndef _WIN32
    struct stat st;
    // A name that is no pipe or FIFO is read as it is; what cannot be
    // looked at is left for the component to report.
    if (parts.empty() && ::stat(platform::WideToUtf8(arg).c_str(), &st) == 0 && !S_ISREG(st.st_mode) &&
        !S_ISDIR(st.st_mode) && !S_ISBLK(st.st_mode)) {
      in = ::open(platform::WideToUtf8(arg).c_str(), O_RDONLY | O_CLOEXEC);
      if (in < 0) {
        error = std::strerror(errno);
        return false;
      }
    }
#endif
    if (parts.empty() && in < 0) {
      path_ = ArchivePath(arg);
      return true;
    }
  }
#ifdef _WIN32
  const char* folder = std::getenv("TEMP");
  std::string name = std::string(folder != nullptr ? folder : ".") + "\\.zipextract-input-XXXXXX";
  // Removed at the end: the component opens it by name, which a file
  // marked for deletion on close would refuse.
  if (_mktemp_s(&name[0], name.size() + 1) != 0 ||
      _sopen_s(&fd_, name.c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY, _SH_DENYNO, _S_IREAD | _S_IWRITE) != 0)
    fd_ = -1;
  else
    removeAtEnd_ = name;
  platform::WideString shown = platform::AnsiToWide(name);
#else
  const char* folder = std::getenv("TMPDIR");
  std::string name = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp");
#ifdef O_TMPFILE
  // Without a name: nothing is left behind, however the run ends.
  fd_ = ::open(name.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#endif
  if (fd_ < 0) {
    name += "/.zipextract-input-XXXXXX";
    fd_ = ::mkstemp(&name[0]);
    if (fd_ >= 0 && ::unlink(name.c_str()) != 0) removeAtEnd_ = name;
  }
  platform::WideString shown;
  // The component reads the open file through its descriptor's own name.
  if (!platform::Utf8ToWide("/proc/self/fd/" + std::to_string(fd_), shown)) shown.clear();
  struct stat check;
  if (fd_ >= 0 && ::stat(platform::WideToUtf8(shown).c_str(), &check) != 0) {
    // No /proc: the temporary name is read, and removed at the end.
    if (removeAtEnd_.empty()) {
      error = "no temporary file to hold the input";
      return false;
    }
    platform::Utf8ToWide(removeAtEnd_, shown);
  }
#endif
  if (fd_ < 0) {
    if (in > 0) ::close(in);
    error = "no temporary file to hold the input: " + std::string(std::strerror(errno));
    return false;
  }
  char buffer[1 << 16];
  int64_t total = 0;
  // Everything to the end, into the temporary file.
  auto copy = [&](const std::function<int64_t(void*, int64_t)>& read) {
    for (;;) {
      const int64_t got = read(buffer, sizeof buffer);
      if (got < 0) {
        error = std::strerror(errno);
        return;
      }
      if (got == 0) return;
      total += got;
      for (int64_t done = 0; done < got;) {
        const auto put = ::write(fd_, buffer + done, static_cast<unsigned>(got - done));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
          error = "the input cannot be held in a temporary file: " + std::string(std::strerror(errno));
          return;
        }
        done += put;
      }
    }
  };
  if (in >= 0) {
    copy([in](void* to, int64_t n) -> int64_t {
      for (;;) {
        const auto got = ::read(in, to, static_cast<unsigned>(n));
        if (got < 0 && errno == EINTR) continue;
        return got;
      }
    });
  }
  for (const platform::WideString& part : parts) {
    if (!error.empty()) break;
    try {
      auto file = platform::File::Open(part, platform::kModeReadShareAll | platform::kModeRegularOnly);
      copy([&file](void* to, int64_t n) { return file->Read(to, n); });
    } catch (const platform::Exception& e) {
      error = ShownName(part) + ": " + e.what();
    }
  }
  if (in > 0) ::close(in);
  if (error.empty() && total == 0) error = "nothing came in: not a ZIP archive";
  if (!error.empty()) return false;
#ifdef _WIN32
  // The component's own open allows no other writer.
  ::close(fd_);
  fd_ = -1;
#endif
  path_ = ArchivePath(shown);
  ReadFrom()[arg] = path_;
  return true;
}

bool TakeArchiveOption(const platform::WideString& arg, ArchiveOptions& options) {
  if (arg == u"--repair") {
    options.repair = true;
  } else if (arg == u"--classic-names") {
    options.classicNames = true;
  } else {
    return false;
  }
  return true;
}

void ApplyArchiveOptions(zipcomp::TZipExtractor& zip, const ArchiveOptions& options) {
  if (options.repair) zip.SetIncompleteZipMode(zipcomp::izAssumeBad);
  if (options.classicNames) zip.SetBlockMode(zipcomp::bmClassic);
}

void ReportArchiveError(const platform::WideString& archiveArg, const std::exception& error, const std::string& where,
                        const std::string& reason) {
  std::string text = error.what();
  // The component's word for data that inflate refuses.
  if (dynamic_cast<const zipcomp::EZCompressionError*>(&error) != nullptr)
    text = "the compressed data is damaged (" + text + ")";
  // Lack of memory says nothing about the archive.
  if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr ||
      dynamic_cast<const zipcomp::EOutOfMemory*>(&error) != nullptr)
    text = "not enough memory";
  if (dynamic_cast<const zipcomp::EIncompleteZip*>(&error) != nullptr ||
      dynamic_cast<const zipcomp::ENotAZipFile*>(&error) != nullptr) {
    const auto spooled = ReadFrom().find(archiveArg);
    text = StartsLikeAZip(spooled != ReadFrom().end() ? spooled->second : ArchivePath(archiveArg))
               ? "the archive has no end record: it is cut short or damaged, or it is one part of a split "
                 "archive (name its last part); --repair reads what its entries' own headers hold"
               : "not a ZIP archive";
    // A volume of a set cut by 7zz -v, read alone: its next part is missing.
    const size_t n = archiveArg.size();
    if (n > 4 && archiveArg[n - 4] == u'.' && archiveArg.compare(n - 3, 3, u"001") == 0 &&
        ReadFrom().count(archiveArg) == 0)
      text += "; a first volume NAME.001 is read with NAME.002, NAME.003, ... beside it (none is there), and "
              "the parts of a split archive named NAME.001, NAME.002, ... by --classic-names";
  }
  if (!reason.empty()) text += " (" + reason + ")";
  ReportError(platform::WideToUtf8(archiveArg) + ": " + (where.empty() ? std::string() : where + ": ") + text);
}

void NoteRebuiltCatalogue(const zipcomp::TZipExtractor& zip, const platform::WideString& archiveArg) {
  const char* why = nullptr;
  switch (zip.RebuildReason()) {
    case zipcomp::rrNone: return;
    case zipcomp::rrNoEndRecord: why = "it has no end record"; break;
    case zipcomp::rrUnreadableRecord: why = "a record of its central directory cannot be read"; break;
    case zipcomp::rrSharedHeader: why = "two records of its central directory name the same entry"; break;
  }
  const int count = zip.Count();
  ReportError(platform::WideToUtf8(archiveArg) + ": " + why +
              "; the catalogue was rebuilt by scanning the entries' local headers: " + std::to_string(count) +
              (count == 1 ? " entry" : " entries") + " found");
}

std::string EntryShownName(const zipcomp::TZipExtractor& zip, int index) {
  const platform::WideString name = zip.EntryPath(index) + zip.EntryFileName(index);
  const zipcomp::TZipHeaderInfo& entry = zip.EntryInfo(index);
  if (name.empty() && entry.DataEnd == zipcomp::eeHeaderCut)
    return "the entry at offset " + std::to_string(entry.LocalHeaderOffset64());
  return ShownName(name);
}

std::string DataEndText(const zipcomp::TZipExtractor& zip, int index) {
  const zipcomp::TZipHeaderInfo& entry = zip.EntryInfo(index);
  switch (entry.DataEnd) {
    case zipcomp::eeHeaderCut:
      // A nameless one is named by its offset already.
      return entry.FileName().empty()
                 ? "the archive ends inside its local header: it is cut short"
                 : "the archive ends inside its local header (at offset " +
                       std::to_string(entry.LocalHeaderOffset64()) + "): it is cut short";
    case zipcomp::eeNoDescriptor:
      return "its sizes and CRC were left for a data descriptor, and none follows its data";
    case zipcomp::eeRunsToEnd:
      return "its sizes were left for a data descriptor, and none comes before the end of the file (the archive "
             "is cut short)";
    default:
      return "its sizes were left for a data descriptor, and where its data ends cannot be found";
  }
}

void NoteLeftBehind(const zipcomp::TZipExtractor& zip, const platform::WideString& archiveArg) {
  for (const platform::WideString& left : zip.LeftBehind())
    ReportError(platform::WideToUtf8(archiveArg) + ": a temporary name could not be removed: " + ShownName(left));
}

}  // namespace zipextract
