#include "uninstall_win32.h"

#include <objbase.h>
#include <shobjidl.h>

#include <algorithm>

namespace uninstall {

const wchar_t* W(const WideString& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }
WideString FromW(const wchar_t* s) { return WideString(reinterpret_cast<const char16_t*>(s)); }

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

WideString WithoutTrailingSeparator(WideString path) {
  while (path.size() > 3 && (path.back() == u'\\' || path.back() == u'/')) path.pop_back();
  return path;
}

// Opens `path` itself: a link or junction at that name is opened as what
// it is, never followed. A link on a folder before it is followed, which
// the caller sees in the handle's final path.
THandle OpenNoFollow(const WideString& path, DWORD access, DWORD share) {
  return THandle(CreateFileW(W(WithoutTrailingSeparator(path)), access, share, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

bool MarkForDeletion(HANDLE handle) {
  FILE_DISPOSITION_INFO disposition = {};
  disposition.DeleteFile = TRUE;
  return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != FALSE;
}

bool SetAttributes(HANDLE handle, DWORD attributes) {
  FILE_BASIC_INFO basic = {};  // zero times: left as they are
  basic.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
  return SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic) != FALSE;
}

// Deletes the regular file behind `handle` (opened with DELETE and
// FILE_WRITE_ATTRIBUTES); a read-only one loses that attribute first and
// gets it back if the delete fails.
bool DeleteThroughHandle(HANDLE handle, DWORD attributes) {
  const bool readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  if (readOnly && !SetAttributes(handle, attributes & ~FILE_ATTRIBUTE_READONLY)) return false;
  if (MarkForDeletion(handle)) return true;
  if (readOnly) SetAttributes(handle, attributes);
  return false;
}

long long Ticks(const FILETIME& time) {
  return static_cast<long long>((static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

bool IsMissing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME;
}

bool EndsWithLnk(const WideString& path) {
  if (path.size() < 4) return false;
  WideString tail = path.substr(path.size() - 4);
  for (char16_t& c : tail)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  return tail == u".lnk";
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

}  // namespace

WideString LongName(const WideString& path) {
  std::vector<wchar_t> buffer(32768);
  const DWORD length = GetLongPathNameW(W(path), buffer.data(), static_cast<DWORD>(buffer.size()));
  if (length == 0 || length >= buffer.size()) return path;
  return FromW(buffer.data());
}

WideString FinalKeyOf(HANDLE handle) {
  std::vector<wchar_t> buffer(32768);
  const DWORD length = GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                                 FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (length == 0 || length >= buffer.size()) return WideString();
  return NormalPathKey(FromW(buffer.data()));
}

WideString FinalFolderKey(const WideString& folder) {
  const THandle handle(CreateFileW(W(WithoutTrailingSeparator(folder)), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return handle ? FinalKeyOf(handle.Get()) : WideString();
}

bool KeyIsBelow(const WideString& baseKey, const WideString& key) {
  if (baseKey.empty() || key.size() <= baseKey.size() + 1) return false;
  const WideString prefix = baseKey.back() == u'\\' ? baseKey : baseKey + u"\\";
  return key.compare(0, prefix.size(), prefix) == 0;
}

ZoneBiases MachineZoneBiases() {
  ZoneBiases biases;
  TIME_ZONE_INFORMATION zone = {};
  if (GetTimeZoneInformation(&zone) != TIME_ZONE_ID_INVALID) {
    biases.push_back(static_cast<int>(zone.Bias + zone.StandardBias));
    biases.push_back(static_cast<int>(zone.Bias + zone.DaylightBias));
  }
  // The offset the system converts with now, whatever the zone says.
  FILETIME utc, local;
  GetSystemTimeAsFileTime(&utc);
  if (FileTimeToLocalFileTime(&utc, &local))
    biases.push_back(static_cast<int>((Ticks(utc) - Ticks(local)) / 600000000LL));
  std::sort(biases.begin(), biases.end());
  biases.erase(std::unique(biases.begin(), biases.end()), biases.end());
  return biases;
}

Outcome RemoveRecordedFile(const WideString& path, const WideString& folderKey, long long recorded,
                           const ZoneBiases& biases) {
  // Sharing read only: nobody writes, renames or deletes the file between
  // the checks and the delete.
  const THandle file = OpenNoFollow(path, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ);
  if (!file) return IsMissing(GetLastError()) ? Outcome::kMissing : Outcome::kInUse;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file.Get(), &info)) return Outcome::kInUse;
  if (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) return Outcome::kRefused;
  if (!KeyIsBelow(folderKey, FinalKeyOf(file.Get()))) return Outcome::kRefused;
  if (recorded >= -1 && !RecordTimeMatches(recorded, Ticks(info.ftLastWriteTime), biases)) return Outcome::kChanged;
  return DeleteThroughHandle(file.Get(), info.dwFileAttributes) ? Outcome::kRemoved : Outcome::kInUse;
}

namespace {

bool ReadAllFrom(HANDLE file, ByteString& bytes) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file, &size) || size.QuadPart > (64 << 20)) return false;
  bytes.assign(static_cast<size_t>(size.QuadPart), '\0');
  DWORD read = 0;
  return bytes.empty() ||
         (ReadFile(file, &bytes[0], static_cast<DWORD>(bytes.size()), &read, nullptr) && read == bytes.size());
}

}  // namespace

bool ReadWholeFile(const WideString& path, ByteString& bytes) {
  const THandle file(CreateFileW(W(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 0, nullptr));
  return file && ReadAllFrom(file.Get(), bytes);
}

Outcome RemoveFileWithContent(const WideString& path, const WideString& folderKey, const ByteString& expected) {
  const THandle file =
      OpenNoFollow(path, GENERIC_READ | DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ);
  if (!file) return IsMissing(GetLastError()) ? Outcome::kMissing : Outcome::kInUse;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file.Get(), &info)) return Outcome::kInUse;
  if (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) return Outcome::kRefused;
  if (!KeyIsBelow(folderKey, FinalKeyOf(file.Get()))) return Outcome::kRefused;
  ByteString bytes;
  if (!ReadAllFrom(file.Get(), bytes) || bytes != expected) return Outcome::kChanged;
  return DeleteThroughHandle(file.Get(), info.dwFileAttributes) ? Outcome::kRemoved : Outcome::kInUse;
}

namespace {

bool RemoveFolderIf(const WideString& path, const std::function<bool(const WideString& key)>& accept) {
  const THandle folder = OpenNoFollow(path, DELETE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE);
  if (!folder) return false;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(folder.Get(), &info) || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return false;
  if (!accept(FinalKeyOf(folder.Get()))) return false;
  // Refused by the system while the folder holds anything.
  return MarkForDeletion(folder.Get());
}

}  // namespace

bool RemoveEmptyFolder(const WideString& path, const WideString& baseKey) {
  return RemoveFolderIf(path, [&](const WideString& key) { return KeyIsBelow(baseKey, key); });
}

bool RemoveFolderItself(const WideString& path, const WideString& key) {
  return RemoveFolderIf(path, [&](const WideString& reached) { return !key.empty() && reached == key; });
}

Outcome RemoveShortcut(const WideString& linkFile, const WideString& baseKey, const WideString& folder,
                       const WideString& folderKey) {
  if (!EndsWithLnk(linkFile)) return Outcome::kRefused;
  const DWORD attributes = GetFileAttributesW(W(linkFile));
  if (attributes == INVALID_FILE_ATTRIBUTES) return Outcome::kMissing;
  const WideString target = LinkTarget(linkFile);
  const WideString targetKey = NormalPathKey(LongName(target));
  const bool ours = !target.empty() && (KeyIsBelow(NormalPathKey(LongName(folder)), targetKey) ||
                                        KeyIsBelow(folderKey, targetKey));
  if (!ours) return Outcome::kNotOurs;
  const THandle file = OpenNoFollow(linkFile, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ);
  if (!file) return IsMissing(GetLastError()) ? Outcome::kMissing : Outcome::kInUse;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file.Get(), &info)) return Outcome::kInUse;
  if (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) return Outcome::kRefused;
  if (!KeyIsBelow(baseKey, FinalKeyOf(file.Get()))) return Outcome::kRefused;
  return DeleteThroughHandle(file.Get(), info.dwFileAttributes) ? Outcome::kRemoved : Outcome::kInUse;
}

WideString KnownFolder(const KNOWNFOLDERID& id) {
  PWSTR path = nullptr;
  WideString result;
  if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path))) result = FromW(path);
  CoTaskMemFree(path);
  return result;
}

namespace {

WideString StringValue(HKEY key, const wchar_t* name) {
  std::vector<wchar_t> buffer(4096);
  DWORD bytes = static_cast<DWORD>((buffer.size() - 1) * sizeof(wchar_t));
  DWORD type = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &bytes) != ERROR_SUCCESS)
    return WideString();
  buffer[bytes / sizeof(wchar_t)] = L'\0';
  if (type == REG_EXPAND_SZ) {
    std::vector<wchar_t> expanded(32768);
    if (ExpandEnvironmentStringsW(buffer.data(), expanded.data(), static_cast<DWORD>(expanded.size())) == 0)
      return WideString();
    return FromW(expanded.data());
  }
  return type == REG_SZ ? FromW(buffer.data()) : WideString();
}

std::vector<std::wstring> SubKeys(HKEY key) {
  std::vector<std::wstring> names;
  wchar_t name[256];
  for (DWORD i = 0;; ++i) {
    DWORD size = 256;
    const LONG status = RegEnumKeyExW(key, i, name, &size, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_MORE_DATA) continue;
    if (status != ERROR_SUCCESS) break;
    names.emplace_back(name, size);
  }
  return names;
}

bool ForgetIn(HKEY key, const WideString& folder) {
  const WideString value = StringValue(key, L"InstallPath");
  if (value.empty() || !IsSameFolder(value, folder, LongName)) return false;
  return RegDeleteValueW(key, L"InstallPath") == ERROR_SUCCESS;
}

}  // namespace

int ForgetInstallPath(const WideString& folder) {
  HKEY product;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Tolvane\\TolvaneOCR", 0, KEY_READ, &product) != ERROR_SUCCESS)
    return 0;
  int forgotten = 0;
  for (const std::wstring& codePage : SubKeys(product)) {
    HKEY pageKey;
    if (RegOpenKeyExW(product, codePage.c_str(), 0, KEY_READ | KEY_SET_VALUE, &pageKey) != ERROR_SUCCESS) continue;
    // An empty edition label leaves the value on the code page's own key.
    if (ForgetIn(pageKey, folder)) ++forgotten;
    for (const std::wstring& edition : SubKeys(pageKey)) {
      HKEY editionKey;
      if (RegOpenKeyExW(pageKey, edition.c_str(), 0, KEY_READ | KEY_SET_VALUE, &editionKey) != ERROR_SUCCESS)
        continue;
      if (ForgetIn(editionKey, folder)) ++forgotten;
      RegCloseKey(editionKey);
    }
    RegCloseKey(pageKey);
  }
  RegCloseKey(product);
  return forgotten;
}

int RemoveAppsEntries(const WideString& folder) {
  const wchar_t* const kUninstallKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
  struct Hive {
    HKEY root;
    REGSAM view;
  } const hives[] = {{HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY}, {HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY},
                     {HKEY_CURRENT_USER, 0}};
  int removed = 0;
  for (const Hive& hive : hives) {
    HKEY list;
    if (RegOpenKeyExW(hive.root, kUninstallKey, 0, KEY_READ | DELETE | KEY_SET_VALUE | hive.view, &list) !=
        ERROR_SUCCESS)
      continue;
    for (const std::wstring& name : SubKeys(list)) {
      HKEY entry;
      if (RegOpenKeyExW(list, name.c_str(), 0, KEY_QUERY_VALUE | hive.view, &entry) != ERROR_SUCCESS) continue;
      const WideString location = StringValue(entry, L"InstallLocation");
      RegCloseKey(entry);
      if (!location.empty() && IsSameFolder(location, folder, LongName) &&
          RegDeleteTreeW(list, name.c_str()) == ERROR_SUCCESS)
        ++removed;
    }
    RegCloseKey(list);
  }
  return removed;
}

namespace {

void CollectLeft(const WideString& folder, const WideString& prefix, const std::vector<WideString>& known,
                 std::vector<WideString>& left, bool& any) {
  WIN32_FIND_DATAW data;
  const HANDLE find = FindFirstFileW(W(folder + u"*"), &data);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const WideString name = FromW(data.cFileName);
    if (name == u"." || name == u"..") continue;
    any = true;
    const WideString relative = prefix + name;
    const bool isKnown = std::find(known.begin(), known.end(), NormalPathKey(relative)) != known.end();
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      bool inside = false;
      std::vector<WideString> below;
      CollectLeft(folder + name + u"\\", relative + u"\\", known, below, inside);
      if (!inside && !isKnown) left.push_back(relative + u"\\");
      left.insert(left.end(), below.begin(), below.end());
    } else if (!isKnown) {
      left.push_back(relative);
    }
  } while (FindNextFileW(find, &data));
  FindClose(find);
}

}  // namespace

std::vector<WideString> LeftBehind(const WideString& folder, const std::vector<WideString>& known) {
  std::vector<WideString> left;
  bool any = false;
  CollectLeft(folder, WideString(), known, left, any);
  std::sort(left.begin(), left.end());
  return left;
}

}  // namespace uninstall
