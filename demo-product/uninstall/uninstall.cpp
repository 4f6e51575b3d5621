// UnInstall.exe of the demo product: removes what the setup made, as its
// install record "Uninstall.log" beside this program names it.
//
// It acts only inside its own folder, on the desktop shortcut and on the
// Start-menu folder the record names; a recorded path that would lead out of
// the folder is refused. A file whose last-write time differs from the
// recorded one was changed by the user and is kept. This program and the
// folder holding it stay: a running program cannot delete itself.
#include <windows.h>

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstring>
#include <string>
#include <vector>

#include "uninstall_rules.h"
#include "wizard/install_run.h"

namespace {

using platform::WideString;

constexpr wchar_t kTitle[] = L"Uninstall Tolvane OCR";
constexpr char16_t kProductKey[] = u"Software\\Tolvane\\TolvaneOCR";

const wchar_t* W(const WideString& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }
WideString FromW(const wchar_t* s) { return WideString(reinterpret_cast<const char16_t*>(s)); }

// The record, read the way it was written: ANSI INI lines.
class TRecord {
 public:
  explicit TRecord(const WideString& file) : file_(platform::WideToAnsi(file)) {}
  std::vector<std::string> Keys(const char* section) const {
    std::vector<char> buffer(1 << 16);
    for (;;) {
      const DWORD length = GetPrivateProfileStringA(section, nullptr, "", buffer.data(),
                                                    static_cast<DWORD>(buffer.size()), file_.c_str());
      if (length + 2 < buffer.size()) {
        std::vector<std::string> keys;
        for (const char* key = buffer.data(); *key != '\0'; key += std::strlen(key) + 1) keys.emplace_back(key);
        return keys;
      }
      buffer.resize(buffer.size() * 2);
    }
  }
  WideString Value(const char* section, const std::string& key) const {
    char buffer[4096] = {};
    GetPrivateProfileStringA(section, key.c_str(), "", buffer, sizeof buffer, file_.c_str());
    return platform::AnsiToWide(buffer);
  }

 private:
  std::string file_;
};

bool IsDecimal(const std::string& key) {
  if (key.empty() || key.size() > 9) return false;
  for (char c : key)
    if (c < '0' || c > '9') return false;
  return true;
}

DWORD Attributes(const WideString& path) { return GetFileAttributesW(W(path)); }

// No folder between `folder` and `path` is a link that could lead elsewhere.
bool NoLinkOnTheWay(const WideString& folder, const WideString& path) {
  for (size_t i = folder.size(); i < path.size(); ++i) {
    if (path[i] != u'\\' && path[i] != u'/') continue;
    const DWORD attributes = Attributes(path.substr(0, i));
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
  }
  return true;
}

int32_t TimeValueOf(const WideString& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(W(path), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return -1;
  FILETIME local;
  SYSTEMTIME t;
  if (!FileTimeToLocalFileTime(&data.ftLastWriteTime, &local) || !FileTimeToSystemTime(&local, &t)) return -1;
  return wizard::RecordTimeValue({t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond});
}

bool DeleteRegularFile(const WideString& path) {
  const DWORD attributes = Attributes(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
    return false;
  if (attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(W(path), attributes & ~FILE_ATTRIBUTE_READONLY);
  return DeleteFileW(W(path)) != FALSE;
}

// The target of a shortcut file, read back through the shell's link object.
WideString LinkTarget(const WideString& linkFile) {
  IShellLinkW* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&link))))
    return WideString();
  WideString target;
  IPersistFile* file = nullptr;
  if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
    wchar_t path[MAX_PATH * 2] = {};
    if (SUCCEEDED(file->Load(W(linkFile), STGM_READ)) &&
        SUCCEEDED(link->GetPath(path, MAX_PATH * 2, nullptr, SLGP_RAWPATH)))
      target = FromW(path);
    file->Release();
  }
  link->Release();
  return target;
}

bool EndsWithLnk(const WideString& path) {
  if (path.size() < 4) return false;
  WideString tail = path.substr(path.size() - 4);
  for (char16_t& c : tail)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  return tail == u".lnk";
}

// A shortcut the setup made: a link file whose target lies in the folder.
bool RemoveOurShortcut(const WideString& folder, const WideString& linkFile) {
  if (!EndsWithLnk(linkFile)) return false;
  return uninstall::IsInsideFolder(folder, LinkTarget(linkFile)) && DeleteRegularFile(linkFile);
}

// Removes the sub-folders of `folder` that are (or become) empty, deepest
// first, without entering links.
void RemoveEmptyFolders(const WideString& folder) {
  WIN32_FIND_DATAW data;
  const HANDLE find = FindFirstFileW(W(folder + u"*"), &data);
  if (find == INVALID_HANDLE_VALUE) return;
  std::vector<WideString> children;
  do {
    const WideString name = FromW(data.cFileName);
    if (name == u"." || name == u"..") continue;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
      children.push_back(folder + name + u"\\");
  } while (FindNextFileW(find, &data));
  FindClose(find);
  for (const WideString& child : children) {
    RemoveEmptyFolders(child);
    RemoveDirectoryW(W(child));
  }
}

// Deletes "InstallPath" from every edition key of the product that names
// this folder.
void ForgetInstallPath(const WideString& folder) {
  HKEY product;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, W(kProductKey), 0, KEY_READ, &product) != ERROR_SUCCESS) return;
  wchar_t codePage[256];
  for (DWORD i = 0;; ++i) {
    DWORD size = 256;
    if (RegEnumKeyExW(product, i, codePage, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    HKEY pageKey;
    if (RegOpenKeyExW(product, codePage, 0, KEY_READ, &pageKey) != ERROR_SUCCESS) continue;
    wchar_t edition[256];
    for (DWORD j = 0;; ++j) {
      DWORD editionSize = 256;
      if (RegEnumKeyExW(pageKey, j, edition, &editionSize, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        break;
      HKEY editionKey;
      if (RegOpenKeyExW(pageKey, edition, 0, KEY_READ | KEY_SET_VALUE, &editionKey) != ERROR_SUCCESS) continue;
      wchar_t value[MAX_PATH * 2] = {};
      DWORD bytes = sizeof value - sizeof(wchar_t);
      DWORD type = 0;
      if (RegQueryValueExW(editionKey, L"InstallPath", nullptr, &type, reinterpret_cast<BYTE*>(value), &bytes) ==
              ERROR_SUCCESS &&
          type == REG_SZ && lstrcmpiW(value, W(folder)) == 0)
        RegDeleteValueW(editionKey, L"InstallPath");
      RegCloseKey(editionKey);
    }
    RegCloseKey(pageKey);
  }
  RegCloseKey(product);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  wchar_t self[MAX_PATH * 2] = {};
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH * 2);
  const WideString selfPath = FromW(self);
  const WideString folder = selfPath.substr(0, selfPath.find_last_of(u'\\') + 1);
  if (length == 0 || folder.empty()) return 1;
  const WideString recordFile = folder + wizard::kInstallRecordFile;
  if (Attributes(recordFile) == INVALID_FILE_ATTRIBUTES) {
    MessageBoxW(nullptr, W(u"No installation record (Uninstall.log) in " + folder), kTitle, MB_OK | MB_ICONERROR);
    return 1;
  }
  const WideString question = u"Remove Tolvane OCR and its shortcuts from\r\n" + folder + u" ?";
  if (MessageBoxW(nullptr, W(question), kTitle, MB_YESNO | MB_ICONQUESTION) != IDYES) return 0;
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

  const TRecord record(recordFile);
  int removed = 0;
  std::vector<WideString> kept;
  std::vector<WideString> refused;
  for (const std::string& key : record.Keys("OCR")) {
    if (!IsDecimal(key) || key == "0" || std::stol(key) < 1) continue;
    const WideString relative = record.Value("OCR", key);
    if (!uninstall::IsSafeRecordPath(relative)) {
      refused.push_back(relative);
      continue;
    }
    const WideString path = folder + relative;
    if (lstrcmpiW(W(path), self) == 0 || Attributes(path) == INVALID_FILE_ATTRIBUTES) continue;
    long long recorded = 0;
    if (!NoLinkOnTheWay(folder, path)) {
      refused.push_back(relative);
    } else if (!uninstall::ParseRecordTime(record.Value("OCR", "D" + key), recorded) || recorded == -1 ||
               recorded != TimeValueOf(path)) {
      kept.push_back(relative);
    } else if (DeleteRegularFile(path)) {
      ++removed;
    } else {
      kept.push_back(relative);
    }
  }

  if (RemoveOurShortcut(folder, record.Value("OCR", "0"))) ++removed;
  WideString menu = record.Value("MenuDir", "1");
  if (!menu.empty() && menu.back() == u'\\') {
    WIN32_FIND_DATAW data;
    const HANDLE find = FindFirstFileW(W(menu + u"*.lnk"), &data);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && RemoveOurShortcut(folder, menu + FromW(data.cFileName)))
          ++removed;
      } while (FindNextFileW(find, &data));
      FindClose(find);
    }
    RemoveDirectoryW(W(menu));
  }
  RemoveEmptyFolders(folder);
  ForgetInstallPath(folder);
  DeleteFileW(W(recordFile));
  if (SUCCEEDED(com)) CoUninitialize();

  const std::string count = std::to_string(removed);
  WideString report = u"Tolvane OCR was removed (" + WideString(count.begin(), count.end()) + u" files and shortcuts).";
  if (!kept.empty()) {
    report += u"\r\n\r\nChanged after the installation, so kept:";
    for (const WideString& path : kept) report += u"\r\n    " + path;
  }
  if (!refused.empty()) {
    report += u"\r\n\r\nRecorded outside the installation folder, so not touched:";
    for (const WideString& path : refused) report += u"\r\n    " + path;
  }
  report += u"\r\n\r\nUnInstall.exe and its folder stay; delete them by hand:\r\n    " + folder;
  MessageBoxW(nullptr, W(report), kTitle, MB_OK | MB_ICONINFORMATION);
  return 0;
}
