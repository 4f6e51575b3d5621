// Private folders on Windows (made for this user alone, held, removed when no
// run holds them) and the access entries a file moved in takes from its folder.
#include "platform/private_folder.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <string>

#include "platform/retry.h"

namespace platform {
namespace {

std::wstring NativePath(const WideString& w) { return std::wstring(w.begin(), w.end()); }

// A security descriptor allocated by the system, freed with LocalFree.
class TLocalDescriptor {
 public:
  explicit TLocalDescriptor(const wchar_t* sddl) {
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &sd_, nullptr)) sd_ = nullptr;
  }
  ~TLocalDescriptor() {
    if (sd_ != nullptr) LocalFree(sd_);
  }
  TLocalDescriptor(const TLocalDescriptor&) = delete;
  TLocalDescriptor& operator=(const TLocalDescriptor&) = delete;
  PSECURITY_DESCRIPTOR Get() const { return sd_; }

 private:
  PSECURITY_DESCRIPTOR sd_ = nullptr;
};

}  // namespace

// The running user's SID in text form; empty when it cannot be had.
static std::wstring CurrentUserSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return std::wstring();
  std::wstring text;
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::string buffer(size, '\0');
  if (size != 0 && GetTokenInformation(token, TokenUser, &buffer[0], size, &size)) {
    wchar_t* sid = nullptr;
    if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(&buffer[0])->User.Sid, &sid)) {
      text = sid;
      LocalFree(sid);
    }
  }
  CloseHandle(token);
  return text;
}

bool CreatePrivateFolder(const WideString& path) {
  // Protected (P): nothing inherited from the destination; full access for
  // the running user, the system and administrators, passed on to what is
  // made inside.
  const std::wstring user = CurrentUserSid();
  if (user.empty()) return false;
  const std::wstring sddl = L"D:P(A;OICI;FA;;;" + user + L")(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
  TLocalDescriptor sd(sddl.c_str());
  if (sd.Get() == nullptr) return false;
  SECURITY_ATTRIBUTES sa{};
  sa.nLength = sizeof sa;
  sa.lpSecurityDescriptor = sd.Get();
  sa.bInheritHandle = FALSE;
  return CreateDirectoryW(NativePath(path).c_str(), &sa) != 0;
}

bool TakeFolderInheritance(const WideString& file, const WideString& /*folder*/) {
  // An empty list that is not protected: the system fills it with what the
  // file's present parent passes on, and nothing of the old parent stays
  // (a file made by the run carries no entries of its own).
  ACL empty;
  if (!InitializeAcl(&empty, sizeof empty, ACL_REVISION)) return false;
  std::wstring path = NativePath(file);
  return SetNamedSecurityInfoW(&path[0], SE_FILE_OBJECT,
                               DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                               &empty, nullptr) == ERROR_SUCCESS;
}

namespace {

class WinFolderHold final : public FolderHold {
 public:
  explicit WinFolderHold(HANDLE h) : h_(h) {}
  ~WinFolderHold() override { CloseHandle(h_); }

 private:
  HANDLE h_;
};

// A folder opened itself (not what a reparse point leads to); `access`
// DELETE fails while a live run holds it.
HANDLE OpenFolder(const std::wstring& path, DWORD access) {
  HANDLE h = CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return h;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info) || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    CloseHandle(h);
    return INVALID_HANDLE_VALUE;
  }
  return h;
}

std::vector<std::wstring> Leaves(const std::wstring& folder) {
  std::vector<std::wstring> leaves;
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return leaves;
  do {
    const std::wstring leaf = found.cFileName;
    if (leaf != L"." && leaf != L"..") leaves.push_back(leaf);
  } while (FindNextFileW(find, &found));
  FindClose(find);
  return leaves;
}

}  // namespace

std::unique_ptr<FolderHold> HoldFolder(const WideString& path) {
  HANDLE h = OpenFolder(NativePath(path), FILE_LIST_DIRECTORY);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  return std::make_unique<WinFolderHold>(h);
}

void RemoveUnheldFolders(const WideString& folder, const std::function<bool(const WideString& leaf)>& isOurs,
                         std::vector<WideString>& stayed) {
  std::wstring base = NativePath(folder);
  while (!base.empty() && base.back() == L'\\') base.pop_back();
  // A scanner may still hold a file of a dead run for a moment.
  const RetryPolicy briefly{3, 10};
  for (const std::wstring& leaf : Leaves(base)) {
    if (!isOurs(WideString(leaf.begin(), leaf.end()))) continue;
    const std::wstring path = base + L"\\" + leaf;
    // Only a folder no live run holds opens for deletion. The probe goes
    // at once: a handle with delete access would keep the listing below
    // from opening the folder.
    HANDLE probe = OpenFolder(path, DELETE);
    if (probe == INVALID_HANDLE_VALUE) continue;
    CloseHandle(probe);
    HANDLE h = OpenFolder(path, FILE_LIST_DIRECTORY);
    if (h == INVALID_HANDLE_VALUE) continue;
    for (const std::wstring& inner : Leaves(path)) {
      if (!isOurs(WideString(inner.begin(), inner.end()))) continue;
      const std::wstring file = path + L"\\" + inner;
      const bool gone = briefly.Run([&] {
        SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
        return DeleteFileW(file.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND;
      });
      if (!gone) stayed.push_back(WideString(file.begin(), file.end()));
    }
    // The handle kept the folder from being renamed or replaced while its
    // files went. Should a link take its place now, removing the name
    // removes the link, never what it leads to.
    CloseHandle(h);
    const bool gone =
        briefly.Run([&] { return RemoveDirectoryW(path.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND; });
    if (!gone) stayed.push_back(WideString(path.begin(), path.end()));
  }
}

std::unique_ptr<FolderHold> HoldOpenFile(const File&) { return nullptr; }

// A file another run writes allows deletion: no handle tells a dead run's
// file from a live one's here, and none is removed.
void RemoveUnheldFiles(const WideString&, const std::function<bool(const WideString& leaf)>&,
                       std::vector<WideString>&) {}

}  // namespace platform
