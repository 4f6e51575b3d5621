// One open file and the ways to open it. A File owns the system's handle:
// it reads, writes, seeks, sizes, flushes and dates what it has open, so
// that later steps act on the file that was opened rather than on whatever
// its name leads to by then. Opening fails with an EOSError carrying the
// system's text; a write that falls short leaves its reason to be taken.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/errors.h"
#include "platform/text.h"

namespace platform {

enum class SeekOrigin { Begin, Current, End };

// Open modes: 0xFFFF creates (or truncates) with read/write access and no
// sharing; any other value opens an existing file with the access in bits 0-1
// (0 read, 1 write, 2 both, 3 invalid) and the sharing in bits 4-7 (0/1 none,
// 2 read, 3 write, 4 both, above invalid). POSIX has no share modes and
// ignores that part, but still rejects the invalid values.
constexpr uint16_t kModeCreate = 0xFFFF;
// Creates a new file with read/write access that must not exist yet: a file,
// folder or link already at the name makes it fail (IsNameTaken tells that
// case apart). Others may delete or rename the file while it is open, so that
// an abandoned one can be removed at once; it may be moved through its
// handle (File::MoveOver).
constexpr uint16_t kModeCreateNew = 0xFFFE;
constexpr uint16_t kModeReadShareRead = 0x20;
constexpr uint16_t kModeReadShareAll = 0x40;
constexpr uint16_t kModeWriteShareAll = 0x41;
// Added to an open mode of an existing file: only a regular file (a link to
// one included) is opened. Anything else (a FIFO, a device, a pipe) is
// refused without waiting on it, decided on what was opened.
constexpr uint16_t kModeRegularOnly = 0x100;

// True when the error code of an EOSError from kModeCreateNew means that
// something is at the name already.
bool IsNameTaken(uint32_t errorCode);

// A file's times as the peers' extra fields give them: 100-nanosecond units
// since 1970-01-01 00:00 UTC (negative before).
struct FileTimes {
  bool hasModified = false;
  bool hasAccessed = false;
  int64_t modified = 0;
  int64_t accessed = 0;
};

// One open file. Owns its handle and closes it when destroyed.
class File {
 public:
  // Throws EOSError with the system's text when the file cannot be opened.
  static std::unique_ptr<File> Open(const WideString& path, uint16_t mode);
  virtual ~File() = default;

  // Bytes transferred; fewer than asked at the end of the file or on error.
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  // The new position, or -1 when the system refused.
  virtual int64_t Seek(int64_t offset, SeekOrigin origin) = 0;
  virtual int64_t Size() = 0;
  virtual bool SetSize(int64_t size) = 0;
  virtual bool FlushToDisk() = 0;
  // Last-write time as a local DOS date-time (date high, time low, 2-second
  // steps); false when the system cannot tell or the time has no DOS form.
  virtual bool LastWriteDosTime(uint32_t& dos) = 0;
  // Sets the last-write time from a local DOS date-time; creation and access
  // times stay.
  virtual bool SetLastWriteDosTime(uint32_t dos) = 0;
  // Gives the open file the permission bits `mode` (-1: left as they are;
  // ignored on Windows) and the times given. False when a change the
  // system was asked for failed.
  virtual bool SetMetadata(int mode, const FileTimes& times) {
    (void)mode;
    (void)times;
    return false;
  }
  // Gives the open file these DOS attribute bits (see attributes.h; only
  // those a user sets are taken). False where the system keeps none for a
  // handle (POSIX): the caller then sets them by name.
  virtual bool SetAttributes(uint32_t attributes) {
    (void)attributes;
    return false;
  }
  // Gives the open file the name `path` (a full path, same volume),
  // replacing the file or file link there, through this handle. False when
  // the system refuses or cannot (POSIX): the file keeps its name.
  virtual bool MoveOver(const WideString& path) {
    (void)path;
    return false;
  }
  // A second handle for reading the very file this one has open (not
  // whatever its name leads to now), with a position of its own; null when
  // the system cannot give one.
  virtual std::unique_ptr<File> ReopenForReading() const { return nullptr; }
};

// The system's reason (UTF-8, in the user's language) for the last write a
// File could not complete on the calling thread: a full disk, a quota.
// Empty when none failed since it was last taken; taking it clears it.
std::string TakeWriteFailure();

}  // namespace platform
