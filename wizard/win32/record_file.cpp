// The install record's file on Windows: the batched writer with the code
// page conversions of the system's INI writer.
#include "wizard_win32/record_file.h"

#include <aclapi.h>
#include <sddl.h>

#include "wizard_win32/product_start.h"

namespace wizard_win32 {

namespace {

using platform::ByteString;

WideString Decode(UINT codePage, const ByteString& bytes) {
  if (bytes.empty()) return WideString();
  const int length = static_cast<int>(bytes.size());
  const int n = MultiByteToWideChar(codePage, 0, bytes.data(), length, nullptr, 0);
  if (n <= 0) return WideString();
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(codePage, 0, bytes.data(), length, &wide[0], n);
  return FromW(wide.data(), wide.size());
}

ByteString Encode(UINT codePage, const WideString& text) {
  if (text.empty()) return ByteString();
  const int length = static_cast<int>(text.size());
  const int n = WideCharToMultiByte(codePage, 0, W(text), length, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return ByteString();
  ByteString bytes(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(codePage, 0, W(text), length, &bytes[0], n, nullptr, nullptr);
  return bytes;
}

// Owns one file handle.
class THandle {
 public:
  explicit THandle(HANDLE handle) : handle_(handle) {}
  ~THandle() {
    if (Valid()) CloseHandle(handle_);
  }
  THandle(const THandle&) = delete;
  THandle& operator=(const THandle&) = delete;
  bool Valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE Get() const { return handle_; }

 private:
  HANDLE handle_;
};

// The name is taken as it is, never through a link: decided on the opened
// handle, not on an earlier look at the name.
bool IsPlainFile(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info;
  return GetFileInformationByHandle(file, &info) &&
         (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The record says what the uninstaller, with administrator rights, deletes
// in the folder: only administrators and SYSTEM may change it, everyone
// may read it. Not inherited from the folder, whatever the folder allows.
constexpr wchar_t kRecordAcl[] = L"D:P(A;;FA;;;BA)(A;;FA;;;SY)(A;;FR;;;BU)";

// Gives the open record (WRITE_DAC) its access list; false when it could not.
bool RestrictRecord(HANDLE file) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kRecordAcl, SDDL_REVISION_1, &descriptor, nullptr))
    return false;
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  const bool set = GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) && present &&
                   SetSecurityInfo(file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                   nullptr, nullptr, dacl, nullptr) == ERROR_SUCCESS;
  LocalFree(descriptor);
  return set;
}

// Without administrator rights the uninstaller could not act on the
// folder either, and the record keeps the folder's own access list.
bool RestrictsRecord() {
  static const bool elevated = IsElevated();
  return elevated;
}

}  // namespace

wizard::TIniCodec SystemIniCodec() {
  wizard::TIniCodec codec;
  codec.ansiToWide = [](const ByteString& bytes) { return Decode(CP_ACP, bytes); };
  codec.wideToAnsi = [](const WideString& text) { return Encode(CP_ACP, text); };
  codec.utf8ToWide = [](const ByteString& bytes) { return Decode(CP_UTF8, bytes); };
  codec.wideToUtf8 = [](const WideString& text) { return Encode(CP_UTF8, text); };
  return codec;
}

wizard::TRecordFileOps RecordFileOps(const WideString& path) {
  using TRead = wizard::TRecordFileOps::TRead;
  wizard::TRecordFileOps ops;
  ops.read = [path](ByteString& bytes) {
    THandle file(CreateFileW(W(path), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                             nullptr));
    if (!file.Valid()) {
      const DWORD error = GetLastError();
      return error == ERROR_FILE_NOT_FOUND ? TRead::Absent : TRead::Failed;
    }
    LARGE_INTEGER size;
    if (!IsPlainFile(file.Get()) || !GetFileSizeEx(file.Get(), &size) || size.QuadPart > 0x7FFFFFFF)
      return TRead::Failed;
    bytes.assign(static_cast<size_t>(size.QuadPart), '\0');
    size_t done = 0;
    while (done < bytes.size()) {
      DWORD got = 0;
      if (!ReadFile(file.Get(), &bytes[done], static_cast<DWORD>(bytes.size() - done), &got, nullptr) || got == 0)
        break;
      done += got;
    }
    bytes.resize(done);
    return TRead::Read;
  };
  ops.write = [path](const ByteString& bytes) {
    const bool restrict = RestrictsRecord();
    THandle file(CreateFileW(W(path), GENERIC_WRITE | (restrict ? WRITE_DAC : 0), FILE_SHARE_READ, nullptr,
                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.Valid() || !IsPlainFile(file.Get())) return false;
    // Closed to ordinary users before a line is written. Should the system
    // refuse, the record is still written: the uninstaller reads the list
    // itself and refuses a record ordinary users may change.
    if (restrict) RestrictRecord(file.Get());
    size_t done = 0;
    while (done < bytes.size()) {
      DWORD put = 0;
      if (!WriteFile(file.Get(), bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &put, nullptr) ||
          put == 0)
        return false;
      done += put;
    }
    // Written first, cut after: a shorter content never leaves a moment
    // with an empty record.
    return SetEndOfFile(file.Get()) != 0;
  };
  return ops;
}

std::unique_ptr<wizard::TRecordWriter> MakeRecordWriter(const WideString& path) {
  return std::make_unique<wizard::TRecordWriter>(RecordFileOps(path), SystemIniCodec(),
                                                 [] { return static_cast<int64_t>(GetTickCount64()); });
}

}  // namespace wizard_win32
