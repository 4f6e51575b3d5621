// The operating-system layer. Everything the portable code needs from the
// system goes through here; posix/ and win32/ implement it side by side.
// Callers see whole tasks and hard errors only: a failure that ends an
// operation is a platform::Exception carrying the system's text, smaller
// questions answer with a boolean or a sentinel value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

namespace platform {

// UTF-16 text, the form of every name and path in the portable code.
using WideString = std::u16string;
// 8-bit text in the system's ANSI code page (passwords, INI values, messages),
// or raw bytes from an archive.
using ByteString = std::string;

// ---------------------------------------------------------------- errors

// The base of every exception the project raises: a message and nothing else.
class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& Message() const { return message_; }

 private:
  std::string message_;
};

// A list was asked for a position it does not have, or refused an item.
class EListError : public Exception {
 public:
  using Exception::Exception;
};

// An input/output failure with the system's error code.
class EInOutError : public Exception {
 public:
  EInOutError(std::string message, int code) : Exception(std::move(message)), code_(code) {}
  int ErrorCode() const { return code_; }

 private:
  int code_;
};

// The system refused an operation; the message is the system's own text.
class EOSError : public Exception {
 public:
  EOSError(std::string message, uint32_t code) : Exception(std::move(message)), code_(code) {}
  uint32_t ErrorCode() const { return code_; }

 private:
  uint32_t code_;
};

// "%d"-style formatting with one integer, the only kind the component needs.
std::string FormatInt(const char* pattern, long long value);

// ---------------------------------------------------------------- text

// The system's ANSI and OEM code pages. On Linux they follow the locale:
// a GBK locale gives 936/936, Big5 950/950, anything else 1252/437.
unsigned AnsiCodePage();
unsigned OemCodePage();

// Conversions between the two 8-bit code pages (the system's OemToChar and
// CharToOem). Characters without a counterpart become the system's default.
ByteString ConvertOemToAnsi(const ByteString& oem);
ByteString ConvertAnsiToOem(const ByteString& ansi);

// ANSI bytes to UTF-16 and back, with the system's ANSI code page.
WideString AnsiToWide(const ByteString& ansi);
ByteString WideToAnsi(const WideString& wide);

// Strict UTF-8 <-> UTF-16 (portable). Utf8ToWide returns false on any
// malformed or truncated sequence.
bool Utf8ToWide(const ByteString& utf8, WideString& out);
ByteString WideToUtf8(const WideString& wide);
WideString Widen(const char* ascii);  // ASCII literal to UTF-16

// Case-insensitive comparison in the user's locale (CompareString with
// NORM_IGNORECASE): negative, zero or positive.
int CompareTextIgnoreCase(const WideString& a, const WideString& b);
// Upper-casing by the system's wide rules.
WideString UpperCase(const WideString& s);

// ---------------------------------------------------------------- files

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
  // Gives the open file these DOS attribute bits (see below; only those a
  // user sets are taken). False where the system keeps none for a handle
  // (POSIX): the caller then sets them by name.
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

// DOS-style attribute bits as the component reads and writes them.
constexpr uint32_t kAttrReadOnly = 0x01;
constexpr uint32_t kAttrHidden = 0x02;
constexpr uint32_t kAttrSystem = 0x04;
constexpr uint32_t kAttrDirectory = 0x10;
constexpr uint32_t kAttrArchive = 0x20;
constexpr uint32_t kAttrNormal = 0x80;
constexpr uint32_t kInvalidAttributes = 0xFFFFFFFFu;

// kInvalidAttributes when nothing is there. On POSIX read-only means no write
// permission bit; folders carry kAttrDirectory, files kAttrArchive.
uint32_t GetAttributes(const WideString& path);
// On POSIX only the read-only meaning is applied (write bits removed or the
// owner's write bit restored); nothing else of the value is honoured.
bool SetAttributes(const WideString& path, uint32_t attributes);
bool IsExistingFolder(const WideString& path);
bool IsExistingFile(const WideString& path);
bool CreateFolder(const WideString& path);  // one level
// Removes a folder that is empty; false when it is not, or is not there.
bool RemoveEmptyFolder(const WideString& path);

// What stands at a path, links not followed. Link covers POSIX symbolic
// links and, on Windows, symbolic links, junctions and every other reparse
// point.
enum class PathKind { None, File, Folder, Link };
PathKind GetPathKind(const WideString& path);
// True when the error code of an EOSError from kModeCreateNew means that
// something is at the name already.
bool IsNameTaken(uint32_t errorCode);
// Whether the file at path could be replaced now as far as other programs
// are concerned: false on Windows while another program holds it open
// without sharing. Always true on POSIX, which has no such locks.
bool IsFileFree(const WideString& path);
// Moves the file `from` to the name `to` in the same folder, replacing a
// file or a link that stands there (the link itself, never what it points
// to). False when the system refuses; `from` is then still there.
bool MoveReplacing(const WideString& from, const WideString& to);
// Moves the file `from` to the name `to`, in another folder of the same
// volume too; fails when anything stands at `to` or the volumes differ.
bool MoveToNewName(const WideString& from, const WideString& to);
bool DeleteFileAt(const WideString& path);
// Last-write time of the file at path as a local DOS date-time, -1 when there
// is no file there or the time has no DOS form (before 1980, after 2107).
int64_t FileDosDateTime(const WideString& path);

// SetMetadata on the file or folder at path, opened without following a
// link there (a link, a device or a FIFO is left alone: false).
bool SetPathMetadata(const WideString& path, int mode, const FileTimes& times);
// Makes a symbolic link at path (nothing may stand there) holding `target`
// as it is. False when the system refuses or cannot (Windows).
bool MakeSymbolicLink(const WideString& path, const std::string& target);
// The process's file-creation mask (the POSIX umask; 0 on Windows). Not to
// be asked while other threads create files.
uint32_t CreationMask();

// The processors this process may run on (its affinity), at least 1.
int UsableProcessors();

// Path separator of the system and conversion between the portable form
// (backslashes, as the component keeps paths) and the system's own.
#ifdef _WIN32
constexpr char16_t kPathSeparator = u'\\';
#else
constexpr char16_t kPathSeparator = u'/';
// On POSIX a backslash is an ordinary character of a name. The portable form
// keeps it as this private-use character, so that it is never taken for a
// separator; the system gets its backslash back.
constexpr char16_t kLiteralBackslash = u'\uF05C';
#endif

enum class DriveKind { Unknown, Fixed, Removable, CdRom, Remote };
DriveKind GetDriveKind(char16_t letter);
// The label of the volume in drive `letter`; false when there is no volume
// to ask or the system has no labels.
bool GetVolumeLabel(char16_t letter, WideString& label);

// ---------------------------------------------------------------- memory

// Zeroed memory for many objects made at once, taken straight from the
// system in as few and as large pages as it offers; a page takes room only
// once it is touched. Owns the block and returns it when destroyed; throws
// std::bad_alloc when the system has no room.
class PageBlock {
 public:
  explicit PageBlock(size_t size);
  ~PageBlock();
  PageBlock(const PageBlock&) = delete;
  PageBlock& operator=(const PageBlock&) = delete;

  void* Data() const { return data_; }
  size_t Size() const { return size_; }

 private:
  void* data_;
  size_t size_;
};

// ---------------------------------------------------------------- user interface

// Drains the calling thread's window-message queue (no-op without one).
void ProcessMessages();

// Message box buttons and answers, as the system's message box knows them.
enum MessageFlags : uint32_t {
  kMbOk = 0x0,
  kMbOkCancel = 0x1,
  kMbYesNoCancel = 0x3,
  kMbYesNo = 0x4,
  kMbRetryCancel = 0x5,
  kMbIconError = 0x10,
  kMbIconQuestion = 0x20,
  kMbIconWarning = 0x30,
  kMbIconInformation = 0x40,
};
enum MessageAnswer : int { kIdOk = 1, kIdCancel = 2, kIdYes = 6, kIdNo = 7, kIdRetry = 4 };

// A modal message box on Windows. Where there is none, the text goes to
// stderr and the answer is the cautious one: No where No is offered, else
// Cancel where Cancel is offered, else OK.
int ShowMessageBox(const WideString& text, const WideString& caption, uint32_t flags);

// The system's file-open dialog. False when the user cancels (always, where
// there is no dialog).
bool PickFileToOpen(const WideString& title, const WideString& filter,
                    const WideString& initialFolder, WideString& chosen);

}  // namespace platform
