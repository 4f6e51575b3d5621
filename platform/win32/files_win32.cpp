// Files on Windows: open files, their attributes and what is done to them by
// name. Files are opened by wide name with the share modes of the open mode;
// every handle lives in its File object.
#include <windows.h>
#include <winternl.h>

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" NTSTATUS NTAPI NtSetInformationFile(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, FILE_INFORMATION_CLASS);

#include "../common/dostime.h"
#include "../common/write_failure.h"
#include "platform/platform.h"

#include "files_win32.h"

namespace platform {
using win32::DosFromFileTime;
using win32::SetHandleTimes;
using win32::ToWin;

namespace {

std::string SystemMessage(DWORD code) {
  char* text = nullptr;
  // With ALLOCATE_BUFFER the function stores a pointer it allocated into text, hence the cast and
  // the LocalFree below. IGNORE_INSERTS is needed because no arguments are passed for placeholders
  // such as %1.
  DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string msg = n ? std::string(text, n) : "System error " + std::to_string(code);
  if (text) LocalFree(text);
  // System texts end in a full stop and a line break; they are trimmed so that the message can
  // stand inside a longer one.
  while (!msg.empty() && (msg.back() == '\n' || msg.back() == '\r' || msg.back() == ' ' || msg.back() == '.'))
    msg.pop_back();
  return msg;
}

[[noreturn]] void RaiseLastError(DWORD code) { throw EOSError(SystemMessage(code), code); }

// Every open file of the layer, whichever way its handle was opened: by
// name, or relative to a held folder. Every read and write of a disk file
// names its offset, and each object keeps its own position: the handles of
// one open file (ReopenForReading) share the system's file pointer, and
// threads reading through them at once must not move each other's. Other
// handles (a pipe, a console) have no offsets and go through the system's
// pointer as they are.
class WinFile final : public File {
 public:
  explicit WinFile(HANDLE h) : h_(h), disk_(GetFileType(h) == FILE_TYPE_DISK) {}
  ~WinFile() override { CloseHandle(h_); }

  std::unique_ptr<File> ReopenForReading() const override {
    // A second handle of this very open file, not a new open of its name:
    // a name can be made to lead to another file meanwhile (and under Wine
    // a reopen follows the name). It keeps the access and sharing the file
    // was opened with.
    HANDLE h = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), h_, GetCurrentProcess(), &h, 0, FALSE, DUPLICATE_SAME_ACCESS))
      return nullptr;
    return std::make_unique<WinFile>(h);
  }

  int64_t Read(void* buffer, int64_t count) override {
    int64_t done = 0;
    auto* p = static_cast<char*>(buffer);
    while (done < count) {
      DWORD chunk = static_cast<DWORD>(count - done > (1 << 30) ? (1 << 30) : count - done), got = 0;
      OVERLAPPED at = At(pos_);
      if (!ReadFile(h_, p + done, chunk, &got, disk_ ? &at : nullptr) || got == 0) break;
      done += got;
      pos_ += got;
    }
    return done;
  }

  int64_t Write(const void* buffer, int64_t count) override {
    int64_t done = 0;
    auto* p = static_cast<const char*>(buffer);
    while (done < count) {
      DWORD chunk = static_cast<DWORD>(count - done > (1 << 30) ? (1 << 30) : count - done), put = 0;
      OVERLAPPED at = At(pos_);
      const BOOL wrote = WriteFile(h_, p + done, chunk, &put, disk_ ? &at : nullptr);
      if (!wrote || put == 0) {
        detail::NoteWriteFailure(wrote ? ERROR_DISK_FULL : GetLastError());
        break;
      }
      done += put;
      pos_ += put;
    }
    return done;
  }

  int64_t Seek(int64_t offset, SeekOrigin origin) override {
    if (!disk_) {
      LARGE_INTEGER dist, pos;
      dist.QuadPart = offset;
      const DWORD method =
          origin == SeekOrigin::Begin ? FILE_BEGIN : origin == SeekOrigin::Current ? FILE_CURRENT : FILE_END;
      return SetFilePointerEx(h_, dist, &pos, method) ? pos.QuadPart : -1;
    }
    int64_t base = 0;
    if (origin == SeekOrigin::Current) base = pos_;
    if (origin == SeekOrigin::End) {
      base = Size();
      if (base < 0) return -1;
    }
    if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0) return -1;
    pos_ = base + offset;
    return pos_;
  }

  int64_t Size() override {
    LARGE_INTEGER size;
    return GetFileSizeEx(h_, &size) ? size.QuadPart : -1;
  }

  bool SetSize(int64_t size) override {
    // The end of file is set at the system's pointer; the object's own
    // position stays where it was.
    LARGE_INTEGER target;
    target.QuadPart = size;
    return SetFilePointerEx(h_, target, nullptr, FILE_BEGIN) && SetEndOfFile(h_);
  }

  bool FlushToDisk() override { return FlushFileBuffers(h_) != 0; }

  bool LastWriteDosTime(uint32_t& dos) override {
    FILETIME write;
    return GetFileTime(h_, nullptr, nullptr, &write) && DosFromFileTime(write, dos);
  }

  bool SetMetadata(int, const FileTimes& times) override { return SetHandleTimes(h_, times); }

  bool SetAttributes(uint32_t attributes) override {
    constexpr DWORD kSettable = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE |
                                FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    FILE_BASIC_INFO info = {};  // zero times: left as they are
    info.FileAttributes = (attributes & kSettable) != 0 ? attributes & kSettable : FILE_ATTRIBUTE_NORMAL;
    // What a new file has already (the archive bit) is not set again.
    FILE_BASIC_INFO now;
    if (GetFileInformationByHandleEx(h_, FileBasicInfo, &now, sizeof now) &&
        ((now.FileAttributes & kSettable) == (info.FileAttributes & kSettable) ||
         (now.FileAttributes == FILE_ATTRIBUTE_NORMAL && info.FileAttributes == FILE_ATTRIBUTE_NORMAL)))
      return true;
    return SetFileInformationByHandle(h_, FileBasicInfo, &info, sizeof info) != 0;
  }

  bool MoveOver(const WideString& path) override {
    // The system's own form of the path: "\??\" in front of a drive
    // path, "\??\UNC\" in front of a share ("\\?\" forms the same).
    std::wstring nt(path.begin(), path.end());
    if (nt.compare(0, 8, L"\\\\?\\UNC\\") == 0) {
      nt = L"\\??\\UNC\\" + nt.substr(8);
    } else if (nt.compare(0, 4, L"\\\\?\\") == 0) {
      nt[1] = L'?';
    } else if (nt.size() > 2 && nt[1] == L':' && nt[2] == L'\\') {
      nt = L"\\??\\" + nt;
    } else if (nt.compare(0, 2, L"\\\\") == 0) {
      nt = L"\\??\\UNC\\" + nt.substr(2);
    } else {
      return false;
    }
    return win32::SetNewName(h_, win32::kFileRenameInformation, nullptr, nt, true);
  }

  bool SetLastWriteDosTime(uint32_t dos) override {
    FILETIME local, utc;
    // The date is in the high word and the time in the low one: 0x5A216000 splits into 0x5A21 and
    // 0x6000, the latter being 12:00:00.
    if (!DosDateTimeToFileTime(static_cast<WORD>(dos >> 16), static_cast<WORD>(dos & 0xFFFF), &local) ||
        !LocalFileTimeToFileTime(&local, &utc))
      return false;
    return SetFileTime(h_, nullptr, nullptr, &utc) != 0;
  }

 private:
  static OVERLAPPED At(int64_t offset) {
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset));
    at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
    return at;
  }

  HANDLE h_;
  bool disk_;
  int64_t pos_ = 0;
};

}  // namespace

std::unique_ptr<File> win32::FileOfHandle(HANDLE h) { return std::make_unique<WinFile>(h); }

bool win32::SetNewName(HANDLE h, ULONG infoClass, HANDLE folder, const std::wstring& name, bool replace) {
  // FILE_RENAME_INFORMATION and FILE_LINK_INFORMATION share this layout.
  struct TNameInfo {
    BOOLEAN ReplaceIfExists;
    HANDLE RootDirectory;
    ULONG FileNameLength;
    WCHAR FileName[1];
  };
  std::vector<char> buffer(sizeof(TNameInfo) + name.size() * sizeof(wchar_t));
  TNameInfo* info = reinterpret_cast<TNameInfo*>(buffer.data());
  info->ReplaceIfExists = replace ? TRUE : FALSE;
  info->RootDirectory = folder;
  info->FileNameLength = static_cast<ULONG>(name.size() * sizeof(wchar_t));
  std::memcpy(info->FileName, name.data(), name.size() * sizeof(wchar_t));
  IO_STATUS_BLOCK io;
  return NtSetInformationFile(h, &io, info, static_cast<ULONG>(buffer.size()),
                              static_cast<FILE_INFORMATION_CLASS>(infoClass)) >= 0;
}

std::string detail::SystemTextUtf8(uint32_t code) {
  wchar_t* text = nullptr;
  const DWORD n =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  WideString wide = n ? WideString(reinterpret_cast<const char16_t*>(text), n) : WideString();
  if (text) LocalFree(text);
  while (!wide.empty() && (wide.back() == u'\n' || wide.back() == u'\r' || wide.back() == u' ' || wide.back() == u'.'))
    wide.pop_back();
  return wide.empty() ? "system error " + std::to_string(code) : WideToUtf8(wide);
}

std::string TakeWriteFailure() {
  const uint32_t code = detail::TakeWriteFailureCode();
  return code == 0 ? std::string() : detail::SystemTextUtf8(code);
}

std::unique_ptr<File> File::Open(const WideString& path, uint16_t mode) {
  DWORD access, share, disposition;
  if (mode == kModeCreate) {
    access = GENERIC_READ | GENERIC_WRITE;
    share = 0;
    disposition = CREATE_ALWAYS;
  } else if (mode == kModeCreateNew) {
    // CREATE_NEW fails on anything at the name, a link included.
    access = GENERIC_READ | GENERIC_WRITE | DELETE;
    share = FILE_SHARE_DELETE;
    disposition = CREATE_NEW;
  } else {
    static const DWORD kAccess[3] = {GENERIC_READ, GENERIC_WRITE, GENERIC_READ | GENERIC_WRITE};
    static const DWORD kShare[5] = {0, 0, FILE_SHARE_READ, FILE_SHARE_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE};
    unsigned a = mode & 0x3, s = (mode >> 4) & 0xF;
    if (a == 3 || s > 4) RaiseLastError(ERROR_INVALID_PARAMETER);
    access = kAccess[a];
    share = kShare[s];
    disposition = OPEN_EXISTING;
  }
  std::wstring p = ToWin(path);
  HANDLE h = CreateFileW(p.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) RaiseLastError(GetLastError());
  if (disposition == OPEN_EXISTING && (mode & kModeRegularOnly) && GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    throw EOSError("not a regular file", ERROR_BAD_FILE_TYPE);
  }
  return std::unique_ptr<File>(new WinFile(h));
}

// Windows reports a taken name in two ways: CREATE_NEW gives the first code, making a folder or
// moving without replacement gives the second.
bool IsNameTaken(uint32_t errorCode) { return errorCode == ERROR_FILE_EXISTS || errorCode == ERROR_ALREADY_EXISTS; }

}  // namespace platform
