#include "extraction/output_files.h"

#include "extraction/output_paths.h"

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

std::unique_ptr<TLFNFileStream> CreateOutputFile(const WideString& path, uint64_t size, bool flushOnClose) {
  // One decoded block fills the buffer exactly, so every block reaches the
  // file in one system call; with the 8 KB buffer of the archive stream the
  // calls cost more than a third of extracting stored data to memory-backed
  // storage (measured with bench/extract.sh).
  auto stream = std::make_unique<TLFNFileStream>(path, platform::kModeCreate, flushOnClose, kOutputBufferSize);
  // The space is taken before the first byte is written; a disk too small
  // shows here, as a creation failure, rather than in the middle of the data.
  if (size > static_cast<uint64_t>(INT64_MAX) || !stream->SetSize(static_cast<int64_t>(size))) {
    stream.reset();
    // Leave no empty stand-in under the entry's name.
    platform::DeleteFileAt(path);
    throw platform::EOSError("The output file cannot be given its size", 112);
  }
  stream->Seek(0, SeekOrigin::Begin);
  return stream;
}

void SetTimeAndAttributes(const WideString& path, uint32_t dosDateTime, bool retainAttributes,
                          uint32_t attributes) {
  try {
    auto file = platform::File::Open(path, platform::kModeWriteShareAll);
    file->SetLastWriteDosTime(dosDateTime);
  } catch (const platform::Exception&) {
    // No time then, and nothing to report.
  }
  if (retainAttributes) platform::SetAttributes(path, attributes);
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

}  // namespace outputfiles
}  // namespace zipcomp
