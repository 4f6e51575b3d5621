// The copy of UnInstall.exe that removes the program and its folder once the
// uninstallation has ended, and the start of that copy.
#include "cleanup_win32.h"

#include <windows.h>

#include <objbase.h>
#include <sddl.h>
#include <tlhelp32.h>

#include "platform/retry.h"
#include "uninstall_win32.h"

using platform::win32::OpenNoFollow;

namespace uninstall {

namespace {

constexpr char16_t kCopyPrefix[] = u"TolvaneOCR-uninstall-";
constexpr char16_t kProgramName[] = u"UNINSTALL.EXE";

// Only administrators and SYSTEM, inherited by what is made inside.
constexpr wchar_t kPrivateFolderAcl[] = L"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)";

HANDLE FromValue(unsigned long long value) { return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(value)); }

WideString Decimal(unsigned long long value) {
  const std::string digits = std::to_string(value);
  return WideString(digits.begin(), digits.end());
}

// A name nobody can guess ahead: 128 random bits.
WideString RandomName() {
  GUID guid;
  if (FAILED(CoCreateGuid(&guid))) return WideString();
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&guid);
  WideString name;
  for (size_t i = 0; i < sizeof guid; ++i) {
    name += u"0123456789abcdef"[bytes[i] >> 4];
    name += u"0123456789abcdef"[bytes[i] & 15];
  }
  return name;
}

bool WriteAll(HANDLE file, const ByteString& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD put = 0;
    if (!WriteFile(file, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &put, nullptr) || put == 0)
      return false;
    done += put;
  }
  return true;
}

bool ReadAllAt0(HANDLE file, ByteString& bytes) {
  LARGE_INTEGER zero = {};
  return SetFilePointerEx(file, zero, nullptr, FILE_BEGIN) && ReadFromHandle(file, bytes);
}

// The key of the folder holding what `key` names.
WideString ParentKey(const WideString& key) {
  const size_t cut = key.rfind(u'\\');
  return cut == WideString::npos ? WideString() : key.substr(0, cut);
}

WideString NameOfKey(const WideString& key) {
  const size_t cut = key.rfind(u'\\');
  return cut == WideString::npos ? key : key.substr(cut + 1);
}

bool SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

// The process that started this one, as the system remembers it.
DWORD ParentProcessId() {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  const THandle owner(snapshot);
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof entry;
  const DWORD self = GetCurrentProcessId();
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
    if (entry.th32ProcessID == self) return entry.th32ParentProcessID;
  return 0;
}

// A handle value this process holds, of a file or folder on a disk, with
// what the rules need to know of it and the path it reached.
bool DiskObject(HANDLE handle, BY_HANDLE_FILE_INFORMATION& info, TFileFacts& facts, WideString& key) {
  DWORD flags = 0;
  if (!GetHandleInformation(handle, &flags) || GetFileType(handle) != FILE_TYPE_DISK) return false;
  if (!FileFactsOf(handle, info, facts)) return false;
  key = FinalKeyOf(handle);
  return !key.empty();
}

// The copy removing its own folder: its file moves out (a running program
// may be renamed, and it is deleted when it ends wherever it is), then the
// folder, empty, is marked for deletion.
void LeavePrivateFolder(HANDLE copy, const WideString& copyFolderKey, HANDLE copyFolder) {
  wchar_t temp[MAX_PATH + 1] = {};
  if (GetTempPathW(MAX_PATH + 1, temp) != 0) {
    const WideString target = FromW(temp) + kCopyPrefix + RandomName() + u".exe";
    // Only next to the private folder: a rename cannot leave its volume.
    if (!target.empty() && FinalFolderKey(FromW(temp)) == ParentKey(copyFolderKey)) RenameThroughHandle(copy, target);
  }
  MarkForDeletion(copyFolder);
}

}  // namespace

bool StartCleanup(const WideString& self, const WideString& folder, const WideString& folderKey) {
  // A folder that is a process's current folder cannot be opened for
  // deletion, nor deleted: this one's leaves it first (the copy starts
  // elsewhere too).
  wchar_t system[MAX_PATH + 1] = {};
  if (GetSystemDirectoryW(system, MAX_PATH + 1) == 0 || !SetCurrentDirectoryW(system)) return false;
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  // UnInstall.exe and its folder, checked as everything the uninstaller
  // deletes: no link, one name, where the uninstaller runs from.
  const THandle program = OpenNoFollow(self, GENERIC_READ | DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                       FILE_SHARE_READ | FILE_SHARE_DELETE, true);
  const THandle programFolder = OpenNoFollow(folder, DELETE | FILE_READ_ATTRIBUTES | FILE_LIST_DIRECTORY | SYNCHRONIZE,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE, true);
  if (!program || !programFolder) return false;
  BY_HANDLE_FILE_INFORMATION info;
  TFileFacts facts;
  if (!FileFactsOf(program.Get(), info, facts) || !MayActOnFile(facts)) return false;
  const WideString programKey = FinalKeyOf(program.Get());
  if (ParentKey(programKey) != folderKey || NameOfKey(programKey) != kProgramName) return false;
  if (!FileFactsOf(programFolder.Get(), info, facts) || !MayActOnFolder(facts) ||
      FinalKeyOf(programFolder.Get()) != folderKey)
    return false;
  ByteString image;
  if (!ReadAllAt0(program.Get(), image) || image.empty()) return false;

  // The private folder: new (never one that is there already), closed to
  // everyone but administrators and SYSTEM, held so it cannot be renamed.
  wchar_t temp[MAX_PATH + 1] = {};
  if (GetTempPathW(MAX_PATH + 1, temp) == 0) return false;
  const WideString tempKey = FinalFolderKey(FromW(temp));
  const WideString name = RandomName();
  if (tempKey.empty() || name.empty()) return false;
  const WideString copyFolderPath = FromW(temp) + kCopyPrefix + name;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kPrivateFolderAcl, SDDL_REVISION_1, &descriptor, nullptr))
    return false;
  SECURITY_ATTRIBUTES privateAcl = {sizeof privateAcl, descriptor, FALSE};
  const bool made = CreateDirectoryW(W(copyFolderPath), &privateAcl) != FALSE;
  LocalFree(descriptor);
  if (!made) return false;
  const THandle copyFolder =
      OpenNoFollow(copyFolderPath, DELETE | FILE_READ_ATTRIBUTES | FILE_LIST_DIRECTORY | SYNCHRONIZE,
                   FILE_SHARE_READ | FILE_SHARE_WRITE, true);
  if (!copyFolder) return false;
  const WideString copyFolderKey = FinalKeyOf(copyFolder.Get());
  bool started = false;
  // Whatever fails from here on, the folder goes (its copy went first,
  // closed with its delete-on-close handle).
  struct TFolderGuard {
    HANDLE folder;
    const bool& started;
    ~TFolderGuard() {
      if (!started) MarkForDeletion(folder);
    }
  } guard{copyFolder.Get(), started};
  if (!FileFactsOf(copyFolder.Get(), info, facts) || !MayActOnFolder(facts) ||
      copyFolderKey != NormalPathKey(tempKey + u"\\" + kCopyPrefix + name))
    return false;

  const WideString copyPath = copyFolderPath + u"\\UnInstall.exe";
  BY_HANDLE_FILE_INFORMATION written;
  {
    const THandle file(CreateFileW(W(copyPath), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
                                   CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    if (!WriteAll(file.Get(), image) || !GetFileInformationByHandle(file.Get(), &written)) {
      MarkForDeletion(file.Get());
      return false;
    }
  }
  // From here to its start the copy is held with read-only sharing: what
  // is compared now is what starts. It goes when its last handle closes:
  // this one when anything fails, the copy's own when it ends.
  const THandle copy(CreateFileW(W(copyPath), GENERIC_READ | DELETE, FILE_SHARE_READ, &inherit, OPEN_EXISTING,
                                 FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!copy) return false;
  ByteString check;
  if (!FileFactsOf(copy.Get(), info, facts) || !MayActOnFile(facts) || !SameFile(info, written) ||
      ParentKey(FinalKeyOf(copy.Get())) != copyFolderKey || !ReadAllAt0(copy.Get(), check) || check != image)
    return false;

  HANDLE process = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &process,
                       SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, TRUE, 0))
    return false;
  const THandle processHandle(process);
  auto value = [](HANDLE h) { return Decimal(static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(h))); };
  WideString commandLine = u"\"" + copyPath + u"\" /CLEANUP=" + value(process) + u"," + value(program.Get()) + u"," +
                           value(programFolder.Get()) + u"," + value(copy.Get()) + u"," + value(copyFolder.Get());
  // It starts in the system's folder: its own one must not be anyone's
  // current folder.
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION created = {};
  started = CreateProcessW(W(copyPath), reinterpret_cast<wchar_t*>(&commandLine[0]), nullptr, nullptr, TRUE, 0,
                           nullptr, system, &startup, &created) != FALSE;
  if (started) {
    CloseHandle(created.hThread);
    CloseHandle(created.hProcess);
  }
  return started;
}

int RunCleanup(const TCleanupHandles& values) {
  const HANDLE parent = FromValue(values.process);
  const HANDLE program = FromValue(values.program);
  const HANDLE programFolder = FromValue(values.folder);
  const HANDLE copy = FromValue(values.copy);
  const HANDLE copyFolder = FromValue(values.copyFolder);

  // The parent: a process handle, of the process that started this one.
  DWORD flags = 0;
  if (!GetHandleInformation(parent, &flags)) return 1;
  const DWORD parentId = GetProcessId(parent);
  if (parentId == 0 || parentId == GetCurrentProcessId() || parentId != ParentProcessId()) return 1;

  BY_HANDLE_FILE_INFORMATION programInfo, folderInfo, copyInfo, copyFolderInfo, selfInfo;
  TFileFacts programFacts, folderFacts, copyFacts, copyFolderFacts, selfFacts;
  WideString programKey, folderKey, copyKey, copyFolderKey;
  if (!DiskObject(program, programInfo, programFacts, programKey) ||
      !DiskObject(programFolder, folderInfo, folderFacts, folderKey) ||
      !DiskObject(copy, copyInfo, copyFacts, copyKey) ||
      !DiskObject(copyFolder, copyFolderInfo, copyFolderFacts, copyFolderKey))
    return 1;
  if (!MayActOnFile(programFacts) || !MayActOnFolder(folderFacts) || !MayActOnFile(copyFacts) ||
      !MayActOnFolder(copyFolderFacts))
    return 1;
  // UnInstall.exe in its folder; the copy in its private folder, which is
  // neither that folder nor inside it.
  if (ParentKey(programKey) != folderKey || NameOfKey(programKey) != kProgramName) return 1;
  if (ParentKey(copyKey) != copyFolderKey || NameOfKey(copyFolderKey).compare(0, 21, u"TOLVANEOCR-UNINSTALL-") != 0 ||
      copyFolderKey == folderKey || KeyIsBelow(folderKey, copyFolderKey) || SameFile(copyInfo, programInfo))
    return 1;
  // This program runs from the copy it was given: the same file.
  std::vector<wchar_t> selfPath(32768);
  const DWORD length = GetModuleFileNameW(nullptr, selfPath.data(), static_cast<DWORD>(selfPath.size()));
  if (length == 0 || length >= selfPath.size()) return 1;
  {
    const THandle self = OpenNoFollow(FromW(selfPath.data()), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    if (!self || !FileFactsOf(self.Get(), selfInfo, selfFacts) || !SameFile(selfInfo, copyInfo) ||
        FinalKeyOf(self.Get()) != copyKey)
      return 1;
  }

  // No time limit: the uninstaller's report may stay open as long as the
  // user reads it.
  if (WaitForSingleObject(parent, INFINITE) != WAIT_OBJECT_0) return 1;
  CloseHandle(parent);

  // Only the program this copy was made from: the same bytes.
  ByteString image, bytes;
  if (ReadAllAt0(copy, image) && ReadAllAt0(program, bytes) && bytes == image) {
    // The ended program's image may stay mapped for a moment.
    const platform::RetryPolicy whileMapped{50, 100};
    whileMapped.Run([&] { return DeleteOpenedFile(program, programInfo.dwFileAttributes); });
    // The name goes when its last handle closes; then the folder, when
    // nothing else is in it.
    CloseHandle(program);
    MarkForDeletion(programFolder);
    CloseHandle(programFolder);
  }
  LeavePrivateFolder(copy, copyFolderKey, copyFolder);
  CloseHandle(copyFolder);
  return 0;
}

}  // namespace uninstall
