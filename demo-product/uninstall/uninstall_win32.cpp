// The uninstaller's file, registry and shell calls on Windows, each file or
// folder acted on through a handle opened without following a link.
#include "uninstall_win32.h"

#include <aclapi.h>
#include <objbase.h>
#include <shobjidl.h>

#include <algorithm>
#include <cstring>

#include "wizard/identity.h"
#include "wizard/registry_paths.h"
#include "wizard_win32/installation_guard.h"

namespace uninstall {

namespace {

// For opening a folder just to look at it, without getting in the way of other programs. The opens
// that lead to a delete share less, so that what they checked stays put.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

using platform::win32::OpenNoFollow;

// The path without its trailing separators (a root keeps its own).
WideString WithoutTrailingSeparator(WideString path) {
  while (path.size() > 3 && (path.back() == u'\\' || path.back() == u'/')) path.pop_back();
  // "C:\Apps\OCR\\" comes out as "C:\Apps\OCR". The loop stops at three characters, so "C:\" keeps
  // its backslash; "C:" alone would mean the current folder of that drive.
  return path;
}

bool SetAttributes(HANDLE handle, DWORD attributes) {
  FILE_BASIC_INFO basic = {};  // zero times: left as they are
  // Zero attributes would mean "leave as they are" to the system. Clearing the read-only bit of a
  // file that has no other gives exactly zero, so NORMAL is sent in its place.
  basic.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
  return SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic) != FALSE;
}

long long Ticks(const FILETIME& time) {
  // The high half is widened before the shift, because shifting a 32-bit value by 32 is undefined.
  return static_cast<long long>((static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

bool IsMissing(DWORD error) {
  // A name the system rejects as malformed counts as missing too, since no file can be found under
  // it.
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME;
}

bool EndsWithLnk(const WideString& path) {
  if (path.size() < 4) return false;
  WideString tail = path.substr(path.size() - 4);
  // Only A to Z are folded, enough for the extension: "Tool.LNK" gives ".lnk".
  for (char16_t& c : tail)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  return tail == u".lnk";
}

// The target of a shortcut file, read back through the shell's link object.
WideString LinkTarget(const WideString& linkFile) {
  // Needs COM initialized on the calling thread. Each failure on the way ends in an empty target,
  // which RemoveShortcut reads as a shortcut that is not ours, so an unreadable one is kept.
  IShellLinkW* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&link))))
    return WideString();
  WideString target;
  IPersistFile* file = nullptr;
  if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
    // Zeroed, so a link that has no file path to give leaves an empty string here.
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

// The handle needs DELETE access. Success only marks the file or folder: the name goes when the
// handles to it are closed, so a caller must close its own before it counts on the name being
// gone.
bool MarkForDeletion(HANDLE handle) {
  FILE_DISPOSITION_INFO disposition = {};
  disposition.DeleteFile = TRUE;
  return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != FALSE;
}

bool DeleteOpenedFile(HANDLE handle, DWORD attributes) {
  const bool readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  // The system refuses to mark a read-only file for deletion, so the bit is cleared first. That
  // takes a handle with FILE_WRITE_ATTRIBUTES besides DELETE.
  if (readOnly && !SetAttributes(handle, attributes & ~FILE_ATTRIBUTE_READONLY)) return false;
  if (MarkForDeletion(handle)) return true;
  // The file stays after all, so it gets its read-only bit back.
  if (readOnly) SetAttributes(handle, attributes);
  return false;
}

bool RenameThroughHandle(HANDLE handle, const WideString& target) {
  // The structure has a variable tail: the name follows its fixed part in the same block. The
  // vector starts zeroed, so the extra character serves as the terminator.
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + (target.size() + 1) * sizeof(wchar_t));
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  // A file already standing at the target makes the rename fail; it is not overwritten.
  rename->ReplaceIfExists = FALSE;
  rename->RootDirectory = nullptr;
  // Counted in bytes, without the terminator: the 8 characters of "C:\a.exe" give 16.
  rename->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
  std::memcpy(rename->FileName, target.data(), target.size() * sizeof(wchar_t));
  return SetFileInformationByHandle(handle, FileRenameInfo, rename, static_cast<DWORD>(buffer.size())) != FALSE;
}

// Shared by FileFactsOf and OwnFactsOf, so both judge a file alike however its attributes were
// read. The reparse tag is in neither of their structures and takes a further query on the same
// handle.
static bool FactsFromInfo(HANDLE handle, const BY_HANDLE_FILE_INFORMATION& info, TFileFacts& facts) {
  facts.directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  facts.reparsePoint = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  facts.linkCount = info.nNumberOfLinks;
  facts.reparseTag = 0;
  if (facts.reparsePoint) {
    FILE_ATTRIBUTE_TAG_INFO tag = {};
    // A tag it cannot read counts as a link.
    facts.reparseTag = GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)
                           ? tag.ReparseTag
                           : IO_REPARSE_TAG_SYMLINK;
  }
  return true;
}

// Gives the full information, volume serial and file index included. On false neither `info` nor
// `facts` may be used.
bool FileFactsOf(HANDLE handle, BY_HANDLE_FILE_INFORMATION& info, TFileFacts& facts) {
  if (!GetFileInformationByHandle(handle, &info)) return false;
  return FactsFromInfo(handle, info, facts);
}

// The attributes, times and link count only, read without a question about
// the file's volume (which Wine sends to its mount manager): no volume serial
// or file index, so never for telling files apart.
static bool OwnFactsOf(HANDLE handle, BY_HANDLE_FILE_INFORMATION& info, TFileFacts& facts) {
  FILE_BASIC_INFO basic;
  FILE_STANDARD_INFO standard;
  if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) ||
      !GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard))
    return false;
  const auto time = [](const LARGE_INTEGER& t) {
    FILETIME f;
    f.dwLowDateTime = static_cast<DWORD>(t.QuadPart);
    f.dwHighDateTime = static_cast<DWORD>(static_cast<ULONGLONG>(t.QuadPart) >> 32);
    return f;
  };
  // Starts from all zeros, so the volume serial and file index that are not asked for read as 0
  // and not as leftovers.
  info = BY_HANDLE_FILE_INFORMATION();
  info.dwFileAttributes = basic.FileAttributes;
  info.ftCreationTime = time(basic.CreationTime);
  info.ftLastAccessTime = time(basic.LastAccessTime);
  info.ftLastWriteTime = time(basic.LastWriteTime);
  info.nNumberOfLinks = standard.NumberOfLinks;
  info.nFileSizeLow = static_cast<DWORD>(standard.EndOfFile.QuadPart);
  info.nFileSizeHigh = static_cast<DWORD>(static_cast<ULONGLONG>(standard.EndOfFile.QuadPart) >> 32);
  return FactsFromInfo(handle, info, facts);
}

WideString LongName(const WideString& path) {
  // Room for the longest path the system handles, 32767 characters, and its terminator.
  std::vector<wchar_t> buffer(32768);
  const DWORD length = GetLongPathNameW(W(path), buffer.data(), static_cast<DWORD>(buffer.size()));
  // 0 is a failure, for instance a path that no longer exists; a length that does not fit is the
  // size needed, with no path delivered. Either way the caller goes on with the spelling it had.
  if (length == 0 || length >= buffer.size()) return path;
  return FromW(buffer.data());
}

// An empty result means the system could not say where the handle leads. KeyIsBelow accepts no
// empty key, so such a file or folder is refused and not acted on.
WideString FinalKeyOf(HANDLE handle) {
  const std::wstring reached = platform::win32::FinalPath(handle);
  return reached.empty() ? WideString() : NormalPathKey(FromW(reached.c_str(), reached.size()));
}

WideString FinalFolderKey(const WideString& folder) {
  // Links are followed here, unlike in the opens for deletion, because the wanted key is that of
  // the real folder. If C:\Apps is a junction to D:\Apps, "C:\Apps\OCR\" gives "D:\APPS\OCR",
  // which is also how the final paths of its files begin. Backup semantics are what lets
  // CreateFileW open a folder at all.
  const THandle handle(CreateFileW(W(WithoutTrailingSeparator(folder)), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return handle ? FinalKeyOf(handle.Get()) : WideString();
}

// Both arguments must be keys from NormalPathKey, since the comparison is plain and
// case-sensitive. An empty base has nothing below it, and the base itself is not below itself.
bool KeyIsBelow(const WideString& baseKey, const WideString& key) {
  if (baseKey.empty() || key.size() <= baseKey.size() + 1) return false;
  // The separator is part of the comparison: without it "C:\APPS\OCR2\X" would pass as lying below
  // "C:\APPS\OCR".
  const WideString prefix = baseKey.back() == u'\\' ? baseKey : baseKey + u"\\";
  return key.compare(0, prefix.size(), prefix) == 0;
}

ZoneBiases MachineZoneBiases() {
  ZoneBiases biases;
  TIME_ZONE_INFORMATION zone = {};
  if (GetTimeZoneInformation(&zone) != TIME_ZONE_ID_INVALID) {
    // With Bias 300, StandardBias 0 and DaylightBias -60 these two lines give 300 and 240.
    biases.push_back(static_cast<int>(zone.Bias + zone.StandardBias));
    biases.push_back(static_cast<int>(zone.Bias + zone.DaylightBias));
  }
  // The offset the system converts with now, whatever the zone says.
  FILETIME utc, local;
  GetSystemTimeAsFileTime(&utc);
  // A minute is 600000000 ticks. Local time one hour ahead of UTC differs by -36000000000 ticks,
  // which gives -60, the same sign as the zone's own biases.
  if (FileTimeToLocalFileTime(&utc, &local))
    biases.push_back(static_cast<int>((Ticks(utc) - Ticks(local)) / 600000000LL));
  // std::unique drops only neighbours, so the list is sorted first: 300, 240, 240 becomes 240,
  // 300.
  std::sort(biases.begin(), biases.end());
  biases.erase(std::unique(biases.begin(), biases.end()), biases.end());
  return biases;
}

Outcome RemoveRecordedFile(const WideString& path, const WideString& folderKey, TTimeCheck recorded,
                           const ZoneBiases& biases) {
  // Sharing read only: nobody writes, renames or deletes the file between
  // the checks and the delete.
  const THandle file = OpenNoFollow(path, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ);
  // The error code is read at once, before another system call can replace it. A failure other
  // than a missing name counts as in use, so the record keeps its line.
  if (!file) return IsMissing(GetLastError()) ? Outcome::kMissing : Outcome::kInUse;
  BY_HANDLE_FILE_INFORMATION info;
  TFileFacts facts;
  if (!OwnFactsOf(file.Get(), info, facts)) return Outcome::kInUse;
  if (!MayActOnFile(facts)) return Outcome::kRefused;
  // The open refuses to follow only a link at the file's own name. A folder on the way may still
  // be a junction, and the final path shows where the file really lies. An empty `folderKey`
  // refuses every file.
  if (!KeyIsBelow(folderKey, FinalKeyOf(file.Get()))) return Outcome::kRefused;
  // Tested only once the file is known to be one we may act on, so a file outside is reported as
  // refused and not as changed. Without a recorded time this check is skipped.
  if (recorded && !RecordTimeMatches(*recorded, Ticks(info.ftLastWriteTime), biases)) return Outcome::kChanged;
  return DeleteOpenedFile(file.Get(), info.dwFileAttributes) ? Outcome::kRemoved : Outcome::kInUse;
}

bool ReadFromHandle(HANDLE file, ByteString& bytes) {
  LARGE_INTEGER size;
  // 64 << 20 is 67108864 bytes; a file of exactly that size is still read. The limit also keeps
  // the size within the DWORD that ReadFile takes.
  if (!GetFileSizeEx(file, &size) || size.QuadPart > (64 << 20)) return false;
  bytes.assign(static_cast<size_t>(size.QuadPart), '\0');
  DWORD read = 0;
  // An empty file succeeds without a read. Otherwise the one read must deliver every byte, and it
  // starts at the handle's current position, so the handle must still stand at the beginning.
  return bytes.empty() ||
         (ReadFile(file, &bytes[0], static_cast<DWORD>(bytes.size()), &read, nullptr) && read == bytes.size());
}

namespace {

ByteString SidBytes(PSID sid) {
  // Validity comes first, because GetLengthSid has no defined result for an invalid SID.
  if (sid == nullptr || !IsValidSid(sid)) return ByteString();
  return ByteString(static_cast<const char*>(sid), GetLengthSid(sid));
}

// The user this program runs as, as the rules spell a SID.
ByteString SelfSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return ByteString();
  DWORD size = 0;
  // This call is expected to fail; it is made for the buffer size it reports.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  ByteString sid;
  if (size != 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size))
    sid = SidText(SidBytes(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid));
  CloseHandle(token);
  return sid;
}

// The owner and DACL of an opened file as the rules read them; nullopt
// when the system does not give them.
std::optional<TRecordSecurity> SecurityOf(HANDLE file) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                      nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
    return std::nullopt;
  // Handed out in its self-relative form, one block.
  const ByteString bytes(static_cast<const char*>(descriptor), GetSecurityDescriptorLength(descriptor));
  // The bytes were copied above, so the system's block can go before they are parsed.
  LocalFree(descriptor);
  return ParseSecurityDescriptor(bytes);
}

}  // namespace

// The checks run from what the file is, through where it lies, to who may change it, and its
// content is read last. `bytes` may be used only after kRead; `record` can hold an open handle
// after a refusal too, so callers go by the state returned.
RecordState OpenRecord(const WideString& path, const WideString& folderKey, THandle& record, ByteString& bytes) {
  // Held for the whole run with read-only sharing: what is read now is
  // what the run keeps or deletes at its end.
  record = OpenNoFollow(path, GENERIC_READ | GENERIC_WRITE | DELETE | READ_CONTROL | FILE_WRITE_ATTRIBUTES,
                        FILE_SHARE_READ);
  if (!record) return IsMissing(GetLastError()) ? RecordState::kAbsent : RecordState::kUnreadable;
  BY_HANDLE_FILE_INFORMATION info;
  TFileFacts facts;
  if (!FileFactsOf(record.Get(), info, facts)) return RecordState::kUnreadable;
  // MayActOnFile would refuse a hard link as well, but as kElsewhere; asking here first gives it
  // its own message.
  if (facts.linkCount != 1 && !facts.directory) return RecordState::kLinked;
  if (!MayActOnFile(facts) || !KeyIsBelow(folderKey, FinalKeyOf(record.Get()))) return RecordState::kElsewhere;
  const std::optional<TRecordSecurity> security = SecurityOf(record.Get());
  if (!security) return RecordState::kNoAccessList;
  if (!RecordAccessIsTrusted(*security, SelfSid())) return RecordState::kWritableByOthers;
  if (!ReadFromHandle(record.Get(), bytes)) return RecordState::kUnreadable;
  return RecordState::kRead;
}

bool ReplaceRecord(HANDLE record, const ByteString& bytes) {
  LARGE_INTEGER start = {};
  DWORD written = 0;
  // Reading left the position at the end, so it is set back first. SetEndOfFile then cuts the old
  // tail: 120 bytes written over a record of 500 leave a file of 120.
  return SetFilePointerEx(record, start, nullptr, FILE_BEGIN) &&
         WriteFile(record, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size() && SetEndOfFile(record);
}

bool DeleteRecord(HANDLE record) {
  BY_HANDLE_FILE_INFORMATION info;
  return GetFileInformationByHandle(record, &info) && DeleteOpenedFile(record, info.dwFileAttributes);
}

namespace {

bool RemoveFolderIf(const WideString& path, const std::function<bool(const WideString& key)>& accept) {
  // Delete sharing is left out, so the folder cannot be renamed or removed by others between the
  // check and the mark. `accept` is given the final path of this very handle.
  const THandle folder = OpenNoFollow(path, DELETE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE);
  if (!folder) return false;
  BY_HANDLE_FILE_INFORMATION info;
  TFileFacts facts;
  if (!FileFactsOf(folder.Get(), info, facts) || !MayActOnFolder(facts)) return false;
  if (!accept(FinalKeyOf(folder.Get()))) return false;
  // Refused by the system while the folder holds anything.
  return MarkForDeletion(folder.Get());
}

}  // namespace

bool RemoveEmptyFolder(const WideString& path, const WideString& baseKey) {
  // Strictly below, so the base folder itself is never removed by this call; that is left to
  // RemoveFolderItself.
  return RemoveFolderIf(path, [&](const WideString& key) { return KeyIsBelow(baseKey, key); });
}

bool RemoveFolderItself(const WideString& path, const WideString& key) {
  // Without the test for an empty key, two failed lookups would compare equal and let the folder
  // go.
  return RemoveFolderIf(path, [&](const WideString& reached) { return !key.empty() && reached == key; });
}

Outcome RemoveShortcut(const WideString& linkFile, const WideString& baseKey, const WideString& folder,
                       const WideString& folderKey) {
  if (!EndsWithLnk(linkFile)) return Outcome::kRefused;
  const DWORD attributes = GetFileAttributesW(W(linkFile));
  // Asked before the target is read, since a missing file would otherwise give an empty target and
  // be reported as kNotOurs.
  if (attributes == INVALID_FILE_ATTRIBUTES) return Outcome::kMissing;
  const WideString target = LinkTarget(linkFile);
  const WideString targetKey = NormalPathKey(LongName(target));
  // The target may be spelled as the installation folder was given or by its real location behind
  // a junction, so it is tried against both keys.
  const bool ours = !target.empty() && (KeyIsBelow(NormalPathKey(LongName(folder)), targetKey) ||
                                        KeyIsBelow(folderKey, targetKey));
  if (!ours) return Outcome::kNotOurs;
  const THandle file = OpenNoFollow(linkFile, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ);
  if (!file) return IsMissing(GetLastError()) ? Outcome::kMissing : Outcome::kInUse;
  BY_HANDLE_FILE_INFORMATION info;
  TFileFacts facts;
  if (!OwnFactsOf(file.Get(), info, facts)) return Outcome::kInUse;
  if (!MayActOnFile(facts)) return Outcome::kRefused;
  // `baseKey` concerns the shortcut's own place, where `folder` and `folderKey` concerned its
  // target; both must hold before the delete.
  if (!KeyIsBelow(baseKey, FinalKeyOf(file.Get()))) return Outcome::kRefused;
  return DeleteOpenedFile(file.Get(), info.dwFileAttributes) ? Outcome::kRemoved : Outcome::kInUse;
}

WideString KnownFolder(const KNOWNFOLDERID& id) {
  PWSTR path = nullptr;
  WideString result;
  if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path))) result = FromW(path);
  // The block must be freed whether or not the call succeeded; null is allowed.
  CoTaskMemFree(path);
  return result;
}

namespace {

WideString StringValue(HKEY key, const wchar_t* name) {
  std::vector<wchar_t> buffer(4096);
  // One character is held back, since registry strings may be stored without a terminator: at most
  // 8190 bytes arrive, so the index below is at most 4095. A longer value fails and reads as
  // empty.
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

// Names are gathered before anything is deleted. Deleting keys while enumerating would shift the
// indexes and skip some.
std::vector<std::wstring> SubKeys(HKEY key) {
  std::vector<std::wstring> names;
  wchar_t name[256];
  for (DWORD i = 0;; ++i) {
    // Reset for each name, because the call overwrites it with the length it found.
    DWORD size = 256;
    const LONG status = RegEnumKeyExW(key, i, name, &size, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_MORE_DATA) continue;
    if (status != ERROR_SUCCESS) break;
    names.emplace_back(name, size);
  }
  return names;
}

bool ForgetIn(HKEY key, const WideString& folder) {
  const WideString value = StringValue(key, W(wizard::kInstallPathValue));
  // A value that names another installation's folder stays, and its key with it.
  if (value.empty() || !IsSameFolder(value, folder, LongName)) return false;
  return RegDeleteValueW(key, W(wizard::kInstallPathValue)) == ERROR_SUCCESS;
}

// A registry path without its trailing backslash.
WideString KeyPath(WideString path) {
  while (!path.empty() && path.back() == u'\\') path.pop_back();
  return path;
}

}  // namespace

int ForgetInstallPath(const WideString& folder) {
  const WideString productPath = KeyPath(wizard::kProductKey);
  HKEY product;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, W(productPath), 0, KEY_READ, &product) != ERROR_SUCCESS) return 0;
  int forgotten = 0;
  // The keys the setup made for the value: each code page's, each edition
  // label's below it. Only a key that held the value goes, once empty, and
  // a key above it only when that left it empty too.
  bool pageGone = false;
  for (const std::wstring& codePage : SubKeys(product)) {
    const WideString pagePath = productPath + u"\\" + FromW(codePage.c_str());
    HKEY pageKey;
    if (RegOpenKeyExW(product, codePage.c_str(), 0, KEY_READ | KEY_SET_VALUE, &pageKey) != ERROR_SUCCESS) continue;
    // An empty edition label leaves the value on the code page's own key.
    bool held = ForgetIn(pageKey, folder);
    forgotten += held ? 1 : 0;
    for (const std::wstring& edition : SubKeys(pageKey)) {
      HKEY editionKey;
      if (RegOpenKeyExW(pageKey, edition.c_str(), 0, KEY_READ | KEY_SET_VALUE, &editionKey) != ERROR_SUCCESS)
        continue;
      const bool forgot = ForgetIn(editionKey, folder);
      // Closed before the key is tried for removal. Editions go before their code page, since a
      // key with subkeys does not count as empty.
      RegCloseKey(editionKey);
      if (!forgot) continue;
      ++forgotten;
      held = true;
      wizard_win32::RemoveKeyIfEmpty(HKEY_CURRENT_USER, pagePath + u"\\" + FromW(edition.c_str()));
    }
    RegCloseKey(pageKey);
    if (held && wizard_win32::RemoveKeyIfEmpty(HKEY_CURRENT_USER, pagePath)) pageGone = true;
  }
  RegCloseKey(product);
  // With one code page and one edition holding the value, the edition, the page and then this key
  // go, as far as each is empty, and the result is 1.
  if (pageGone) wizard_win32::RemoveKeyIfEmpty(HKEY_CURRENT_USER, productPath);
  return forgotten;
}

int RemoveAppsEntries(const WideString& self) {
  const WideString listPath = KeyPath(wizard::kUninstallListKey);
  struct Hive {
    HKEY root;
    // The machine's list exists separately for 64-bit and 32-bit programs, so both views are
    // searched; the user's list needs no such choice.
    REGSAM view;
  } const hives[] = {{HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY}, {HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY},
                     {HKEY_CURRENT_USER, 0}};
  int removed = 0;
  for (const Hive& hive : hives) {
    HKEY list;
    if (RegOpenKeyExW(hive.root, W(listPath), 0, KEY_READ | hive.view, &list) != ERROR_SUCCESS) continue;
    for (const std::wstring& name : SubKeys(list)) {
      HKEY entry;
      // An entry this user may not change is passed over and not counted.
      if (RegOpenKeyExW(list, name.c_str(), 0, KEY_READ | KEY_SET_VALUE | DELETE | hive.view, &entry) != ERROR_SUCCESS)
        continue;
      // Decided on the key this handle has open, deleted through it: a key
      // renamed or replaced meanwhile is not the one deleted.
      if (UninstallStringNames(StringValue(entry, L"UninstallString"), self, LongName) &&
          RegDeleteTreeW(entry, nullptr) == ERROR_SUCCESS && wizard_win32::DeleteOpenedKey(entry))
        ++removed;
      RegCloseKey(entry);
    }
    RegCloseKey(list);
  }
  return removed;
}

namespace {

// Lists one folder and calls itself for those below. `known` must hold NormalPathKey forms of
// relative paths, and `any` tells the caller whether the folder held anything, known entries
// included.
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
    // Links to folders are listed but not entered, so the walk neither leaves the installation
    // folder through them nor runs in circles.
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      bool inside = false;
      std::vector<WideString> below;
      CollectLeft(folder + name + u"\\", relative + u"\\", known, below, inside);
      // A folder is named only when it is empty; otherwise its content speaks for it. An empty
      // "cache" gives "cache\", while "data" holding x.txt gives just "data\x.txt".
      if (!inside && !isKnown) left.push_back(relative + u"\\");
      left.insert(left.end(), below.begin(), below.end());
    } else if (!isKnown) {
      left.push_back(relative);
    }
  } while (FindNextFileW(find, &data));
  FindClose(find);
}

}  // namespace

// `folder` must end with a separator, because the search pattern is made by appending "*" to it. A
// folder that cannot be listed adds nothing.
std::vector<WideString> LeftBehind(const WideString& folder, const std::vector<WideString>& known) {
  std::vector<WideString> left;
  bool any = false;
  CollectLeft(folder, WideString(), known, left, any);
  std::sort(left.begin(), left.end());
  return left;
}

}  // namespace uninstall
