// The extraction's file layer: folders, output files, the steps after
// writing, and the dates the overwrite rule compares.
#include "extraction/output_files.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "extraction/output_paths.h"
#include "platform/private_folder.h"
#include "platform/retry.h"
#include "platform/unnamed_file.h"

namespace zipcomp {
namespace outputfiles {

namespace {

constexpr char16_t kBackslash = u'\\';
constexpr int32_t kOutputBufferSize = 32768;

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Throws when the DOS value is no calendar date-time; the date is judged
// before the time.
void CheckDosDateTime(uint32_t dos) {
  const uint32_t date = dos >> 16, time = dos & 0xFFFF;
  const int year = 1980 + static_cast<int>(date >> 9);
  const int month = static_cast<int>((date >> 5) & 0x0F);
  const int day = static_cast<int>(date & 0x1F);
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
    throw platform::Exception("Invalid argument to date encode");
  const uint32_t hour = time >> 11, minute = (time >> 5) & 0x3F, twoSeconds = time & 0x1F;
  if (hour > 23 || minute > 59 || twoSeconds > 29) throw platform::Exception("Invalid argument to time encode");
}

}  // namespace

bool ForceFolderPath(const WideString& path) {
  if (path.empty()) throw platform::EInOutError("Unable to create directory", 3);
  WideString dir = path;
  if (dir.back() == kBackslash) dir.pop_back();
  if (dir.size() < 3 || platform::IsExistingFolder(dir)) return true;
  if (dir.back() == kBackslash || dir.back() == u':') return true;
  return ForceFolderPath(outputpaths::FolderPartWithSlash(dir)) && platform::CreateFolder(dir);
}

TFolderOutcome MakeFolderBelow(const WideString& base, const WideString& folder, std::vector<WideString>* made) {
  WideString start = base;
  if (!start.empty() && start.back() != kBackslash) start.push_back(kBackslash);
  if (folder.size() < start.size() || folder.compare(0, start.size(), start) != 0) {
    if (!folder.empty() && !platform::IsExistingFolder(folder)) ForceFolderPath(folder);
    return TFolderOutcome::Ready;
  }
  if (!base.empty() && !platform::IsExistingFolder(base)) ForceFolderPath(base);
  WideString path = start;
  size_t at = start.size();
  while (at < folder.size()) {
    size_t end = folder.find(kBackslash, at);
    if (end == WideString::npos) end = folder.size();
    if (end > at) {
      path.append(folder, at, end - at);
      switch (platform::GetPathKind(path)) {
        case platform::PathKind::Link:
          return TFolderOutcome::LinkInPath;
        case platform::PathKind::None:
          if (platform::CreateFolder(path)) {
            if (made != nullptr) made->push_back(path);
            break;
          }
          // Made meanwhile by another thread of the run: go on below it.
          // Any other failure shows when the file cannot be created there.
          if (platform::GetPathKind(path) != platform::PathKind::Folder) return TFolderOutcome::Ready;
          break;
        case platform::PathKind::Folder:
        case platform::PathKind::File:
          break;
      }
      path.push_back(kBackslash);
    }
    at = end + 1;
  }
  return TFolderOutcome::Ready;
}

namespace {

// Temporary files of entries not yet finished, for DiscardPendingOutput.
// Worker threads of a run add and remove theirs too.
std::mutex& PendingLock() {
  static std::mutex lock;
  return lock;
}
std::vector<WideString>& PendingFiles() {
  static std::vector<WideString> pending;
  return pending;
}
// Staging folders of runs in progress; they go after their files.
std::vector<WideString>& PendingFolders() {
  static std::vector<WideString> pending;
  return pending;
}
// The holds on pending files (HoldTemporaryFiles), by path.
std::map<WideString, std::unique_ptr<platform::FolderHold>>& Holds() {
  static std::map<WideString, std::unique_ptr<platform::FolderHold>> holds;
  return holds;
}
std::atomic<bool>& HoldingFiles() {
  static std::atomic<bool> holding{false};
  return holding;
}
// Under PendingLock.
void Hold(const WideString& path, const platform::File& file) {
  if (HoldingFiles()) Holds()[path] = platform::HoldOpenFile(file);
}

// Set by DiscardPendingOutput: the process is ending, and a worker must not
// leave a file it creates after that.
bool& OutputDiscarded() {
  static bool discarded = false;
  return discarded;
}

[[noreturn]] void RaiseDiscarded() { throw platform::Exception("The output was discarded"); }

// Names of temporary files: not secret, only unlikely to meet an existing
// name; creation refuses a name that is taken in any case.
uint64_t NextNameNumber() {
  static std::atomic<uint64_t> state{[] {
    std::random_device device;
    return (static_cast<uint64_t>(device()) << 32) ^ device() ^
           static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  }()};
  uint64_t z = state.fetch_add(0x9E3779B97F4A7C15ull) + 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

WideString TemporaryName(const WideString& folder) {
  static const char16_t kHex[] = u"0123456789abcdef";
  WideString name = folder + u".zx";
  uint64_t n = NextNameNumber();
  for (int i = 0; i < 12; ++i, n >>= 4) name.push_back(kHex[n & 0xF]);
  return name + u".tmp";
}

}  // namespace

std::unique_ptr<TLFNFileStream> CreateTemporaryFile(const WideString& folder, bool flushOnClose, WideString& path) {
  constexpr int kAttempts = 8;
  for (int attempt = 1;; ++attempt) {
    path = TemporaryName(folder);
    {
      // The name is recorded before the file exists, so that a discard
      // running meanwhile cannot miss it.
      std::lock_guard<std::mutex> hold(PendingLock());
      if (OutputDiscarded()) RaiseDiscarded();
      PendingFiles().push_back(path);
    }
    try {
      // One decoded block fills the buffer exactly, so every block reaches
      // the file in one system call; with the 8 KB buffer of the archive
      // stream the calls cost more than a third of extracting stored data
      // to memory-backed storage (measured with bench/extract.sh). No space
      // is reserved ahead: the entry's declared size is only a claim. The
      // whole blocks go to the file from the decoder's buffer, not copied
      // through this one.
      auto stream = std::make_unique<TLFNFileStream>(path, platform::kModeCreateNew, flushOnClose, kOutputBufferSize);
      stream->SetDirectTransfers(true);
      std::unique_lock<std::mutex> hold(PendingLock());
      if (OutputDiscarded()) {
        hold.unlock();
        stream.reset();
        DeleteFailedFile(path);
        RaiseDiscarded();
      }
      Hold(path, stream->Handle());
      return stream;
    } catch (const platform::EOSError& e) {
      ForgetPending(path);
      if (attempt == kAttempts || !platform::IsNameTaken(e.ErrorCode())) throw;
    } catch (...) {
      ForgetPending(path);
      throw;
    }
  }
}

std::unique_ptr<TLFNFileStream> AdoptNewFile(std::unique_ptr<platform::File> file, const WideString& path,
                                             bool flushOnClose) {
  {
    std::lock_guard<std::mutex> hold(PendingLock());
    if (OutputDiscarded()) {
      file.reset();
      DeleteFailedFile(path);
      RaiseDiscarded();
    }
    PendingFiles().push_back(path);
    Hold(path, *file);
  }
  // Buffered as a temporary file is (CreateTemporaryFile).
  auto stream = TLFNFileStream::ForNewFile(std::move(file), flushOnClose, kOutputBufferSize);
  stream->SetDirectTransfers(true);
  return stream;
}

bool MoveTemporary(const WideString& from, const WideString& folder, WideString& to) {
  constexpr int kAttempts = 8;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    to = TemporaryName(folder);
    // Under the lock a discard cannot run between the move and the record.
    std::lock_guard<std::mutex> hold(PendingLock());
    if (OutputDiscarded()) return false;
    if (platform::MoveToNewName(from, to)) {
      for (auto& pending : PendingFiles()) {
        if (pending == from) {
          pending = to;
          break;
        }
      }
      auto held = Holds().find(from);
      if (held != Holds().end()) {
        auto hold = std::move(held->second);
        Holds().erase(held);
        Holds()[to] = std::move(hold);
      }
      return true;
    }
    // Another try only when the new name was taken.
    if (platform::GetPathKind(to) == platform::PathKind::None) break;
  }
  to.clear();
  return false;
}

bool LinkUnnamed(const platform::File& file, const WideString& folder, WideString& to) {
  constexpr int kAttempts = 8;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    to = TemporaryName(folder);
    std::lock_guard<std::mutex> hold(PendingLock());
    if (OutputDiscarded()) break;
    if (platform::LinkUnnamedFile(file, to)) {
      PendingFiles().push_back(to);
      Hold(to, file);
      return true;
    }
    if (platform::GetPathKind(to) == platform::PathKind::None) break;
  }
  to.clear();
  return false;
}

WideString MakeStagingFolder(const WideString& folder) {
  constexpr int kAttempts = 8;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    const WideString path = TemporaryName(folder);
    std::lock_guard<std::mutex> hold(PendingLock());
    if (OutputDiscarded()) break;
    // Open to the running user alone: what is staged there waits for its
    // own folder, whose access it cannot know yet.
    if (platform::CreatePrivateFolder(path)) {
      PendingFolders().push_back(path);
      return path;
    }
    if (platform::GetPathKind(path) == platform::PathKind::None) break;
  }
  return WideString();
}

bool RemoveStagingFolder(const WideString& path) {
  if (path.empty()) return true;
  std::lock_guard<std::mutex> hold(PendingLock());
  auto& folders = PendingFolders();
  folders.erase(std::remove(folders.begin(), folders.end(), path), folders.end());
  // A scanner may hold a file inside for a moment after its deletion.
  return platform::RetryPolicy{5, 20}.Run(
      [&] { return platform::RemoveEmptyFolder(path) || platform::GetPathKind(path) == platform::PathKind::None; });
}

bool IsTemporaryName(const WideString& leaf) {
  constexpr size_t kLength = 3 + 12 + 4;
  if (leaf.size() != kLength || leaf.compare(0, 3, u".zx") != 0 || leaf.compare(15, 4, u".tmp") != 0) return false;
  for (size_t i = 3; i < 15; ++i) {
    const char16_t c = leaf[i];
    if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z'))) return false;
  }
  return true;
}

std::vector<WideString> RemoveDeadStagingFolders(const WideString& folder) {
  std::vector<WideString> stayed;
  platform::RemoveUnheldFolders(folder, IsTemporaryName, stayed);
  return stayed;
}

void AllowOutput() {
  std::lock_guard<std::mutex> hold(PendingLock());
  OutputDiscarded() = false;
}

void HoldTemporaryFiles(bool value) { HoldingFiles() = value; }

std::vector<WideString> RemoveDeadTemporaryFiles(const WideString& folder) {
  std::vector<WideString> stayed;
  platform::RemoveUnheldFiles(folder, IsTemporaryName, stayed);
  return stayed;
}

void ForgetPending(const WideString& path) {
  std::lock_guard<std::mutex> hold(PendingLock());
  Holds().erase(path);
  auto& pending = PendingFiles();
  for (size_t i = pending.size(); i-- > 0;) {
    if (pending[i] == path) {
      pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }
}

void DeleteFailedFile(const WideString& path) {
  const uint32_t attributes = platform::GetAttributes(path);
  if (attributes != platform::kInvalidAttributes && (attributes & platform::kAttrReadOnly))
    platform::SetAttributes(path, attributes & ~platform::kAttrReadOnly);
  platform::DeleteFileAt(path);
}

int CompareDosDateTimes(uint32_t a, uint32_t b) {
  CheckDosDateTime(a);
  CheckDosDateTime(b);
  // With both valid, the packed order (year, month, day, hour, minute,
  // seconds from the high bits down) is the calendar order.
  return a < b ? -1 : a > b ? 1 : 0;
}

TOutputFile::~TOutputFile() {
  try {
    Discard();
  } catch (...) {
    // The entry is failing already; its own error is the one to report.
  }
}

void TOutputFile::Open(std::unique_ptr<TStream> stream, const WideString& path, bool onDisk, bool atFinalName) {
  stream_ = std::move(stream);
  path_ = path;
  onDisk_ = onDisk;
  atFinalName_ = onDisk && atFinalName;
  attributesGiven_ = false;
  closed_.reset();
  // A file still to be moved keeps its handle for that.
  if (auto* file = dynamic_cast<TLFNFileStream*>(stream_.get()); file && onDisk && !atFinalName_) file->KeepOpenAtClose();
}

void TOutputFile::Adopt(const WideString& path) {
  stream_.reset();
  path_ = path;
  onDisk_ = true;
  atFinalName_ = false;
  attributesGiven_ = false;
  closed_.reset();
}

void TOutputFile::SetTimeAtClose(uint32_t dosDateTime) {
  if (auto* file = dynamic_cast<TLFNFileStream*>(stream_.get())) file->SetTimeAtClose(dosDateTime);
}

void TOutputFile::SetMetadataAtClose(int mode, const platform::FileTimes& times) {
  if (auto* file = dynamic_cast<TLFNFileStream*>(stream_.get())) file->SetMetadataAtClose(mode, times);
}

void TOutputFile::SetAttributesAtClose(uint32_t attributes) {
  if (auto* file = dynamic_cast<TLFNFileStream*>(stream_.get())) file->SetAttributesAtClose(attributes);
}

void TOutputFile::Close() {
  if (!stream_) return;
  std::unique_ptr<TStream> stream = std::move(stream_);
  if (auto* buffered = dynamic_cast<TS_BufferStream*>(stream.get())) buffered->Close();
  if (auto* file = dynamic_cast<TLFNFileStream*>(stream.get())) {
    attributesGiven_ = file->AttributesSet();
    closed_ = file->TakeClosedFile();
  }
}

bool TOutputFile::Commit(const WideString& finalPath) {
  if (atFinalName_ && path_ == finalPath) {
    // Discarded meanwhile: deleted, or going as its handle closed.
    std::lock_guard<std::mutex> hold(PendingLock());
    if (OutputDiscarded()) return false;
  } else {
    // Through the handle that wrote it where the system moves a file so
    // (not once discarded: the system may still move a file whose deletion
    // waits for that handle); else by name, which also takes a link at the
    // name away first.
    bool moved = false;
    if (closed_) {
      std::lock_guard<std::mutex> hold(PendingLock());
      if (OutputDiscarded()) {
        closed_.reset();
        return false;
      }
      moved = closed_->MoveOver(finalPath);
    }
    closed_.reset();
    if (!moved && !platform::MoveReplacing(path_, finalPath)) return false;
  }
  ForgetPending(path_);
  onDisk_ = false;
  return true;
}

void TOutputFile::Discard() {
  closed_.reset();
  std::unique_ptr<TStream> stream = std::move(stream_);
  if (auto* buffered = dynamic_cast<TS_BufferStream*>(stream.get())) {
    try {
      buffered->Close();
    } catch (...) {
      // Being deleted anyway.
    }
  }
  stream.reset();
  if (onDisk_) {
    DeleteFailedFile(path_);
    ForgetPending(path_);
  }
  onDisk_ = false;
}

WideString TOutputFile::Release() {
  closed_.reset();
  stream_.reset();
  WideString path = onDisk_ ? path_ : WideString();
  onDisk_ = false;
  return path;
}

}  // namespace outputfiles

void DiscardPendingOutput() {
  std::lock_guard<std::mutex> hold(outputfiles::PendingLock());
  outputfiles::OutputDiscarded() = true;
  auto& pending = outputfiles::PendingFiles();
  // The files may still be open: they were opened to allow deletion, which
  // then takes effect as the last handle closes.
  for (const auto& path : pending) outputfiles::DeleteFailedFile(path);
  pending.clear();
  outputfiles::Holds().clear();
  // Emptied by now, unless a file in one is still open on Windows: its
  // deletion waits for the handle, and the folder stays.
  for (const auto& folder : outputfiles::PendingFolders()) platform::RemoveEmptyFolder(folder);
  outputfiles::PendingFolders().clear();
}

}  // namespace zipcomp
