// Held folders on Windows: every name is opened relative to the handle of
// its folder (NtCreateFile with a root directory) without following a
// reparse point, held folders are opened without delete sharing, and a file
// is deleted or renamed through its own handle, once its final path is seen
// to lie in the held folder.
#include <windows.h>
#include <winternl.h>
#include <aclapi.h>
#include <sddl.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "files_win32.h"
#include "platform/windows_support.h"
#include "platform/guarded_folder.h"

namespace platform {
namespace {

using win32::kFileLinkInformation;
using win32::kFileRenameInformation;
// Option for OpenRelative: the open fails when the name is a folder, so the caller gets no handle
// it would have to tell apart.
constexpr ULONG kFileNonDirectoryFile = 0x40;
// For handles that live for one call: sharing everything lets them open beside handles already
// held with read, write or delete access, though the share mode of those handles still counts.
constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Held folders: others may read and add, nobody may rename or delete them.
constexpr ULONG kShareHeld = FILE_SHARE_READ | FILE_SHARE_WRITE;
// Listing is what Names needs, and it counts as read access, so the share mode given with it takes
// effect. DELETE is not asked for, so a held folder is not removed through this handle:
// RemoveEmptyFolder opens its own.
constexpr ACCESS_MASK kFolderAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;

// Sole owner of one system handle, with null as the empty state. The constructor turns
// INVALID_HANDLE_VALUE into null, so the results of CreateFileW and of OpenRelative are tested the
// same way.
class THandle {
 public:
  explicit THandle(HANDLE h = nullptr) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  ~THandle() {
    if (h_) CloseHandle(h_);
  }
  THandle(const THandle&) = delete;
  THandle& operator=(const THandle&) = delete;
  HANDLE Get() const { return h_; }
  // Closes the old handle before taking the new one. Unlike the constructor it does not map
  // INVALID_HANDLE_VALUE, so "no handle" must be passed as null.
  void Reset(HANDLE h) {
    if (h_) CloseHandle(h_);
    h_ = h;
  }
  // Hands ownership to the caller: the destructor then finds null and closes nothing, so the
  // receiver has to close the handle.
  HANDLE Release() {
    HANDLE h = h_;
    h_ = nullptr;
    return h;
  }
  explicit operator bool() const { return h_ != nullptr; }

 private:
  HANDLE h_;
};

// Handles for synchronous use: a File made of one reads and writes at the
// offsets it names and waits for each call.
HANDLE OpenRelative(HANDLE root, const WideString& name, ACCESS_MASK access, ULONG share, ULONG disposition,
                    ULONG options, PSECURITY_DESCRIPTOR descriptor = nullptr) {
  UNICODE_STRING text;
  text.Buffer = const_cast<PWSTR>(reinterpret_cast<const wchar_t*>(name.c_str()));
  // The length is in bytes and has no terminator in it: "a.txt" gives 10. The field holds 16 bits,
  // which bounds how long a name may be.
  text.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  text.MaximumLength = text.Length;
  OBJECT_ATTRIBUTES attributes;
  // With a root handle the name is looked up under that folder, whatever its path means by now. An
  // empty name opens the root itself again, which Sub, ReadSecurity and OwnedByAdministrators use
  // to get a handle with other rights or a life of its own.
  InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, root, descriptor);
  IO_STATUS_BLOCK io;
  HANDLE h = nullptr;
  // SYNCHRONIZE is added for every caller because the synchronous option requires it.
  // FILE_OPEN_REPARSE_POINT opens a link itself instead of what it leads to.
  const NTSTATUS status =
      NtCreateFile(&h, access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL, share, disposition,
                   options | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT, nullptr, 0);
  // Error statuses are negative. The reason is dropped, so a caller that must tell a missing name
  // from a refused one has to ask again, as RemoveFile does through Kind.
  return status >= 0 ? h : nullptr;
}

// The file's own facts only: no question about its volume (which the system
// may have to ask elsewhere, as Wine asks its mount manager).
DWORD AttributesOf(HANDLE h) {
  FILE_BASIC_INFO info;
  // INVALID_FILE_ATTRIBUTES has every bit set, so callers must compare with it before testing a
  // single bit; otherwise a failed query looks like a read-only folder that is also a link.
  return GetFileInformationByHandleEx(h, FileBasicInfo, &info, sizeof info) ? info.FileAttributes
                                                                             : INVALID_FILE_ATTRIBUTES;
}

// Zero stands for "not known". RemoveFile and Restore ask for exactly 1 before they touch
// attribute bits, so an unknown count leaves the bits alone.
DWORD LinksOf(HANDLE h) {
  FILE_STANDARD_INFO info;
  return GetFileInformationByHandleEx(h, FileStandardInfo, &info, sizeof info) ? info.NumberOfLinks : 0;
}

bool IsLinkAttributes(DWORD a) { return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT); }
// A junction or folder link has both the folder and the reparse bit and is not a real folder here.
// That is why RemoveFile can delete such a link while it refuses a true folder.
bool IsRealFolder(DWORD a) {
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) && !(a & FILE_ATTRIBUTE_REPARSE_POINT);
}

using win32::FinalPath;

// An attribute value of 0 means "leave unchanged" to the system, so clearing the last bit has to
// be written as FILE_ATTRIBUTE_NORMAL. A file with the read-only bit alone (0x01) would otherwise
// stay read-only when that bit is taken off.
bool SetBasicAttributes(HANDLE h, DWORD attributes) {
  FILE_BASIC_INFO info;
  std::memset(&info, 0, sizeof info);  // zero times: left as they are
  info.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
  return SetFileInformationByHandle(h, FileBasicInfo, &info, sizeof info) != 0;
}

// Needs a handle opened with DELETE. The name goes when the handles are closed, which for the
// callers here is when their THandle ends. The system refuses it for a read-only file and for a
// folder that still has entries.
bool MarkForDeletion(HANDLE h) {
  FILE_DISPOSITION_INFO info;
  info.DeleteFile = TRUE;
  return SetFileInformationByHandle(h, FileDispositionInfo, &info, sizeof info) != 0;
}

// Because the new name is relative to the target's handle, the result lands in the folder being
// held and no path is looked up again.
bool SetNewName(HANDLE h, ULONG infoClass, HANDLE targetFolder, const WideString& name, bool replace) {
  return win32::SetNewName(h, infoClass, targetFolder, std::wstring(name.begin(), name.end()), replace);
}

// Volume and file number: the file itself, by whatever name it was opened.
struct TFileNumber {
  DWORD volume = 0;
  uint64_t index = 0;
  DWORD links = 0;
  // False until NumberOf succeeds. Equality asks for it on both sides, so two failed lookups, both
  // with volume 0 and index 0, do not pass for the same file.
  bool valid = false;
  bool operator==(const TFileNumber& o) const { return valid && o.valid && volume == o.volume && index == o.index; }
};

TFileNumber NumberOf(HANDLE h) {
  TFileNumber number;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info)) return number;
  number.volume = info.dwVolumeSerialNumber;
  number.index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  number.links = info.nNumberOfLinks;
  number.valid = true;
  return number;
}

// Compares without regard to case: "\\?\C:\Data" equals "\\?\c:\data". An empty path equals
// nothing, not even another empty one, because FinalPath returns empty on failure and two failures
// must not count as a match.
bool SamePath(const std::wstring& a, const std::wstring& b) {
  return !a.empty() && a.size() == b.size() &&
         CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
             CSTR_EQUAL;
}

// Adds a separator only where one is lacking, since a drive root's final path already ends in one:
// "\\?\C:\" and "a" give "\\?\C:\a", "\\?\C:\d" and "a" give "\\?\C:\d\a".
std::wstring Child(const std::wstring& folderFinal, const WideString& name) {
  std::wstring path = folderFinal;
  if (!path.empty() && path.back() != L'\\') path += L'\\';
  return path + std::wstring(name.begin(), name.end());
}

// One folder held open by handle. Its operations on a name follow one pattern: refuse a name that
// is not plain, open it relative to h_, check the handle that came back, then act through that
// same handle, so the thing checked is the thing changed. A target folder passed to Move, Keep,
// KeepAside or Restore is cast to this class without a check and must be one.
class WinGuardedFolder final : public GuardedFolder {
 public:
  // Takes the handle over. h_ is the first member, so it already owns the handle when FinalPath
  // runs. The final path is read once here, and Reached compares against it from then on.
  WinGuardedFolder(HANDLE h, WideString path) : h_(h), path_(std::move(path)), final_(FinalPath(h)) {}

  // Walks the path one part at a time, each opened relative to the handle of the part before. For
  // "a\b" it opens "a" under this folder and "b" under "a", and the result's path ends in "\a\b".
  // A part that is missing, a file or a link ends the walk with null.
  std::unique_ptr<GuardedFolder> Sub(const WideString& relative) override {
    WideString path = path_;
    HANDLE at = h_.Get();
    THandle current;
    size_t from = 0;
    if (relative.empty()) {
      // A second handle of the same folder, so the returned object keeps it held even after this
      // one is gone.
      THandle again(OpenRelative(at, WideString(), kFolderAccess, kShareHeld, FILE_OPEN, FILE_DIRECTORY_FILE));
      if (!again) return nullptr;
      return std::unique_ptr<GuardedFolder>(new WinGuardedFolder(again.Release(), path));
    }
    bool any = false;
    while (from <= relative.size()) {
      size_t end = relative.find(u'\\', from);
      if (end == WideString::npos) end = relative.size();
      const WideString part = relative.substr(from, end - from);
      from = end + 1;
      // Accepts one trailing backslash: "a\" yields "a" and then an empty part at the end, which
      // stops the walk. An empty part anywhere else goes on to the name check.
      if (part.empty() && end == relative.size() && any) break;
      if (!IsPlainName(part)) return nullptr;
      THandle next(OpenRelative(at, part, kFolderAccess, kShareHeld, FILE_OPEN, FILE_DIRECTORY_FILE));
      // Where a link is opened as its target despite the option (Wine with
      // a POSIX link), the final path tells.
      if (!next || !IsRealFolder(AttributesOf(next.Get())) || !SamePath(FinalPath(next.Get()), Child(FinalPath(at), part)))
        return nullptr;
      // The parent's handle is closed only now, after the child was opened under it and compared
      // with its final path. `at` must be set again at once, as it still holds the closed handle.
      // In the first round it was h_, which `current` does not own.
      current.Reset(next.Release());
      at = current.Get();
      path += u"\\" + part;
      any = true;
    }
    return std::unique_ptr<GuardedFolder>(new WinGuardedFolder(current.Release(), path));
  }

  PathKind Kind(const WideString& name) override {
    const DWORD a = Attributes(name);
    if (a == INVALID_FILE_ATTRIBUTES) return PathKind::None;
    // Tested before the folder bit, because a junction carries both and must be reported as a
    // link.
    if (a & FILE_ATTRIBUTE_REPARSE_POINT) return PathKind::Link;
    return (a & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::Folder : PathKind::File;
  }

  bool MakeFolder(const WideString& name) override {
    if (!IsPlainName(name)) return false;
    // FILE_CREATE fails when the name exists, so true means that this call made the folder.
    THandle made(OpenRelative(h_.Get(), name, FILE_LIST_DIRECTORY, kShareAll, FILE_CREATE, FILE_DIRECTORY_FILE));
    return static_cast<bool>(made);
  }

  bool MakeAdministratorsFolder(const WideString& name) override {
    if (!IsPlainName(name)) return false;
    // Protected: nothing inherited from the installation folder, which
    // ordinary users may be allowed to change.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // The text names the Administrators group as owner and gives full access to it and to the
    // system account, passed on to files and subfolders. The descriptor goes into the create call
    // itself, so the folder does not exist for a moment with a looser list.
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)",
                                                              SDDL_REVISION_1, &descriptor, nullptr))
      return false;
    const THandle made(
        OpenRelative(h_.Get(), name, FILE_LIST_DIRECTORY, kShareAll, FILE_CREATE, FILE_DIRECTORY_FILE, descriptor));
    LocalFree(descriptor);
    return static_cast<bool>(made);
  }

  bool RemoveFile(const WideString& name) override {
    if (!IsPlainName(name)) return false;
    THandle file(OpenRelative(h_.Get(), name, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kShareAll,
                              FILE_OPEN, 0));
    // Nothing at the name counts as removed. Kind asks for attribute access alone, so a file that
    // merely refuses DELETE is still found and gives false.
    if (!file) return Kind(name) == PathKind::None;
    const DWORD a = AttributesOf(file.Get());
    if (a == INVALID_FILE_ATTRIBUTES || IsRealFolder(a) || !Reached(file.Get(), name)) return false;
    // The bits are the file's, shared by all its names: a file with a name
    // elsewhere keeps them (and a read-only one its name here).
    const bool readOnly = (a & FILE_ATTRIBUTE_READONLY) != 0 && LinksOf(file.Get()) == 1;
    // The read-only bit would refuse the deletion. A file with 0x21 (read-only, archive) is set to
    // 0x20 first, and gets 0x21 back below if the deletion fails all the same.
    if (readOnly) SetBasicAttributes(file.Get(), a & ~FILE_ATTRIBUTE_READONLY);
    if (MarkForDeletion(file.Get())) return true;
    if (readOnly) SetBasicAttributes(file.Get(), a);
    return false;
  }

  bool RemoveEmptyFolder(const WideString& name) override {
    if (!IsPlainName(name)) return false;
    THandle folder(
        OpenRelative(h_.Get(), name, DELETE | FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN, FILE_DIRECTORY_FILE));
    if (!folder || !IsRealFolder(AttributesOf(folder.Get())) || !Reached(folder.Get(), name)) return false;
    // Emptiness is not tested beforehand: the system refuses the mark for a folder with entries,
    // which leaves no gap between a test and the deletion.
    return MarkForDeletion(folder.Get());
  }

  bool Move(const WideString& from, GuardedFolder& target, const WideString& to, bool replace) override {
    if (!IsPlainName(from) || !IsPlainName(to)) return false;
    THandle file(OpenRelative(h_.Get(), from, DELETE | FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN, 0));
    if (!file) return false;
    const DWORD a = AttributesOf(file.Get());
    if (a == INVALID_FILE_ATTRIBUTES || IsRealFolder(a) || !Reached(file.Get(), from)) return false;
    // A folder at the new name is refused even with `replace`. There is no fallback to copying
    // here, so source and target have to be on one volume.
    if (target.Kind(to) == PathKind::Folder) return false;
    return SetNewName(file.Get(), kFileRenameInformation, static_cast<WinGuardedFolder&>(target).h_.Get(), to,
                      replace);
  }

  // Tries a hard link first unless `copy` is set, then falls back to copying. True with `copied`
  // false means that both names share one file, its bytes and its attributes. An existing `to` is
  // not overwritten: the link is made without replacing, and the copy's FILE_CREATE fails too.
  bool Keep(const WideString& from, GuardedFolder& target, const WideString& to, bool copy, bool& copied) override {
    copied = false;
    if (!IsPlainName(from) || !IsPlainName(to)) return false;
    HANDLE targetHandle = static_cast<WinGuardedFolder&>(target).h_.Get();
    if (!copy) {
      THandle file(OpenRelative(h_.Get(), from, FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN, 0));
      if (file && !IsRealFolder(AttributesOf(file.Get())) && Reached(file.Get(), from) &&
          SetNewName(file.Get(), kFileLinkInformation, targetHandle, to, false))
        return true;
    }
    // No hard links here (FAT, exFAT, ReFS, some shares): a copy of the
    // bytes and the last-write time. A link's target is not copied.
    THandle in(OpenRelative(h_.Get(), from, GENERIC_READ, kShareAll, FILE_OPEN, kFileNonDirectoryFile));
    if (!in || IsLinkAttributes(AttributesOf(in.Get())) || !Reached(in.Get(), from)) return false;
    // No sharing, so nobody opens the half-written copy. DELETE is asked for so that the copy can
    // be marked for deletion through this handle if a later step fails.
    THandle out(OpenRelative(targetHandle, to, GENERIC_WRITE | DELETE, 0, FILE_CREATE, kFileNonDirectoryFile));
    if (!out) return false;
    std::vector<char> buffer(1 << 16);
    bool good = true;
    for (;;) {
      DWORD got = 0;
      if (!ReadFile(in.Get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
        good = false;
        break;
      }
      if (got == 0) break;
      DWORD put = 0;
      if (!WriteFile(out.Get(), buffer.data(), got, &put, nullptr) || put != got) {
        good = false;
        break;
      }
    }
    FILETIME created, accessed, written;
    // The times are set after the last write, because writing would move the last-write time
    // again. A failure here also discards the copy.
    good = good && GetFileTime(in.Get(), &created, &accessed, &written) &&
           SetFileTime(out.Get(), &created, &accessed, &written);
    if (!good) MarkForDeletion(out.Get());
    copied = good;
    return good;
  }

  bool KeepAside(const WideString& from, GuardedFolder& target, const WideString& to,
                 const std::function<bool(uint32_t attributes)>& before, bool& copied) override {
    copied = false;
    if (!IsPlainName(from) || !IsPlainName(to)) return false;
    // Opened relative to this held folder without following a link: what
    // is linked is the name's own file (or link). Its final path is not
    // asked (a volume question): a link Wine follows despite the option
    // gives a kept file with a second name elsewhere, which Restore leaves
    // alone.
    THandle file(OpenRelative(h_.Get(), from, FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN, 0));
    if (!file) return false;
    const DWORD a = AttributesOf(file.Get());
    // `before` sees the attributes before anything is created, and its false stops the call with
    // nothing changed in either folder.
    if (a == INVALID_FILE_ATTRIBUTES || IsRealFolder(a) || !before(a)) return false;
    if (SetNewName(file.Get(), kFileLinkInformation, static_cast<WinGuardedFolder&>(target).h_.Get(), to, false))
      return true;
    file.Reset(nullptr);
    // With `copy` true Keep skips the link attempt that has just failed. It also refuses links, so
    // a link can be kept as a second name but not as a copy.
    return Keep(from, target, to, true, copied);
  }

  // Puts a kept file back, by the number of its names. With one name it is renamed over `to`. With
  // two, the other must be the very file at `to`; then the content is already in place and only
  // the kept name is deleted. With three, or another file at `to`, the answer is kForeign and
  // nothing is changed.
  RestoreResult Restore(const WideString& from, GuardedFolder& target, const WideString& to,
                        uint32_t attributes) override {
    if (!IsPlainName(from) || !IsPlainName(to)) return RestoreResult::kFailed;
    THandle file(OpenRelative(h_.Get(), from, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kShareAll,
                              FILE_OPEN, kFileNonDirectoryFile));
    if (!file) return RestoreResult::kFailed;
    const DWORD a = AttributesOf(file.Get());
    if (a == INVALID_FILE_ATTRIBUTES || IsLinkAttributes(a) || !Reached(file.Get(), from)) return RestoreResult::kFailed;
    const TFileNumber kept = NumberOf(file.Get());
    if (!kept.valid) return RestoreResult::kFailed;
    WinGuardedFolder& into = static_cast<WinGuardedFolder&>(target);
    const DWORD settable = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                           FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    const auto wantedFrom = [&](DWORD now) {
      // Takes the settable bits from `attributes` and the rest from the file: now 0x820 and
      // attributes 0x01 give 0x801. kInvalidAttributes means there is nothing to go back to, so
      // the present bits stay.
      return attributes == kInvalidAttributes ? now : ((now & ~settable) | (attributes & settable));
    };
    if (kept.links > 1) {
      // Its other name must be the file at `to` itself, and no third one.
      THandle there(OpenRelative(into.h_.Get(), to, FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN, kFileNonDirectoryFile));
      if (kept.links != 2 || !there || !into.Reached(there.Get(), to) || !(NumberOf(there.Get()) == kept))
        return RestoreResult::kForeign;
      // The kept name goes (the read-only bit would refuse it), and the
      // file keeps the bits it had before the run.
      const DWORD wanted = wantedFrom(a) & ~FILE_ATTRIBUTE_DIRECTORY;
      // With a and wanted both 0x21, the file is set to 0x20, the kept name is marked for
      // deletion, and 0x21 is set again. The attributes belong to the file, which lives on under
      // `to`, so they must be put back even when the mark fails.
      if ((wanted & ~FILE_ATTRIBUTE_READONLY) != a) SetBasicAttributes(file.Get(), wanted & ~FILE_ATTRIBUTE_READONLY);
      const bool gone = MarkForDeletion(file.Get());
      if (wanted & FILE_ATTRIBUTE_READONLY) SetBasicAttributes(file.Get(), wanted);
      return gone ? RestoreResult::kDone : RestoreResult::kFailed;
    }
    {
      // The run's file at the name: its bits that refuse a replacement go,
      // never those of a file with other names.
      THandle there(OpenRelative(into.h_.Get(), to, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kShareAll,
                                 FILE_OPEN, 0));
      // Nothing at `to` is no error: the rename below then simply gives the file that name.
      if (there) {
        const DWORD now = AttributesOf(there.Get());
        if (IsRealFolder(now)) return RestoreResult::kFailed;
        if (now != INVALID_FILE_ATTRIBUTES && LinksOf(there.Get()) == 1 && into.Reached(there.Get(), to) &&
            (now & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_HIDDEN)))
          SetBasicAttributes(there.Get(), now & ~(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM |
                                                   FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_DIRECTORY));
      }
    }
    if (!SetNewName(file.Get(), kFileRenameInformation, into.h_.Get(), to, true)) return RestoreResult::kFailed;
    const DWORD now = AttributesOf(file.Get());
    // The handle stays with the file through the rename, so the bits are set on it under its new
    // name. Setting them last keeps a read-only bit from getting in the way of the rename.
    if (now != INVALID_FILE_ATTRIBUTES && wantedFrom(now) != now)
      SetBasicAttributes(file.Get(), wantedFrom(now) & ~FILE_ATTRIBUTE_DIRECTORY);
    return RestoreResult::kDone;
  }

  uint32_t Attributes(const WideString& name) override {
    if (!IsPlainName(name)) return kInvalidAttributes;
    THandle file(OpenRelative(h_.Get(), name, FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN, 0));
    if (!file) return kInvalidAttributes;
    const DWORD a = AttributesOf(file.Get());
    // Reached somewhere else: a link, whatever the handle says.
    if (a != INVALID_FILE_ATTRIBUTES && !Reached(file.Get(), name)) return a | FILE_ATTRIBUTE_REPARSE_POINT;
    return a;
  }

  bool SetAttributes(const WideString& name, uint32_t attributes) override {
    if (!IsPlainName(name)) return false;
    THandle file(OpenRelative(h_.Get(), name, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kShareAll, FILE_OPEN, 0));
    if (!file || !Reached(file.Get(), name)) return false;
    const DWORD now = AttributesOf(file.Get());
    if (now == INVALID_FILE_ATTRIBUTES) return false;
    // Only the bits a user sets; the folder and link bits are the file's own.
    const DWORD settable = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                           FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    const DWORD wanted = (now & ~settable) | (attributes & settable);
    if (wanted == now) return true;
    // The folder and link bits are not settable this way and are dropped. A folder with no other
    // bit (0x10) thus comes to 0, which SetBasicAttributes writes as FILE_ATTRIBUTE_NORMAL.
    return SetBasicAttributes(file.Get(), wanted & ~(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
  }

  std::unique_ptr<File> CreateNewFile(const WideString& name) override {
    if (!IsPlainName(name)) return nullptr;
    // In a folder of the administrators, the file is theirs too, whatever
    // owner the process gives new objects (its access list is inherited).
    THandle file;
    if (OwnedByAdministrators()) {
      PSECURITY_DESCRIPTOR owner = nullptr;
      if (ConvertStringSecurityDescriptorToSecurityDescriptorW(L"O:BA", SDDL_REVISION_1, &owner, nullptr)) {
        file.Reset(OpenRelative(h_.Get(), name, GENERIC_READ | GENERIC_WRITE, 0, FILE_CREATE, kFileNonDirectoryFile,
                                owner));
        LocalFree(owner);
      }
    }
    // Reached when the folder is not the administrators' or the create with that owner failed. A
    // name already taken fails here as well, since both attempts use FILE_CREATE.
    if (!file)
      file.Reset(OpenRelative(h_.Get(), name, GENERIC_READ | GENERIC_WRITE, 0, FILE_CREATE, kFileNonDirectoryFile));
    if (!file) return nullptr;
    return win32::FileOfHandle(file.Release());
  }

  std::unique_ptr<File> CreateOutputFile(const WideString& name) override {
    if (!IsPlainName(name)) return nullptr;
    // Unlike CreateNewFile, this asks for DELETE and shares it, so the open file can still be
    // renamed through its own handle, as File's MoveOver does.
    THandle file(OpenRelative(h_.Get(), name, GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, FILE_CREATE,
                              kFileNonDirectoryFile));
    if (!file) return nullptr;
    return win32::FileOfHandle(file.Release());
  }

  std::unique_ptr<File> OpenToRead(const WideString& name) override {
    if (!IsPlainName(name)) return nullptr;
    // Others may read meanwhile but not write, rename or delete, so the content stays put while
    // the File is open. The open fails if someone already has the file open for writing.
    THandle file(OpenRelative(h_.Get(), name, GENERIC_READ, FILE_SHARE_READ, FILE_OPEN, kFileNonDirectoryFile));
    if (!file || IsLinkAttributes(AttributesOf(file.Get())) || !Reached(file.Get(), name) ||
        GetFileType(file.Get()) != FILE_TYPE_DISK)
      return nullptr;
    return win32::FileOfHandle(file.Release());
  }

  std::vector<WideString> Names() override {
    std::vector<WideString> names;
    std::vector<char> buffer(64 * 1024);
    // The first call restarts the listing, so a second Names on this object begins at the top
    // again; later calls continue it. The position belongs to the handle, so two calls on one
    // object must not overlap.
    FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
    while (GetFileInformationByHandleEx(h_.Get(), kind, buffer.data(), static_cast<DWORD>(buffer.size()))) {
      kind = FileIdBothDirectoryInfo;
      for (size_t at = 0;;) {
        const auto* item = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer.data() + at);
        // FileNameLength is in bytes and the name has no terminator: "ab" has length 4, hence the
        // division by 2.
        const WideString name(reinterpret_cast<const char16_t*>(item->FileName), item->FileNameLength / 2);
        if (name != u"." && name != u"..") names.push_back(name);
        if (item->NextEntryOffset == 0) break;
        at += item->NextEntryOffset;
      }
    }
    return names;
  }

  const WideString& Path() const override { return path_; }

  WideString Identity() override {
    const TFileNumber number = NumberOf(h_.Get());
    if (!number.valid) return WideString();
    char text[40];
    // Volume 0x1A2B and index 5 give "00001A2B-0000000000000005", 25 characters, well within the
    // buffer. The text does not depend on the path the folder was opened by.
    std::snprintf(text, sizeof text, "%08lX-%016llX", static_cast<unsigned long>(number.volume),
                  static_cast<unsigned long long>(number.index));
    return WideString(text, text + std::strlen(text));
  }

  SecurityRead ReadSecurity(const WideString& name, ObjectSecurity& security) override {
    if (!name.empty() && !IsPlainName(name)) return SecurityRead::kUnreadable;
    // The folder itself opened again, or the name in it, for its owner and list.
    THandle opened(OpenRelative(h_.Get(), name, READ_CONTROL | FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN,
                                name.empty() ? FILE_DIRECTORY_FILE : 0));
    // The folder itself is not put to Reached: with an empty name Child would end in a backslash,
    // which the folder's own final path lacks unless it is a root.
    if (!opened || (!name.empty() && !Reached(opened.Get(), name))) return SecurityRead::kUnreadable;
    const HANDLE h = opened.Get();
    DWORD flags = 0;
    // kNotKept comes from either the system as a whole or this volume. If the volume's flags
    // cannot be read, the code goes on and tries the descriptor itself.
    if (!SystemKeepsAccessLists() ||
        (GetVolumeInformationByHandleW(h, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
         !(flags & FILE_PERSISTENT_ACLS)))
      return SecurityRead::kNotKept;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr, nullptr,
                        nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
      return SecurityRead::kUnreadable;
    const bool read = DescribeSecurity(descriptor, security);
    LocalFree(descriptor);
    return read ? SecurityRead::kRead : SecurityRead::kUnreadable;
  }

 private:
  // The final path of what a handle reached is this folder's own `name`:
  // a second guard beside the relative open, and the only one where a link
  // is opened as its target despite the option.
  bool Reached(HANDLE h, const WideString& name) const { return SamePath(FinalPath(h), Child(final_, name)); }

  bool OwnedByAdministrators() const {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // Opened again because h_ was not opened with READ_CONTROL, which reading the owner needs.
    const THandle self(OpenRelative(h_.Get(), WideString(), READ_CONTROL, kShareAll, FILE_OPEN, FILE_DIRECTORY_FILE));
    if (!self || GetSecurityInfo(self.Get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                                 nullptr, &descriptor) != ERROR_SUCCESS)
      return false;
    // `owner` points into the descriptor, so it must be compared before the descriptor is freed.
    const bool administrators = owner != nullptr && IsWellKnownSid(owner, WinBuiltinAdministratorsSid);
    LocalFree(descriptor);
    return administrators;
  }

  THandle h_;
  WideString path_;
  std::wstring final_;
};

}  // namespace

// Turns a descriptor into owner text and a list of entries in their stored order. False means some
// part could not be read, and `security` may then be partly filled. The texts are copies, so the
// caller may free the descriptor afterwards.
bool DescribeSecurity(const void* given, ObjectSecurity& security) {
  security = ObjectSecurity();
  PSECURITY_DESCRIPTOR descriptor = const_cast<void*>(given);
  const auto sidText = [](PSID sid) {
    wchar_t* text = nullptr;
    if (sid == nullptr || !ConvertSidToStringSidW(sid, &text)) return WideString();
    const WideString out(reinterpret_cast<const char16_t*>(text));
    LocalFree(text);
    return out;
  };
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  if (!GetSecurityDescriptorOwner(descriptor, &owner, &defaulted)) return false;
  security.owner = sidText(owner);
  BOOL present = FALSE;
  PACL acl = nullptr;
  if (!GetSecurityDescriptorDacl(descriptor, &present, &acl, &defaulted)) return false;
  // A missing or null list grants everyone everything, while a list with no entries grants
  // nothing. The first gives hasAccessList false, the second gives true with `entries` empty, so
  // readers must look at the flag before the entries.
  security.hasAccessList = present && acl != nullptr;
  if (!security.hasAccessList) return true;
  ACL_SIZE_INFORMATION size;
  if (!GetAclInformation(acl, &size, sizeof size, AclSizeInformation)) return false;
  for (DWORD i = 0; i < size.AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(acl, i, &ace)) return false;
    const ACE_HEADER* header = static_cast<const ACE_HEADER*>(ace);
    AccessEntry entry;
    entry.inheritOnly = (header->AceFlags & INHERIT_ONLY_ACE) != 0;
    if (header->AceType == ACCESS_ALLOWED_ACE_TYPE || header->AceType == ACCESS_DENIED_ACE_TYPE) {
      // Allowing and denying entries share one layout, so one cast serves both. The SID lies
      // inside the entry, starting at SidStart.
      const ACCESS_ALLOWED_ACE* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
      entry.allow = header->AceType == ACCESS_ALLOWED_ACE_TYPE;
      entry.mask = allowed->Mask;
      entry.sid = sidText(reinterpret_cast<PSID>(const_cast<DWORD*>(&allowed->SidStart)));
    } else if (header->AceType == ACCESS_ALLOWED_OBJECT_ACE_TYPE || header->AceType == ACCESS_ALLOWED_CALLBACK_ACE_TYPE) {
      // Kinds the rule cannot read: taken as allowing everything to an unknown one.
      entry.allow = true;
      entry.mask = 0xFFFFFFFFu;
      entry.sid = u"?";
    } else {
      continue;  // denying and auditing entries allow nothing
    }
    security.entries.push_back(entry);
  }
  return true;
}

// Worked out once per process, from the owner of the system folder, and remembered. Each step that
// fails answers true, so access lists are taken as kept unless the probe shows otherwise.
bool SystemKeepsAccessLists() {
  static const bool kept = [] {
    wchar_t system[MAX_PATH + 1] = {};
    const UINT length = GetSystemDirectoryW(system, MAX_PATH);
    // A length of MAX_PATH or more is the size the system would have needed, not a path that was
    // written.
    if (length == 0 || length >= MAX_PATH) return true;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(system, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, nullptr, nullptr, nullptr, nullptr,
                              &descriptor) != ERROR_SUCCESS)
      return true;
    ObjectSecurity security;
    std::string reason;
    const bool described = DescribeSecurity(descriptor, security);
    LocalFree(descriptor);
    // The list is replaced by a present but empty one, so the answer can turn on the owner alone.
    security.hasAccessList = true;
    security.entries.clear();
    return !described || OnlyAdministratorsMayChange(security, reason);
  }();
  return kept;
}

std::unique_ptr<GuardedFolder> GuardedFolder::Open(const WideString& path) {
  WideString bare = path;
  while (bare.size() > 3 && bare.back() == u'\\') bare.pop_back();
  // Trailing backslashes are gone by now, but three characters are kept: "C:\d\" becomes "C:\d",
  // while "C:\" stays, as "C:" alone would mean the current folder of that drive.
  const std::wstring name(bare.begin(), bare.end());
  // FILE_FLAG_BACKUP_SEMANTICS is needed to open a folder this way. A link at this path is
  // followed, unlike in Sub, and the object then holds the link's target, whose final path the
  // later checks use.
  THandle h(CreateFileW(name.c_str(), kFolderAccess, kShareHeld, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                        nullptr));
  if (!h) return nullptr;
  const DWORD a = AttributesOf(h.Get());
  if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY)) return nullptr;
  return std::unique_ptr<GuardedFolder>(new WinGuardedFolder(h.Release(), bare));
}

}  // namespace platform
