// The wizard's Win32 helpers against the real system (under Wine): shell
// links, folder trees, starting programs, the per-user registry.
//
// The shell-folder values of the user are pointed at scratch folders for the
// shortcut tests and restored afterwards, so every link lands where the test
// can look, and a missing value can be tried.
#include <windows.h>

#include <aclapi.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <sddl.h>

#include "platform/guarded_folder.h"
#include "platform/object_security.h"
#include "wizard_win32/com_ptr.h"
#include "wizard_win32/installation_guard.h"
#include "wizard_win32/shortcuts.h"
#include "wizard_win32/system_helpers.h"

namespace {

using wizard_win32::FromW;
using wizard_win32::TComPtr;
using wizard_win32::W;
using wizard_win32::WideString;

// Reserves four bytes for each UTF-16 unit, more than UTF-8 can need, then cuts the string to the
// count the conversion returns. The length is passed explicitly, so no terminator ends up in the
// result, and empty input gives an empty string.
std::string Utf8(const WideString& s) {
  std::string out(s.size() * 4, '\0');
  out.resize(WideCharToMultiByte(CP_UTF8, 0, W(s), static_cast<int>(s.size()), &out[0], static_cast<int>(out.size()),
                                 nullptr, nullptr));
  return out;
}
// Both sides go through Utf8, so a mismatch is printed as text. Since Utf8 takes a WideString, u""
// literals can be passed directly.
#define EXPECT_WTEXT(actual, expected) EXPECT_EQ(Utf8(actual), Utf8(expected))

// A returned length of zero means the variable is unset or empty; the fixed folder is used then.
WideString Work() {
  wchar_t buffer[MAX_PATH] = {};
  const DWORD length = GetEnvironmentVariableW(L"ZX_E2E_WORK", buffer, MAX_PATH);
  return length > 0 ? FromW(buffer, length) : WideString(u"C:\\e2e\\helpers");
}

// True for folders as well as files, because only a failed attribute query counts as absent.
bool Exists(const WideString& path) { return GetFileAttributesW(W(path)) != INVALID_FILE_ATTRIBUTES; }

// What a saved link holds, read back through the shell's own link object.
struct TLinkFields {
  // Tells a link that could not be read from one whose fields are really empty.
  bool loaded = false;
  WideString target;
  WideString workingFolder;
  WideString description;
};

// Each step needs the pointer from the step before, so the chain stops at the first failure and
// returns with loaded still false. COM must already be running on this thread, which the global
// Com environment sees to.
TLinkFields ReadLink(const WideString& path) {
  TLinkFields fields;
  TComPtr<IShellLinkW> link;
  TComPtr<IPersistFile> file;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.OutVoid())) ||
      FAILED(link->QueryInterface(IID_IPersistFile, file.OutVoid())) || FAILED(file->Load(W(path), STGM_READ)))
    return fields;
  wchar_t buffer[MAX_PATH * 2] = {};
  fields.loaded = true;
  // SLGP_RAWPATH gives the path as stored, with environment variables unexpanded. The test is for
  // S_OK and not just success, because GetPath answers S_FALSE, a success code, when the link
  // holds no path; the field then stays empty.
  if (link->GetPath(buffer, MAX_PATH * 2, nullptr, SLGP_RAWPATH) == S_OK) fields.target = FromW(buffer);
  // Cleared between calls so that the text of one field cannot turn up in the next.
  buffer[0] = 0;
  if (link->GetWorkingDirectory(buffer, MAX_PATH * 2) == S_OK) fields.workingFolder = FromW(buffer);
  buffer[0] = 0;
  if (link->GetDescription(buffer, MAX_PATH * 2) == S_OK) fields.description = FromW(buffer);
  return fields;
}

// COM is initialised per thread. Google Test sets environments up before the first test and tears
// them down after the last, on the thread that runs the tests, so the calls to the link object are
// covered throughout.
class Com : public ::testing::Environment {
 public:
  void SetUp() override { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
  void TearDown() override { CoUninitialize(); }
};
// Registration happens during static initialisation, before main can run the tests. Google Test
// takes ownership of the object, so nothing here deletes it.
const auto* const kCom = ::testing::AddGlobalTestEnvironment(new Com);

const wchar_t kShellFolders[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
// The shell copies these into the legacy key above whenever it resolves a
// folder, so both are pointed at the scratch folders.
const wchar_t kUserShellFolders[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
// Each name serves twice: as the registry value to redirect and as the name of its scratch folder
// below root_.
const wchar_t* const kValues[] = {L"Desktop", L"Start Menu", L"Programs", L"Startup", L"AppData"};

// One registry value as it was: its type and bytes, or absent.
struct TSavedValue {
  bool present = false;
  DWORD type = 0;
  // A plain byte container: registry data may hold zero bytes, so its length comes from size() and
  // not from a terminator.
  std::string bytes;
};

// Asks for the size first, with no buffer, and then fetches the data. A value that does not exist
// fails the first query and comes back with present false.
TSavedValue SaveValue(HKEY key, const wchar_t* name) {
  TSavedValue saved;
  DWORD size = 0;
  if (RegQueryValueExW(key, name, nullptr, &saved.type, nullptr, &size) != ERROR_SUCCESS) return saved;
  saved.bytes.resize(size);
  saved.present = RegQueryValueExW(key, name, nullptr, &saved.type, reinterpret_cast<BYTE*>(&saved.bytes[0]),
                                   &size) == ERROR_SUCCESS;
  return saved;
}

// A value that was absent before is deleted, or the scratch path would stay behind in the user's
// registry. Others are written back with their original type, so an expandable string remains
// expandable.
void RestoreValue(HKEY key, const wchar_t* name, const TSavedValue& saved) {
  if (!saved.present) {
    RegDeleteValueW(key, name);
    return;
  }
  RegSetValueExW(key, name, 0, saved.type, reinterpret_cast<const BYTE*>(saved.bytes.data()),
                 static_cast<DWORD>(saved.bytes.size()));
}

// Points the shell-folder values at scratch folders and puts the user's
// values back at the end.
class ShellFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    // CreateDirectoryW makes a single level, so the parent has to come before root_. The results
    // are ignored because the folders may exist from an earlier run.
    root_ = Work() + u"\\shell";
    CreateDirectoryW(W(Work()), nullptr);
    CreateDirectoryW(W(root_), nullptr);
    for (int i = 0; i < 2; ++i) {
      // Opens the key, or creates it if the user has none. Index 0 is the legacy key and index 1
      // the User Shell Folders key; saved_ and Set rely on the same numbering.
      ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, i == 0 ? kShellFolders : kUserShellFolders, 0, nullptr, 0,
                                KEY_READ | KEY_WRITE, nullptr, &keys_[i], nullptr),
                ERROR_SUCCESS);
    }
    for (const wchar_t* value : kValues) {
      // Both old values must be saved before Set overwrites them, since TearDown has no other
      // source for them.
      for (int i = 0; i < 2; ++i) saved_[i][value] = SaveValue(keys_[i], value);
      const WideString folder = root_ + u"\\" + FromW(value);
      CreateDirectoryW(W(folder), nullptr);
      Set(value, folder);
    }
  }
  // Google Test also calls this after a failed ASSERT in a test body, so the user's values come
  // back even when a test stops early.
  void TearDown() override {
    for (int i = 0; i < 2; ++i) {
      for (const wchar_t* value : kValues) RestoreValue(keys_[i], value, saved_[i][value]);
      RegCloseKey(keys_[i]);
    }
  }
  void Set(const wchar_t* value, const WideString& folder) {
    // Registry string sizes are in bytes and include the terminator: a path of 10 characters gives
    // (10 + 1) * 2 = 22.
    const auto bytes = static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t));
    RegSetValueExW(keys_[0], value, 0, REG_SZ, reinterpret_cast<const BYTE*>(W(folder)), bytes);
    RegSetValueExW(keys_[1], value, 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(W(folder)), bytes);
  }
  // Clears both keys, since a value left in the second could be copied back into the first.
  void Remove(const wchar_t* value) {
    for (HKEY key : keys_) RegDeleteValueW(key, value);
  }
  WideString Base(const wchar_t* value) const { return root_ + u"\\" + FromW(value); }

  WideString root_;
  HKEY keys_[2] = {nullptr, nullptr};
  std::map<std::wstring, TSavedValue> saved_[2];
};

TEST_F(ShellFolders, EveryKindWritesItsLinkIntoItsFolder) {
  struct Case {
    int kind;
    const wchar_t* value;
    const char16_t* suffix;
  } cases[] = {{0, L"Desktop", u""},
               {1, L"Start Menu", u""},
               {2, L"Programs", u""},
               {3, L"Startup", u""},
               {4, L"AppData", u"\\Microsoft\\Internet Explorer\\Quick Launch"}};
  const WideString target = u"C:\\Program Files\\TolvaneOCR\\Update.exe";
  for (const Case& c : cases) {
    const WideString base = Base(c.value) + c.suffix;
    // Kind 4 lies three levels below its registry folder, and CreateShortcut makes no more than
    // one level itself, so the levels are prepared here from the top down.
    if (c.kind == 4) {
      CreateDirectoryW(W(Base(c.value) + u"\\Microsoft"), nullptr);
      CreateDirectoryW(W(Base(c.value) + u"\\Microsoft\\Internet Explorer"), nullptr);
      CreateDirectoryW(W(base), nullptr);
    }
    // The empty name puts the link straight into the base folder. The other one checks that
    // Chinese characters survive in both the folder and the link path.
    for (const char16_t* sub : {u"", u"TolvaneOCR(简体版)专业版"}) {
      // Starts with a marker, so a call that leaves the output untouched is noticed.
      WideString folder = u"unchanged";
      const bool saved = wizard_win32::CreateShortcut(target, u"TolvaneOCR", c.kind, sub, folder);
      const WideString expectedFolder = base + (*sub ? u"\\" + WideString(sub) : WideString()) + u"\\";
      EXPECT_TRUE(saved) << c.kind;
      EXPECT_WTEXT(folder, expectedFolder);
      const TLinkFields fields = ReadLink(expectedFolder + u"TolvaneOCR.lnk");
      ASSERT_TRUE(fields.loaded) << c.kind << " " << Utf8(sub);
      EXPECT_WTEXT(fields.target, target);
      // The working folder is the target path up to and including its last backslash.
      EXPECT_WTEXT(fields.workingFolder, u"C:\\Program Files\\TolvaneOCR\\");
      EXPECT_WTEXT(fields.description, u"TolvaneOCR");
    }
  }
}

TEST_F(ShellFolders, KindsOutsideTheTableWriteNothing) {
  // Kinds run from 0 to 4, so these are the nearest values on either side. The output must be
  // emptied too, not left at its marker.
  for (int kind : {5, -1}) {
    WideString folder = u"unchanged";
    EXPECT_FALSE(wizard_win32::CreateShortcut(u"C:\\P\\Update.exe", u"X", kind, u"", folder));
    EXPECT_WTEXT(folder, u"");
  }
}

TEST_F(ShellFolders, AMissingValueWritesNothing) {
  for (int kind : {3, 4}) {
    // Kind 4 appends a fixed tail to its registry folder. Without the value that tail alone must
    // not be taken for a path.
    Remove(kind == 3 ? L"Startup" : L"AppData");
    WideString folder = u"unchanged";
    EXPECT_FALSE(wizard_win32::CreateShortcut(u"C:\\P\\Update.exe", u"X", kind, u"", folder)) << kind;
    EXPECT_WTEXT(folder, u"");
  }
}

TEST_F(ShellFolders, AnExistingLinkIsOverwritten) {
  WideString folder;
  ASSERT_TRUE(wizard_win32::CreateShortcut(u"C:\\Old\\Update.exe", u"Tolvane OCR", 0, u"", folder));
  // Same kind, name and sub folder as before, so both calls address one file and the second target
  // must win.
  ASSERT_TRUE(wizard_win32::CreateShortcut(u"C:\\New Place\\Update.exe", u"Tolvane OCR", 0, u"", folder));
  const TLinkFields fields = ReadLink(folder + u"Tolvane OCR.lnk");
  ASSERT_TRUE(fields.loaded);
  EXPECT_WTEXT(fields.target, u"C:\\New Place\\Update.exe");
  EXPECT_WTEXT(fields.workingFolder, u"C:\\New Place\\");
}

TEST_F(ShellFolders, LinkNameFallsBackToTheTargetFileName) {
  WideString folder;
  ASSERT_TRUE(wizard_win32::CreateShortcut(u"C:\\P\\Update.exe", u"", 0, u"", folder));
  const TLinkFields fields = ReadLink(folder + u"Update.lnk");
  ASSERT_TRUE(fields.loaded);
  // The file name loses its extension to become Update.lnk, while the description keeps the full
  // Update.exe.
  EXPECT_WTEXT(fields.description, u"Update.exe");
  // An empty target gives the fixed name.
  ASSERT_TRUE(wizard_win32::CreateShortcut(u"", u"Ignored", 0, u"", folder));
  EXPECT_TRUE(Exists(folder + u"我的电脑.lnk"));
}

TEST_F(ShellFolders, SubFolderIsMadeOnceAndReused) {
  WideString folder;
  const WideString sub = Base(L"Programs") + u"\\Reused";
  // Removes the folder only if it is empty. Either way the second call below meets an existing
  // folder and must still succeed.
  RemoveDirectoryW(W(sub));
  ASSERT_TRUE(wizard_win32::CreateShortcut(u"C:\\P\\A.exe", u"", 2, u"Reused", folder));
  ASSERT_TRUE(wizard_win32::CreateShortcut(u"C:\\P\\B.exe", u"", 2, u"Reused", folder));
  EXPECT_TRUE(Exists(sub + u"\\A.lnk"));
  EXPECT_TRUE(Exists(sub + u"\\B.lnk"));
}

TEST_F(ShellFolders, OnlyOneSubFolderLevelIsMade) {
  WideString folder;
  // Making Missing\Two in one step fails because Missing does not exist. Unlike a bad kind, this
  // failure leaves the output filled.
  EXPECT_FALSE(wizard_win32::CreateShortcut(u"C:\\P\\A.exe", u"", 2, u"Missing\\Two", folder));
  // The folder that was to hold the link is still reported.
  EXPECT_WTEXT(folder, Base(L"Programs") + u"\\Missing\\Two\\");
  EXPECT_FALSE(Exists(Base(L"Programs") + u"\\Missing"));
}

TEST(CreateFolderTree, MakesEveryMissingLevel) {
  const WideString root = Work() + u"\\tree";
  CreateDirectoryW(W(Work()), nullptr);
  // Mixes both separators: the slash between B and C must split levels like a backslash, and the
  // closing one must not add a level.
  EXPECT_TRUE(wizard_win32::CreateFolderTree(root + u"\\A\\B/C\\"));
  EXPECT_TRUE(wizard_win32::IsExistingFolder(root + u"\\A\\B\\C"));
  // Existing folders pass untouched.
  EXPECT_TRUE(wizard_win32::CreateFolderTree(root + u"\\A\\"));
  // With no such drive there is no root to build on, so the call has to report failure.
  EXPECT_FALSE(wizard_win32::CreateFolderTree(u"Q:\\No\\Drive\\"));
  EXPECT_FALSE(wizard_win32::CreateFolderTree(u""));
}

// Whether the folder's DACL has an entry for one of the ordinary users'
// groups: `writing` only one that lets them write.
bool OrdinaryUsersHaveAnEntry(const WideString& folder, bool writing) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(W(folder), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                            &descriptor) != ERROR_SUCCESS)
    return true;
  bool found = dacl == nullptr;
  for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace) || static_cast<ACE_HEADER*>(ace)->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    const PSID sid = &allowed->SidStart;
    const bool ordinary = IsWellKnownSid(sid, WinWorldSid) || IsWellKnownSid(sid, WinAuthenticatedUserSid) ||
                          (writing && IsWellKnownSid(sid, WinBuiltinUsersSid));
    const DWORD write = FILE_WRITE_DATA | FILE_APPEND_DATA | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
    if (ordinary && (!writing || (allowed->Mask & write) != 0)) found = true;
  }
  LocalFree(descriptor);
  return found;
}

bool IsElevatedProcess() {
  HANDLE token = nullptr;
  TOKEN_ELEVATION elevation = {};
  DWORD size = 0;
  const bool elevated = OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) &&
                        GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) &&
                        elevation.TokenIsElevated != 0;
  if (token != nullptr) CloseHandle(token);
  return elevated;
}

// The installation folder's missing levels are made and named, outermost
// first. Elevated, a folder made outside Program Files gets Program Files'
// access rather than its parent's: no entry for Everyone or Authenticated
// Users, and Users may not write. (Wine keeps no access lists; it shows the
// one it is given as the Unix mode, which the entries read back from.)
TEST(CreateInstallationFolder, MadeOutsideProgramFilesWithTheAccessOfProgramFiles) {
  const WideString root = Work() + u"\\made";
  for (const WideString& path : {root + u"\\A\\B", root + u"\\A", root}) RemoveDirectoryW(W(path));
  CreateDirectoryW(W(Work()), nullptr);
  std::vector<WideString> made;
  ASSERT_TRUE(wizard_win32::CreateInstallationFolder(root + u"\\A\\B\\", made));
  EXPECT_EQ(made, (std::vector<WideString>{root, root + u"\\A", root + u"\\A\\B"}));
  made.clear();
  EXPECT_TRUE(wizard_win32::CreateInstallationFolder(root + u"\\A\\", made));
  EXPECT_TRUE(made.empty());
  EXPECT_FALSE(wizard_win32::CreateInstallationFolder(u"Q:\\No\\Drive\\", made));
  EXPECT_TRUE(made.empty());
  if (!IsElevatedProcess()) GTEST_SKIP() << "not elevated: made folders inherit their parent's access";
  for (const WideString& path : {root, root + u"\\A", root + u"\\A\\B"}) {
    EXPECT_FALSE(OrdinaryUsersHaveAnEntry(path, true)) << Utf8(path);
    EXPECT_FALSE(OrdinaryUsersHaveAnEntry(path, false)) << Utf8(path);
  }
  for (const WideString& path : {root + u"\\A\\B", root + u"\\A", root}) RemoveDirectoryW(W(path));
}

TEST(SystemFolders, ProgramFilesFollowsTheWindowsDriveAndBitness) {
  const WideString windows = wizard_win32::GetWindowsFolder();
  ASSERT_GE(windows.size(), 4u);
  EXPECT_EQ(windows.back(), u'\\');
  BOOL wow64 = FALSE;
  IsWow64Process(GetCurrentProcess(), &wow64);
  EXPECT_EQ(wizard_win32::IsWow64(), wow64 != FALSE);
  EXPECT_WTEXT(wizard_win32::GetProgramFilesFolder(),
               windows.substr(0, 3) + (wow64 ? u"Program Files (x86)\\" : u"Program Files\\"));
}

TEST(SystemFolders, TheProgramFilesFoldersIncludeTheDefaultsOwn) {
  const std::vector<WideString> folders = wizard_win32::ProgramFilesFolders();
  ASSERT_FALSE(folders.empty());
  for (const WideString& folder : folders) EXPECT_EQ(folder.back(), u'\\') << Utf8(folder);
  bool hasDefault = false;
  for (const WideString& folder : folders)
    hasDefault = hasDefault || CompareStringOrdinal(W(folder), -1, W(wizard_win32::GetProgramFilesFolder()), -1, TRUE) ==
                                   CSTR_EQUAL;
  EXPECT_TRUE(hasDefault);
}

TEST(RunCommandLine, QuotedProgramRunsInItsOwnFolder) {
  wchar_t system[MAX_PATH] = {};
  GetSystemDirectoryW(system, MAX_PATH);
  const WideString output = Work() + u"\\cwd.txt";
  // Output left by an earlier run could otherwise satisfy the test.
  DeleteFileW(W(output));
  // Without an argument, cd prints the current folder, which shows where the program was started.
  // The output path is quoted because it may contain blanks.
  const WideString commandLine = u"\"" + FromW(system) + u"\\cmd.exe\" /c cd > \"" + output + u"\"";
  PROCESS_INFORMATION info = {};
  ASSERT_TRUE(wizard_win32::RunCommandLine(commandLine, &info));
  // The file is complete only once cmd.exe has ended, so the wait comes before the read. Both
  // handles in info belong to the caller and are closed here.
  EXPECT_EQ(WaitForSingleObject(info.hProcess, 30000), WAIT_OBJECT_0);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  char text[MAX_PATH] = {};
  const HANDLE file = CreateFileW(W(output), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD read = 0;
  ReadFile(file, text, MAX_PATH - 1, &read, nullptr);
  CloseHandle(file);
  std::string folder(text, read);
  while (!folder.empty() && (folder.back() == '\n' || folder.back() == '\r')) folder.pop_back();
  // Case is ignored because Windows may spell the system folder differently in each place.
  // CompareStringA reports equality as CSTR_EQUAL, not as zero.
  EXPECT_EQ(CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, folder.c_str(), -1, Utf8(FromW(system)).c_str(), -1),
            CSTR_EQUAL)
      << folder;
  EXPECT_FALSE(wizard_win32::RunCommandLine(u"\"C:\\No Such Folder\\missing.exe\""));
}

TEST(UserKey, PathsEndingInBackslashesAreCreated) {
  RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Tolvane\\TolvaneOCR\\e2e-new");
  for (const char16_t* path : {u"Software\\Tolvane\\TolvaneOCR\\e2e-new\\936\\专业版\\",
                               u"Software\\Tolvane\\TolvaneOCR\\e2e-new\\950\\\\"}) {
    wizard_win32::TUserKey key(path, wizard_win32::TUserKey::TAccess::kWrite);
    EXPECT_TRUE(key.Open()) << Utf8(path);
    EXPECT_TRUE(key.WriteString(u"InstallPath", u"C:\\X\\"));
  }
  HKEY raw;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Tolvane\\TolvaneOCR\\e2e-new\\936\\专业版", 0, KEY_READ,
                          &raw),
            ERROR_SUCCESS);
  RegCloseKey(raw);
  RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Tolvane\\TolvaneOCR\\e2e-new");
}

TEST(UserKey, OnlyStringsAreReadAndAKeyOpenedToReadTakesNoValue) {
  const WideString path = u"Software\\Tolvane\\TolvaneOCR\\e2e-helpers\\";
  {
    wizard_win32::TUserKey key(path, wizard_win32::TUserKey::TAccess::kWrite);
    ASSERT_TRUE(key.Open());
    EXPECT_FALSE(key.ReadString(u"InstallPath").has_value());
    EXPECT_TRUE(key.WriteString(u"InstallPath", u"D:\\简体\\OCR"));
    const DWORD number = 7;
    HKEY raw;
    RegOpenKeyExW(HKEY_CURRENT_USER, W(path), 0, KEY_SET_VALUE, &raw);
    RegSetValueExW(raw, L"Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
    RegCloseKey(raw);
  }
  wizard_win32::TUserKey key(path, wizard_win32::TUserKey::TAccess::kRead);
  EXPECT_WTEXT(key.ReadString(u"InstallPath").value_or(u"<missing>"), u"D:\\简体\\OCR");
  EXPECT_FALSE(key.ReadString(u"Number").has_value());
  // Opened to read, the key takes no value.
  EXPECT_FALSE(key.WriteString(u"InstallPath", u"E:\\"));
  EXPECT_WTEXT(key.ReadString(u"InstallPath").value_or(u"<missing>"), u"D:\\简体\\OCR");
  RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Tolvane\\TolvaneOCR\\e2e-helpers");
}

// Reading a key that is not there makes nothing.
TEST(UserKey, ReadingAMissingKeyCreatesNothing) {
  RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Tolvane\\TolvaneOCR\\e2e-absent");
  {
    const wizard_win32::TUserKey key(u"Software\\Tolvane\\TolvaneOCR\\e2e-absent\\936\\\\",
                                     wizard_win32::TUserKey::TAccess::kRead);
    EXPECT_FALSE(key.Open());
    EXPECT_FALSE(key.ReadString(u"InstallPath").has_value());
  }
  HKEY raw;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Tolvane\\TolvaneOCR\\e2e-absent", 0, KEY_READ, &raw),
            ERROR_FILE_NOT_FOUND);
}

}  // namespace

namespace {

// The owner and access rules of journals on descriptors as the system
// builds them: what an elevated run makes is trusted, what an ordinary user
// could have made or may change is not.
TEST(JournalTrust, DescriptorsOfTheSystemAreJudgedByOwnerAndAccessList) {
  const struct {
    const wchar_t* sddl;
    bool trusted;
  } cases[] = {
      {L"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)", true},
      {L"O:SYD:(A;;FA;;;BA)(A;;0x1200a9;;;BU)(D;;FA;;;WD)", true},
      {L"O:S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464D:(A;;FA;;;SY)", true},
      {L"O:BAD:(A;OICIIO;FA;;;CO)(A;;FA;;;BA)", true},
      {L"O:S-1-5-21-1-2-3-1001D:P(A;OICI;FA;;;BA)", false},      // owned by a user
      {L"O:BAD:(A;;FA;;;BA)(A;;FA;;;S-1-5-21-1-2-3-1001)", false},  // a user may change it
      {L"O:BAD:(A;;0x1301bf;;;AU)", false},                        // authenticated users: modify
      {L"O:BAD:(A;;GW;;;BU)", false},
      {L"O:BAD:(A;;0x4;;;BU)", false},                             // users may add folders
      {L"O:BA", false},                                            // no access list at all
  };
  for (const auto& c : cases) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(c.sddl, SDDL_REVISION_1, &descriptor, nullptr))
        << Utf8(FromW(c.sddl));
    platform::ObjectSecurity security;
    EXPECT_TRUE(platform::DescribeSecurity(descriptor, security));
    LocalFree(descriptor);
    std::string reason;
    EXPECT_EQ(platform::OnlyAdministratorsMayChange(security, reason), c.trusted) << Utf8(FromW(c.sddl)) << " " << reason;
  }
}

// The journal folder of an elevated run is one recovery trusts: under Wine,
// which keeps no access lists, it is not refused either.
TEST(JournalTrust, TheFolderOfAnElevatedRunIsNotRefused) {
  CreateDirectoryW(W(Work()), nullptr);
  const WideString folder = Work() + u"\\trusted journal";
  CreateDirectoryW(W(folder), nullptr);
  auto root = platform::GuardedFolder::Open(folder);
  ASSERT_TRUE(root);
  const WideString name = u".setup-journal-abcdefabcdef";
  ASSERT_TRUE(root->MakeAdministratorsFolder(name));
  auto made = root->Sub(name);
  ASSERT_TRUE(made);
  made->CreateNewFile(u"journal");
  for (const WideString& which : {WideString(), WideString(u"journal")}) {
    platform::ObjectSecurity security;
    const platform::SecurityRead read = made->ReadSecurity(which, security);
    ASSERT_NE(read, platform::SecurityRead::kUnreadable);
    std::string reason;
    if (read == platform::SecurityRead::kRead) {
      EXPECT_TRUE(platform::OnlyAdministratorsMayChange(security, reason)) << reason;
    }
  }
  // Reached by another spelling, the folder is the same folder.
  auto again = platform::GuardedFolder::Open(folder + u"\\" + name + u"\\..");
  ASSERT_TRUE(again);
  EXPECT_FALSE(root->Identity().empty());
  EXPECT_EQ(again->Identity(), root->Identity());
  made->RemoveFile(u"journal");
  made.reset();
  root->RemoveEmptyFolder(name);
}

// A kept file goes back with the journal's attributes set through the
// handle that moved it; a kept second name of the file at its own name (a
// run killed right after keeping it) just goes; a kept file with another
// name elsewhere is left alone, and that file keeps its attributes.
TEST(JournalTrust, AKeptFileGoesBackOnlyWhenItsOtherNameIsItsOwn) {
  CreateDirectoryW(W(Work()), nullptr);
  const WideString folder = Work() + u"\\restore";
  CreateDirectoryW(W(folder), nullptr);
  const WideString kept = folder + u"\\kept";
  CreateDirectoryW(W(kept), nullptr);
  const auto write = [](const WideString& path, const char* text) {
    SetFileAttributesW(W(path), FILE_ATTRIBUTE_NORMAL);
    const HANDLE h = CreateFileW(W(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD put = 0;
    WriteFile(h, text, static_cast<DWORD>(strlen(text)), &put, nullptr);
    CloseHandle(h);
  };
  auto root = platform::GuardedFolder::Open(folder);
  auto into = platform::GuardedFolder::Open(kept);
  ASSERT_TRUE(root && into);
  const DWORD readOnly = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE;

  // Moved back over the run's file, read-only again.
  write(folder + u"\\a.txt", "older");
  bool copied = false;
  ASSERT_TRUE(root->Keep(u"a.txt", *into, u"1", false, copied));
  root->RemoveFile(u"a.txt");
  write(folder + u"\\a.txt", "the run's");
  EXPECT_EQ(into->Restore(u"1", *root, u"a.txt", readOnly), platform::RestoreResult::kDone);
  EXPECT_EQ(GetFileAttributesW(W(kept + u"\\1")), INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(GetFileAttributesW(W(folder + u"\\a.txt")) & FILE_ATTRIBUTE_READONLY);

  // Kept as a second name, nothing replaced since: the kept name goes.
  ASSERT_TRUE(root->Keep(u"a.txt", *into, u"2", false, copied));
  if (!copied) {
    EXPECT_EQ(into->Restore(u"2", *root, u"a.txt", FILE_ATTRIBUTE_ARCHIVE), platform::RestoreResult::kDone);
    EXPECT_EQ(GetFileAttributesW(W(kept + u"\\2")), INVALID_FILE_ATTRIBUTES);
    EXPECT_FALSE(GetFileAttributesW(W(folder + u"\\a.txt")) & FILE_ATTRIBUTE_READONLY);
  }

  // A second name of a file elsewhere: left alone.
  const WideString outside = Work() + u"\\outside.txt";
  write(outside, "another program's");
  ASSERT_TRUE(CreateHardLinkW(W(kept + u"\\3"), W(outside), nullptr));
  EXPECT_EQ(into->Restore(u"3", *root, u"a.txt", readOnly | FILE_ATTRIBUTE_HIDDEN), platform::RestoreResult::kForeign);
  EXPECT_FALSE(GetFileAttributesW(W(outside)) & FILE_ATTRIBUTE_READONLY);
  EXPECT_NE(GetFileAttributesW(W(kept + u"\\3")), INVALID_FILE_ATTRIBUTES);
  into->RemoveFile(u"3");
  into.reset();
  root->RemoveFile(u"a.txt");
  root->RemoveEmptyFolder(u"kept");
  root.reset();
  DeleteFileW(W(outside));
  RemoveDirectoryW(W(folder));
}

// One run at a time: a second taker is refused while the first holds the
// mutex, and a holder that died without releasing it (a killed run) leaves
// it free for the next.
TEST(InstallationMutex, OneHolderAtATimeAndAnAbandonedOneIsFree) {
  struct TThread {
    static DWORD WINAPI TakeAndKeep(void* argument) {
      static_cast<wizard_win32::TInstallationMutex*>(argument)->Take();
      // Ends without releasing it, as a killed run would.
      return 0;
    }
    static DWORD WINAPI TryToTake(void* out) {
      wizard_win32::TInstallationMutex second;
      *static_cast<bool*>(out) = second.Take();
      return 0;
    }
  };
  auto* first = new wizard_win32::TInstallationMutex;
  ASSERT_TRUE(first->Take());
  {
    bool taken = true;
    const HANDLE other = CreateThread(nullptr, 0, TThread::TryToTake, &taken, 0, nullptr);
    WaitForSingleObject(other, 10000);
    CloseHandle(other);
    EXPECT_FALSE(taken) << "a second run took the mutex";
  }
  delete first;
  // Held by a thread that ends: abandoned.
  auto* abandoned = new wizard_win32::TInstallationMutex;
  const HANDLE holder = CreateThread(nullptr, 0, TThread::TakeAndKeep, abandoned, 0, nullptr);
  WaitForSingleObject(holder, 10000);
  CloseHandle(holder);
  wizard_win32::TInstallationMutex next;
  EXPECT_TRUE(next.Take()) << "an abandoned mutex blocks the next run";
  next.Release();
  delete abandoned;
}

}  // namespace
