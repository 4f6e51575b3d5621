// The append-only log on Windows: opened or created without following a link
// at its name, and judged by what its handle reached and who owns it.
#include <windows.h>

#include <aclapi.h>

#include <vector>

#include "../common/write_failure.h"
#include "platform/windows_support.h"
#include "platform/log_file.h"

namespace platform {
namespace {

constexpr DWORD kLogAccess = FILE_APPEND_DATA | READ_CONTROL | FILE_READ_ATTRIBUTES | SYNCHRONIZE;

class Handle {
 public:
  explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
  ~Handle() {
    if (*this) CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  explicit operator bool() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  HANDLE Get() const { return h_; }
  void Reset(HANDLE h) {
    if (*this) CloseHandle(h_);
    h_ = h;
  }
  HANDLE Release() {
    const HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    return h;
  }

 private:
  HANDLE h_;
};

class WinLog final : public AppendLog {
 public:
  explicit WinLog(HANDLE h) : h_(h) {}
  bool Append(const ByteString& bytes) override {
    size_t done = 0;
    while (done < bytes.size()) {
      DWORD put = 0;
      if (!WriteFile(h_.Get(), bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &put, nullptr) ||
          put == 0)
        return false;
      done += put;
    }
    return true;
  }

 private:
  Handle h_;
};

using win32::FinalPath;

// Whether the handle reached the name it was opened by, not another file
// through a link the system followed (as Wine does with a link on the Unix
// side): its final path is the final path of the folder plus the name.
bool ReachedItsName(HANDLE file, const std::wstring& path) {
  const size_t slash = path.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return false;
  std::wstring folderPath = path.substr(0, slash + 1);
  if (folderPath.size() > 3) folderPath.pop_back();
  const Handle folder(CreateFileW(folderPath.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!folder) return false;
  std::wstring expected = FinalPath(folder.Get());
  const std::wstring reached = FinalPath(file);
  if (expected.empty() || reached.empty()) return false;
  if (expected.back() != L'\\') expected += L'\\';
  expected += path.substr(slash + 1);
  return CompareStringOrdinal(expected.c_str(), -1, reached.c_str(), -1, TRUE) == CSTR_EQUAL;
}

// The owner is this program's user, or the owner it gives what it makes
// (Administrators, for an elevated administrator). A volume that keeps no
// owners has nobody else's file to refuse.
bool OwnedByCaller(HANDLE file) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                      &descriptor) != ERROR_SUCCESS ||
      owner == nullptr) {
    if (descriptor) LocalFree(descriptor);
    DWORD flags = 0;
    return GetVolumeInformationByHandleW(file, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
           (flags & FILE_PERSISTENT_ACLS) == 0;
  }
  bool ours = false;
  HANDLE token = nullptr;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    for (TOKEN_INFORMATION_CLASS kind : {TokenUser, TokenOwner}) {
      DWORD size = 0;
      GetTokenInformation(token, kind, nullptr, 0, &size);
      std::vector<BYTE> buffer(size);
      if (size == 0 || !GetTokenInformation(token, kind, buffer.data(), size, &size)) continue;
      const PSID sid = kind == TokenUser ? reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid
                                         : reinterpret_cast<TOKEN_OWNER*>(buffer.data())->Owner;
      if (EqualSid(sid, owner)) ours = true;
    }
    CloseHandle(token);
  }
  LocalFree(descriptor);
  return ours;
}

}  // namespace

std::unique_ptr<AppendLog> AppendLog::Open(const WideString& path, Refusal& refusal, std::string& systemText) {
  refusal = Refusal::kCannotOpen;
  systemText.clear();
  // A relative name is taken in the current folder, once: the checks below
  // compare against this full form.
  const std::wstring given(path.begin(), path.end());
  std::vector<wchar_t> full(MAX_PATH);
  DWORD length = GetFullPathNameW(given.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (length >= full.size()) {
    full.resize(length + 1);
    length = GetFullPathNameW(given.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  }
  if (length == 0 || length >= full.size()) {
    systemText = detail::SystemTextUtf8(GetLastError());
    return nullptr;
  }
  const std::wstring name(full.data(), length);
  // An existing name is opened as it is (a link as the link); a missing one
  // is made new, which fails when anything took the name meanwhile.
  Handle file;
  DWORD error = ERROR_SUCCESS;
  for (int attempt = 0; attempt < 3 && !file; ++attempt) {
    file.Reset(CreateFileW(name.c_str(), kLogAccess, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (file) break;
    error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) break;
    file.Reset(CreateFileW(name.c_str(), kLogAccess, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (file) break;
    error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
  }
  if (!file) {
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) {
      // Still taken, though no file opens at the name: a link leading nowhere.
      refusal = Refusal::kLink;
    } else if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      // Only said: a folder is never opened to write.
      refusal = Refusal::kNotAFile;
    } else {
      systemText = detail::SystemTextUtf8(error);
    }
    return nullptr;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(file.Get()) != FILE_TYPE_DISK || !GetFileInformationByHandle(file.Get(), &info)) {
    refusal = Refusal::kNotAFile;
  } else if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    refusal = Refusal::kLink;
  } else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    refusal = Refusal::kNotAFile;
  } else if (info.nNumberOfLinks != 1) {
    refusal = Refusal::kSeveralNames;
  } else if (!ReachedItsName(file.Get(), name)) {
    refusal = Refusal::kLink;
  } else if (!OwnedByCaller(file.Get())) {
    refusal = Refusal::kOtherOwner;
  } else {
    refusal = Refusal::kNone;
    return std::make_unique<WinLog>(file.Release());
  }
  return nullptr;
}

}  // namespace platform
