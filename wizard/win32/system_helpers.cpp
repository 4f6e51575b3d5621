// The wizard's questions to the system and small actions on it: window
// texts, system folders, folder trees, starting programs, registry values.
#include "wizard_win32/system_helpers.h"

#include <knownfolders.h>
#include <sddl.h>
#include <shlobj.h>

#include <vector>

#include "wizard/install_journal.h"
#include "wizard/system_rules.h"
#include "wizard_win32/product_start.h"
#include "wizard_win32/setup_identity.h"
#include "zipextractor.h"

namespace wizard_win32 {

WideString WindowText(HWND window) {
  const LRESULT length = SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
  // The reported length leaves out the closing NUL, hence one unit more. It may also exceed the
  // real text, so the result is cut to the count WM_GETTEXT returns.
  std::vector<wchar_t> buffer(static_cast<size_t>(length) + 1);
  const LRESULT copied =
      SendMessageW(window, WM_GETTEXT, static_cast<WPARAM>(buffer.size()), reinterpret_cast<LPARAM>(buffer.data()));
  return FromW(buffer.data(), static_cast<size_t>(copied));
}

WideString GetWindowsFolder() {
  wchar_t buffer[MAX_PATH + 1] = {};
  const UINT length = GetWindowsDirectoryW(buffer, MAX_PATH + 1);
  // A length beyond the buffer is the size the path would need, and the buffer then holds no
  // usable text.
  if (length == 0 || length > MAX_PATH) return WideString();
  return wizard::WindowsFolderFrom(FromW(buffer, length));
}

WideString GetProgramFilesFolder() { return wizard::ProgramFilesFolderFor(GetWindowsFolder(), IsWow64()); }

std::vector<WideString> ProgramFilesFolders() {
  std::vector<WideString> folders;
  for (REFKNOWNFOLDERID id : {FOLDERID_ProgramFiles, FOLDERID_ProgramFilesX86, FOLDERID_ProgramFilesX64}) {
    PWSTR path = nullptr;
    // The 64-bit folder is not given to a 32-bit program.
    if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &path)) && path != nullptr && *path != 0)
      folders.push_back(wizard::WithTrailingBackslash(FromW(path)));
    CoTaskMemFree(path);
  }
  folders.push_back(GetProgramFilesFolder());
  return folders;
}

// True when a 32-bit process runs on 64-bit Windows and the wizard's rule accepts the machine's
// real processor type. Whatever cannot be found out counts as false.
bool IsWow64() {
  using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE, PBOOL);
  using GetNativeSystemInfoFn = void(WINAPI*)(LPSYSTEM_INFO);
  // KERNEL32 stays loaded for the life of the process, so the handle is not released.
  HMODULE kernel = GetModuleHandleW(L"KERNEL32.DLL");
  if (kernel == nullptr) kernel = LoadLibraryW(L"KERNEL32.DLL");
  if (kernel == nullptr) return false;
  // Looked up by name: both are missing on the oldest systems.
  const auto isWow64Process =
      reinterpret_cast<IsWow64ProcessFn>(reinterpret_cast<void*>(GetProcAddress(kernel, "IsWow64Process")));
  const auto getNativeSystemInfo =
      reinterpret_cast<GetNativeSystemInfoFn>(reinterpret_cast<void*>(GetProcAddress(kernel, "GetNativeSystemInfo")));
  if (isWow64Process == nullptr || getNativeSystemInfo == nullptr) return false;
  BOOL wow64 = FALSE;
  if (!isWow64Process(GetCurrentProcess(), &wow64) || !wow64) return false;
  // GetSystemInfo would describe the emulated 32-bit machine to such a process; the native call
  // names the real one.
  SYSTEM_INFO info = {};
  getNativeSystemInfo(&info);
  return wizard::IsWow64Architecture(info.wProcessorArchitecture);
}

// A path whose attributes cannot be read counts as missing, here and in IsExistingFolder, so both
// can be false for the same path.
bool IsExistingFile(const WideString& path) {
  const DWORD attributes = GetFileAttributesW(W(path));
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool IsExistingFolder(const WideString& path) {
  const DWORD attributes = GetFileAttributesW(W(path));
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool CreateFolderTree(const WideString& path) {
  const wizard::FolderOps ops{IsExistingFolder,
                              [](const WideString& folder) { return CreateDirectoryW(W(folder), nullptr) != 0; }};
  return wizard::CreateFolderTree(path, ops);
}

namespace {

// What Program Files grants, handed down to everything inside.
constexpr wchar_t kProgramFilesLikeAcl[] = L"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)";

}  // namespace

bool CreateInstallationFolder(const WideString& folder, std::vector<WideString>& made) {
  // The levels made here become the run's journal's, which removes them.
  const std::vector<WideString> missing = wizard::MissingFolders(folder);
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!missing.empty() && IsElevated() &&
      !ConvertStringSecurityDescriptorToSecurityDescriptorW(kProgramFilesLikeAcl, SDDL_REVISION_1, &descriptor,
                                                            nullptr))
    return false;
  SECURITY_ATTRIBUTES restricted = {sizeof restricted, descriptor, FALSE};
  const std::vector<WideString> programFiles = descriptor != nullptr ? ProgramFilesFolders() : std::vector<WideString>();
  const wizard::FolderOps ops{IsExistingFolder, [&](const WideString& path) {
                                const bool inherit = descriptor == nullptr || wizard::IsBelowProgramFiles(path, programFiles);
                                return CreateDirectoryW(W(path), inherit ? nullptr : &restricted) != 0;
                              }};
  const bool created = wizard::CreateFolderTree(folder, ops);
  LocalFree(descriptor);
  if (created) made.insert(made.end(), missing.begin(), missing.end());
  return created;
}

// Returns as soon as the process is created, without waiting for it. A caller that passes
// processInfo gets both handles and must close them.
bool RunCommandLine(const WideString& commandLine, PROCESS_INFORMATION* processInfo) {
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  const wizard::CommandLineParts parts = wizard::SplitCommandLine(commandLine);
  // CreateProcessW may write into the command line it is given.
  std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
  line.push_back(L'\0');
  PROCESS_INFORMATION info = {};
  // With no separate program name, the system takes the program from the line itself, so a path
  // with spaces must come in quotes. The new process inherits no handles and starts with the
  // default error mode.
  const BOOL created =
      CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_DEFAULT_ERROR_MODE, nullptr,
                     parts.workingFolder.empty() ? nullptr : W(parts.workingFolder), &startup, &info);
  if (!created) return false;
  if (processInfo != nullptr) {
    *processInfo = info;
  } else {
    // Closing the handles does not end the process; it only lets the system free its record once
    // the process is over.
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
  }
  return true;
}

WideString ProgramPath() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return WideString();
    // A length equal to the buffer size means the path was cut off, so the buffer is doubled, from
    // 260 to 520 units and so on, until the path fits.
    if (length < buffer.size()) return FromW(buffer.data(), length);
    buffer.resize(buffer.size() * 2);
  }
}

// A missing file or key reads the same as an empty value, and a value is cut at 255 characters.
// The file needs a full path, or the system looks in the Windows folder.
WideString ReadIniString(const WideString& file, const WideString& section, const WideString& key) {
  wchar_t buffer[256] = {};
  const DWORD length = GetPrivateProfileStringW(W(section), W(key), L"", buffer, 256, W(file));
  return FromW(buffer, length);
}

TUserKey::TUserKey(const WideString& path, TAccess access) {
  // The wizard's key paths end in a backslash (two when the edition has no
  // label). A trailing separator names no further key, but the system
  // refuses to create a key from such a path, so it is dropped here.
  WideString trimmed = path;
  while (!trimmed.empty() && trimmed.back() == u'\\') trimmed.pop_back();
  HKEY key = nullptr;
  const LONG status =
      access == TAccess::kRead
          ? RegOpenKeyExW(HKEY_CURRENT_USER, W(trimmed), 0, KEY_QUERY_VALUE, &key)
          : RegCreateKeyExW(HKEY_CURRENT_USER, W(trimmed), 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key, nullptr);
  if (status == ERROR_SUCCESS) key_ = key;
}

TUserKey::~TUserKey() {
  if (key_ != nullptr) RegCloseKey(key_);
}

std::optional<WideString> TUserKey::ReadString(const WideString& name) const {
  if (key_ == nullptr) return std::nullopt;
  DWORD type = 0;
  DWORD bytes = 0;
  // The first query asks only for type and size, so the buffer can be made to fit.
  if (RegQueryValueExW(key_, W(name), nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS) return std::nullopt;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return std::nullopt;
  // Stored sizes are in bytes and can be odd: 10 or 11 bytes both give 10 / 2 + 1 = 6 units.
  std::vector<wchar_t> buffer(bytes / sizeof(wchar_t) + 1, L'\0');
  // Should the value grow between the two queries, the second one fails and no value is returned.
  DWORD size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
  if (RegQueryValueExW(key_, W(name), nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size) !=
      ERROR_SUCCESS)
    return std::nullopt;
  // The stored data need not end in a NUL; the extra unit guarantees one.
  return FromW(buffer.data());
}

bool TUserKey::WriteString(const WideString& name, const WideString& value) {
  if (key_ == nullptr) return false;
  // The registry counts bytes and expects the closing NUL to be included: "ab" is stored as 6
  // bytes.
  const DWORD bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
  return RegSetValueExW(key_, W(name), 0, REG_SZ, reinterpret_cast<const BYTE*>(W(value)), bytes) == ERROR_SUCCESS;
}

void EndProgram() {
  LogLine("end, exit code 0");
  ShowLogRefusal(nullptr);
  zipcomp::DiscardPendingOutput();
  ExitProcess(0);
}

}  // namespace wizard_win32
