#include "platform/private_folder.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <string>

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

bool CreatePrivateFolder(const WideString& path) {
  // Protected (P): nothing inherited from the destination; full access for
  // the owner, the system and administrators, passed on to what is made
  // inside.
  TLocalDescriptor sd(L"D:P(A;OICI;FA;;;OW)(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)");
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

}  // namespace platform
