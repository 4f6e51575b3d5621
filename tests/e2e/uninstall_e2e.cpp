// The demo product's uninstaller under Wine: the product installed by a
// real setup.exe walked through its pages, then removed by UnInstall.exe,
// with the record and the folder changed the ways a user, a change of
// season or an attacker changes them.
//
// Environment (from run-uninstall-e2e.sh through run-e2e.sh): ZX_E2E_SETUP,
// ZX_E2E_PAYLOADS, ZX_E2E_PRODUCT, ZX_E2E_WORK as for the wizard's driver;
// ZX_E2E_LINKS, a folder holding "Dict", a link made on the Unix side to
// its sibling "outside"; TZ names a zone with daylight saving.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_files.h"
#include "window_probe.h"
#include "wizard_win32/control_ids.h"

namespace {

using namespace e2e;

std::string RecordValue(const std::wstring& record, const char* section, const std::string& key) {
  char buffer[4096] = {};
  GetPrivateProfileStringA(section, key.c_str(), "", buffer, sizeof buffer, ToAcp(record).c_str());
  return buffer;
}

void SetRecordValue(const std::wstring& record, const char* section, const std::string& key, const std::string& value) {
  WritePrivateProfileStringA(section, key.c_str(), value.c_str(), ToAcp(record).c_str());
}

// The record's key naming `relative`; empty when none does.
std::string KeyOf(const std::wstring& record, const std::wstring& relative) {
  for (int n = 1; n < 64; ++n) {
    if (RecordValue(record, "OCR", std::to_string(n)) == ToAcp(relative)) return std::to_string(n);
  }
  return std::string();
}

long long Ticks(const FILETIME& t) {
  return static_cast<long long>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
}

// A file's record time value as the setup packs it, with the local time
// taken under `biasMinutes` (local = UTC - bias).
long long PackedUnder(const std::wstring& path, long bias) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return -1;
  const long long local = Ticks(data.ftLastWriteTime) - bias * 600000000LL;
  FILETIME shifted = {static_cast<DWORD>(local), static_cast<DWORD>(local >> 32)};
  SYSTEMTIME t;
  FileTimeToSystemTime(&shifted, &t);
  const unsigned date = (t.wYear - 1980) << 9 | t.wMonth << 5 | t.wDay;
  const unsigned time = t.wHour << 11 | t.wMinute << 5 | t.wSecond / 2;
  return static_cast<int>(date << 16 | time);
}

std::wstring RegistryString(HKEY root, const std::wstring& key, const wchar_t* name, REGSAM view = 0) {
  HKEY opened;
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_QUERY_VALUE | view, &opened) != ERROR_SUCCESS) return L"<no key>";
  wchar_t value[1024] = {};
  DWORD bytes = sizeof value - sizeof(wchar_t);
  DWORD type = 0;
  const LONG status = RegQueryValueExW(opened, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &bytes);
  RegCloseKey(opened);
  return status == ERROR_SUCCESS ? std::wstring(value) : L"<none>";
}

void SetRegistryString(HKEY root, const std::wstring& key, const wchar_t* name, const std::wstring& value,
                       REGSAM view = 0) {
  HKEY opened;
  ASSERT_EQ(RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE | view, nullptr, &opened, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(opened, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(opened);
}

std::wstring FirstSubKey(HKEY root, const std::wstring& key) {
  HKEY opened;
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) return L"<no key>";
  wchar_t name[256] = {};
  DWORD size = 256;
  RegEnumKeyExW(opened, 0, name, &size, nullptr, nullptr, nullptr, nullptr);
  RegCloseKey(opened);
  return name;
}

const wchar_t kUninstallList[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
const wchar_t kProductKey[] = L"Software\\Tolvane\\TolvaneOCR\\";

// Copies of the uninstaller in the temporary folder.
std::vector<std::wstring> CleanupCopies() {
  wchar_t temp[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH + 1, temp);
  std::vector<std::wstring> found;
  WIN32_FIND_DATAW data;
  const HANDLE find = FindFirstFileW((std::wstring(temp) + L"TolvaneOCR-uninstall-*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return found;
  do {
    found.push_back(data.cFileName);
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return found;
}

class Uninstaller : public ::testing::Test {
 protected:
  std::wstring Folder(const wchar_t* name) const { return Env(L"ZX_E2E_WORK") + L"\\" + name + L"\\"; }

  // The demo product installed into `folder` by setup.exe, walked through
  // its pages, the product not started.
  void Install(const std::wstring& folder) {
    DeleteTree(folder.substr(0, folder.size() - 1));
    const std::wstring dist = Env(L"ZX_E2E_WORK") + L"\\dist-uninstaller";
    DeleteTree(dist);
    ASSERT_TRUE(CreateDirectoryW(dist.c_str(), nullptr));
    ASSERT_TRUE(CopyFileW(Env(L"ZX_E2E_SETUP").c_str(), (dist + L"\\setup.exe").c_str(), FALSE));
    ASSERT_TRUE(CopyFileW((Env(L"ZX_E2E_PAYLOADS") + L"\\good\\936.dat").c_str(), (dist + L"\\936.dat").c_str(), FALSE));
    WriteBytes(dist + L"\\ocr.ini", "[System]\r\nEdition=1\r\n");
    ASSERT_TRUE(e2e::SignDistribution(dist)) << "the distribution was not signed";
    e2e::TProcess setup;
    ASSERT_TRUE(setup.Start(dist + L"\\setup.exe", dist));
    const HWND form = e2e::WaitTopWindow(setup.Id(), WIZARD_FORM_CLASS);
    ASSERT_NE(form, nullptr) << "no wizard window";
    auto visible = [&](int id) { return IsWindowVisible(GetDlgItem(form, id)) != FALSE; };
    ASSERT_TRUE(e2e::WaitUntil([&] { return visible(IDC_BUTTON_NEXT1); }));
    e2e::Click(GetDlgItem(form, IDC_BUTTON_NEXT1));
    ASSERT_TRUE(e2e::WaitUntil([&] { return visible(IDC_BUTTON_NEXT2); }));
    e2e::SetText(GetDlgItem(form, IDC_EDIT_DIR), folder);
    e2e::Click(GetDlgItem(form, IDC_BUTTON_NEXT2));
    ASSERT_TRUE(e2e::WaitUntil([&] { return visible(IDC_BUTTON_NEXT3); }));
    e2e::Click(GetDlgItem(form, IDC_BUTTON_NEXT3));
    ASSERT_TRUE(e2e::WaitUntil([&] { return visible(IDC_BUTTON_FINISH); }, 60000)) << "no finish page";
    e2e::Click(GetDlgItem(form, IDC_CHECK_BOX1));
    e2e::Click(GetDlgItem(form, IDC_BUTTON_FINISH));
    ASSERT_EQ(setup.WaitExit(), 0);
    ASSERT_TRUE(Exists(folder + L"Uninstall.log"));
  }

  // Runs the folder's UnInstall.exe with `options`; without /S, answers Yes
  // and returns the report's text in `report`. The exit code, or -1.
  long long Uninstall(const std::wstring& folder, const std::wstring& options, std::wstring* report = nullptr) {
    std::wstring commandLine = L"\"" + folder + L"UnInstall.exe\" " + options;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    if (!CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup,
                        &info))
      return -1;
    CloseHandle(info.hThread);
    if (report != nullptr) {
      HWND box = e2e::WaitTopWindow(info.dwProcessId, L"#32770");
      EXPECT_NE(box, nullptr) << "no question";
      if (box != nullptr) {
        e2e::Click(GetDlgItem(box, IDYES));
        e2e::WaitUntil([&] { return !IsWindow(box); });
        box = e2e::WaitTopWindow(info.dwProcessId, L"#32770", 60000);
        EXPECT_NE(box, nullptr) << "no report";
        if (box != nullptr) {
          const auto texts = e2e::StaticTexts(box);
          *report = texts.empty() ? std::wstring() : texts.back();
          e2e::Click(GetDlgItem(box, IDOK));
        }
      }
    } else {
      // Silent: no window at all.
      Sleep(300);
      EXPECT_TRUE(e2e::TopWindows(info.dwProcessId, L"#32770").empty()) << "/S showed a window";
    }
    DWORD code = STILL_ACTIVE;
    if (WaitForSingleObject(info.hProcess, 60000) == WAIT_OBJECT_0) GetExitCodeProcess(info.hProcess, &code);
    if (code == STILL_ACTIVE) TerminateProcess(info.hProcess, 1);
    CloseHandle(info.hProcess);
    return code == STILL_ACTIVE ? -1 : static_cast<long long>(code);
  }
};

#define EXPECT_WTEXT_HAS(text, part) \
  EXPECT_NE((text).find(part), std::wstring::npos) << WToUtf8(text) << "\n  lacks: " << WToUtf8(part)

// One installation changed the ways a user and the seasons change it, and
// a record pointing its shortcuts elsewhere. The first run removes what
// the record names and is still the setup's, keeps and names the rest, and
// keeps the record's lines of what remains; once the changed file and the
// record are restored, a silent second run removes the rest, the folder,
// "InstallPath" and the Apps & Features entries of this folder.
TEST_F(Uninstaller, RemovesWhatTheRecordNamesKeepsAndNamesTheRest) {
  TIME_ZONE_INFORMATION zone;
  GetTimeZoneInformation(&zone);
  ASSERT_NE(zone.DaylightBias, zone.StandardBias) << "the run needs a zone with daylight saving (TZ)";
  const std::wstring folder = Folder(L"uninstalled");
  const std::wstring elsewhere = Folder(L"elsewhere");
  DeleteTree(elsewhere.substr(0, elsewhere.size() - 1));
  ASSERT_NO_FATAL_FAILURE(Install(folder));
  const std::wstring record = folder + L"Uninstall.log";
  const std::wstring korean = L"Help\\\uC77D\uC5B4\uBCF4\uAE30.txt";

  // The name no code page can spell: installed, recorded with -1.
  ASSERT_TRUE(Exists(folder + korean));
  const std::string koreanKey = KeyOf(record, korean);
  ASSERT_FALSE(koreanKey.empty()) << ReadAll(record);
  EXPECT_EQ(RecordValue(record, "OCR", "D" + koreanKey), "-1");

  // A change of season: the time of Dict\words.dat as the setup would have
  // recorded it under the zone's other offset.
  const std::string wordsKey = KeyOf(record, L"Dict\\words.dat");
  ASSERT_FALSE(wordsKey.empty());
  const long long standard = PackedUnder(folder + L"Dict\\words.dat", zone.Bias + zone.StandardBias);
  const long long daylight = PackedUnder(folder + L"Dict\\words.dat", zone.Bias + zone.DaylightBias);
  ASSERT_NE(standard, daylight);
  const std::string recordedWords = RecordValue(record, "OCR", "D" + wordsKey);
  SetRecordValue(record, "OCR", "D" + wordsKey,
                 std::to_string(recordedWords == std::to_string(standard) ? daylight : standard));

  // The user's: empty folders below the installation folder, one of them
  // in a folder the setup made; a changed file.
  ASSERT_TRUE(CreateDirectoryW((folder + L"UserEmpty").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW((folder + L"Samples\\UserSub").c_str(), nullptr));
  const std::string ocrDoc = ReadAll(folder + L"OCR.doc");
  WIN32_FILE_ATTRIBUTE_DATA ocrDocTimes;
  ASSERT_TRUE(GetFileAttributesExW((folder + L"OCR.doc").c_str(), GetFileExInfoStandard, &ocrDocTimes));
  Sleep(2100);  // a time the record's two-second steps tell apart
  WriteBytes(folder + L"OCR.doc", "edited by the user");

  // Shortcut values pointing outside the Desktop and Programs folders, at
  // shortcuts into the installation folder.
  const std::string desktopLink = RecordValue(record, "OCR", "0");
  const std::string menu = RecordValue(record, "MenuDir", "1");
  ASSERT_TRUE(Exists(FromAcp(desktopLink)));
  ASSERT_TRUE(CreateDirectoryW(elsewhere.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW((elsewhere + L"Menu").c_str(), nullptr));
  ASSERT_TRUE(CopyFileW(FromAcp(desktopLink).c_str(), (elsewhere + L"decoy.lnk").c_str(), FALSE));
  ASSERT_TRUE(CopyFileW(FromAcp(desktopLink).c_str(), (elsewhere + L"Menu\\decoy.lnk").c_str(), FALSE));
  SetRecordValue(record, "OCR", "0", ToAcp(elsewhere + L"decoy.lnk"));
  SetRecordValue(record, "MenuDir", "1", ToAcp(elsewhere + L"Menu\\"));
  const std::string ocrDocKey = KeyOf(record, L"OCR.doc");
  const std::string selfKey = KeyOf(record, L"UnInstall.exe");
  // Removed from folders that stay: their lines let the last run walk up
  // from them again.
  const std::string helpKey = KeyOf(record, L"Help\\index.html");
  const std::string samplesKey = KeyOf(record, L"Samples\\empty.txt");
  ASSERT_FALSE(ocrDocKey.empty());
  ASSERT_FALSE(selfKey.empty());
  ASSERT_FALSE(helpKey.empty());
  ASSERT_FALSE(samplesKey.empty());
  std::vector<std::string> expectedRecord;
  std::string section;
  for (const std::string& line : Lines(ReadAll(record))) {
    if (!line.empty() && line[0] == '[') {
      section = line;
      expectedRecord.push_back(line);
      continue;
    }
    const std::string key = line.substr(0, line.find('='));
    // The shortcut values lie under none of this user's folders: reported
    // and dropped, so that they cannot keep every later run from finishing.
    const std::vector<std::string> kept =
        section == "[OCR]" ? std::vector<std::string>{ocrDocKey, "D" + ocrDocKey, selfKey, "D" + selfKey, helpKey,
                                                      "D" + helpKey, samplesKey, "D" + samplesKey}
                           : std::vector<std::string>{};
    if (std::find(kept.begin(), kept.end(), key) != kept.end()) expectedRecord.push_back(line);
  }
  while (!expectedRecord.empty() && expectedRecord.back()[0] == '[') expectedRecord.pop_back();

  std::wstring report;
  EXPECT_EQ(Uninstall(folder, L"/LANG=en", &report), 2);
  EXPECT_WTEXT_HAS(report, L"Changed after the installation, so kept:\r\n    OCR.doc");
  EXPECT_WTEXT_HAS(report, L"Under none of this user's folders, so not touched (its line is dropped from the record):\r\n    " +
                               elsewhere + L"decoy.lnk\r\n    " + elsewhere + L"Menu\\");
  EXPECT_WTEXT_HAS(report, L"not named by the record:\r\n    " + korean + L"\r\n    Samples\\UserSub\\\r\n    UserEmpty\\");
  EXPECT_WTEXT_HAS(report, L"Uninstall.log keeps the lines of what remains");
  EXPECT_EQ(Tree(folder), (std::vector<std::wstring>{L"Help\\", korean, L"OCR.doc", L"Samples\\",
                                                     L"Samples\\UserSub\\", L"UnInstall.exe", L"Uninstall.log",
                                                     L"UserEmpty\\"}));
  EXPECT_EQ(Lines(ReadAll(record)), expectedRecord);
  EXPECT_EQ(Tree(elsewhere), (std::vector<std::wstring>{L"Menu\\", L"Menu\\decoy.lnk", L"decoy.lnk"}));
  EXPECT_TRUE(Exists(FromAcp(desktopLink))) << "a shortcut the record no longer names went";
  const std::wstring userKey = std::wstring(kProductKey) + std::to_wstring(GetACP());
  const std::wstring editionKey = userKey + L"\\" + FirstSubKey(HKEY_CURRENT_USER, userKey);
  EXPECT_EQ(WToUtf8(RegistryString(HKEY_CURRENT_USER, editionKey, L"InstallPath")), WToUtf8(folder))
      << "the product is not removed yet: its folder stays proposed";

  // Restored: the file's bytes and time, the record's shortcut values.
  WriteBytes(folder + L"OCR.doc", ocrDoc);
  {
    const HANDLE file = CreateFileW((folder + L"OCR.doc").c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                                    0, nullptr);
    SetFileTime(file, nullptr, nullptr, &ocrDocTimes.ftLastWriteTime);
    CloseHandle(file);
  }
  SetRecordValue(record, "OCR", "0", desktopLink);
  SetRecordValue(record, "MenuDir", "1", menu);
  DeleteFileW((folder + korean).c_str());
  RemoveDirectoryW((folder + L"UserEmpty").c_str());
  RemoveDirectoryW((folder + L"Samples\\UserSub").c_str());
  // "InstallPath" typed another way on the code page's own key (no
  // edition label), and Apps & Features entries that start this
  // UnInstall.exe, whatever their names, beside an entry of another folder
  // and one of another product installed into the same folder.
  std::wstring slashed = folder.substr(0, folder.size() - 1);
  std::replace(slashed.begin(), slashed.end(), L'\\', L'/');
  SetRegistryString(HKEY_CURRENT_USER, userKey, L"InstallPath", slashed);
  SetRegistryString(HKEY_CURRENT_USER, std::wstring(kProductKey) + L"437\\Other", L"InstallPath", elsewhere);
  SetRegistryString(HKEY_CURRENT_USER, std::wstring(kUninstallList) + L"TolvaneOCR-user", L"InstallLocation", folder);
  SetRegistryString(HKEY_CURRENT_USER, std::wstring(kUninstallList) + L"TolvaneOCR-user", L"UninstallString",
                    L"\"" + folder + L"UnInstall.exe\"");
  SetRegistryString(HKEY_LOCAL_MACHINE, std::wstring(kUninstallList) + L"{5E1D7A42-TOLVANE}", L"InstallLocation",
                    slashed, KEY_WOW64_64KEY);
  SetRegistryString(HKEY_LOCAL_MACHINE, std::wstring(kUninstallList) + L"{5E1D7A42-TOLVANE}", L"UninstallString",
                    L"\"" + slashed + L"/uninstall.EXE\" /S", KEY_WOW64_64KEY);
  SetRegistryString(HKEY_LOCAL_MACHINE, std::wstring(kUninstallList) + L"TolvaneOCR-32", L"UninstallString",
                    folder + L"UnInstall.exe", KEY_WOW64_32KEY);
  SetRegistryString(HKEY_LOCAL_MACHINE, std::wstring(kUninstallList) + L"SomeoneElse", L"InstallLocation", elsewhere,
                    KEY_WOW64_64KEY);
  SetRegistryString(HKEY_LOCAL_MACHINE, std::wstring(kUninstallList) + L"SharedFolder", L"InstallLocation", folder,
                    KEY_WOW64_64KEY);
  SetRegistryString(HKEY_LOCAL_MACHINE, std::wstring(kUninstallList) + L"SharedFolder", L"UninstallString",
                    L"\"" + folder + L"Remove.exe\" \"" + folder + L"UnInstall.exe\"", KEY_WOW64_64KEY);

  const std::wstring log = Env(L"ZX_E2E_WORK") + L"\\uninstall-second.log";
  DeleteFileW(log.c_str());
  EXPECT_EQ(Uninstall(folder, L"-s /LOG=" + log), 0);
  // The copy in the temporary folder takes the program and the folder.
  EXPECT_TRUE(e2e::WaitUntil([&] { return !Exists(folder); }, 30000)) << ReadAll(log) << "left: " << Tree(folder).size() << " " << (Tree(folder).empty() ? "" : WToUtf8(Tree(folder)[0]));
  EXPECT_TRUE(e2e::WaitUntil([&] { return CleanupCopies().empty(); }, 30000)) << "the copy stayed";
  EXPECT_FALSE(Exists(FromAcp(desktopLink)));
  EXPECT_FALSE(Exists(FromAcp(menu)));
  EXPECT_EQ(Tree(elsewhere), (std::vector<std::wstring>{L"Menu\\", L"Menu\\decoy.lnk", L"decoy.lnk"}));
  // The keys that held only the folder go with it; the product's key stays
  // with another code page's.
  EXPECT_EQ(RegistryString(HKEY_CURRENT_USER, editionKey, L"InstallPath"), L"<no key>");
  EXPECT_EQ(RegistryString(HKEY_CURRENT_USER, userKey, L"InstallPath"), L"<no key>");
  EXPECT_EQ(RegistryString(HKEY_LOCAL_MACHINE, std::wstring(kProductKey) + L"Setup journals", L""), L"<no key>")
      << "the pointers' key stayed empty";
  EXPECT_EQ(WToUtf8(RegistryString(HKEY_CURRENT_USER, std::wstring(kProductKey) + L"437\\Other", L"InstallPath")),
            WToUtf8(elsewhere));
  EXPECT_EQ(RegistryString(HKEY_CURRENT_USER, std::wstring(kUninstallList) + L"TolvaneOCR-user", L"InstallLocation"),
            L"<no key>");
  EXPECT_EQ(RegistryString(HKEY_LOCAL_MACHINE, std::wstring(kUninstallList) + L"{5E1D7A42-TOLVANE}",
                           L"InstallLocation", KEY_WOW64_64KEY),
            L"<no key>");
  EXPECT_EQ(RegistryString(HKEY_LOCAL_MACHINE, std::wstring(kUninstallList) + L"TolvaneOCR-32", L"UninstallString",
                           KEY_WOW64_32KEY),
            L"<no key>");
  EXPECT_EQ(WToUtf8(RegistryString(HKEY_LOCAL_MACHINE, std::wstring(kUninstallList) + L"SharedFolder",
                                   L"InstallLocation", KEY_WOW64_64KEY)),
            WToUtf8(folder))
      << "another product's entry went with the folder they share";
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(kUninstallList) + L"SharedFolder").c_str(), KEY_WOW64_64KEY, 0);
  EXPECT_EQ(WToUtf8(RegistryString(HKEY_LOCAL_MACHINE, std::wstring(kUninstallList) + L"SomeoneElse",
                                   L"InstallLocation", KEY_WOW64_64KEY)),
            WToUtf8(elsewhere));
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(kUninstallList) + L"SomeoneElse").c_str(), KEY_WOW64_64KEY, 0);
  RegDeleteKeyW(HKEY_CURRENT_USER, (std::wstring(kProductKey) + L"437\\Other").c_str());
  DeleteTree(elsewhere.substr(0, elsewhere.size() - 1));
}

// A folder of the installation swapped for a link to another folder
// holding files of the same names: nothing there is touched, the record
// keeps their lines.
TEST_F(Uninstaller, ALinkOnTheWayLeadsNowhere) {
  const std::wstring links = Env(L"ZX_E2E_LINKS");
  if (links.empty()) GTEST_SKIP() << "no link to plant (ZX_E2E_LINKS)";
  const std::wstring outside = links + L"\\outside\\";
  const std::string words = ReadAll(outside + L"words.dat");
  const std::string licence = ReadAll(outside + L"licence.dat");
  ASSERT_FALSE(words.empty());
  const std::wstring folder = Folder(L"linked");
  ASSERT_NO_FATAL_FAILURE(Install(folder));
  // The starting script puts the link in place of the folder Dict.
  const std::wstring done = Env(L"ZX_E2E_WORK") + L"\\plant-link.done";
  WriteBytes(Env(L"ZX_E2E_WORK") + L"\\plant-link.request", "");
  ASSERT_TRUE(e2e::WaitUntil([&] { return Exists(done); }, 20000)) << "no link planted";
  ASSERT_TRUE(GetFileAttributesW((folder + L"Dict").c_str()) & FILE_ATTRIBUTE_REPARSE_POINT);
  const std::string wordsKey = KeyOf(folder + L"Uninstall.log", L"Dict\\words.dat");
  ASSERT_FALSE(wordsKey.empty());

  // A file held open elsewhere cannot be deleted: said so, never taken
  // for a changed one, and its lines stay.
  const std::string ocrDocKey = KeyOf(folder + L"Uninstall.log", L"OCR.doc");
  const HANDLE held = CreateFileW((folder + L"OCR.doc").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  std::wstring report;
  EXPECT_EQ(Uninstall(folder, L"/LANG=en", &report), 2);
  CloseHandle(held);
  EXPECT_WTEXT_HAS(report, L"Could not be deleted (in use or access denied), so kept:\r\n    OCR.doc");
  EXPECT_EQ(report.find(L"Changed after"), std::wstring::npos) << WToUtf8(report);
  EXPECT_WTEXT_HAS(report, L"so not touched:\r\n    Dict\\licence.dat\r\n    Dict\\words.dat");
  EXPECT_TRUE(Exists(folder + L"OCR.doc"));
  EXPECT_EQ(RecordValue(folder + L"Uninstall.log", "OCR", ocrDocKey), "OCR.doc");
  EXPECT_EQ(ReadAll(outside + L"words.dat"), words);
  EXPECT_EQ(ReadAll(outside + L"licence.dat"), licence);
  EXPECT_TRUE(Exists(folder + L"Dict")) << "the link itself is not the product's either";
  EXPECT_EQ(RecordValue(folder + L"Uninstall.log", "OCR", wordsKey), "Dict\\words.dat");
  EXPECT_FALSE(Exists(folder + L"Update.exe")) << "the rest of the product goes";
  DeleteTree(folder.substr(0, folder.size() - 1));
  EXPECT_EQ(ReadAll(outside + L"words.dat"), words);
}

// The boxes speak the language the setup installed in, whatever the
// system's code page says, unless /LANG= names another; No does nothing.
TEST_F(Uninstaller, SpeaksTheInstallationsLanguage) {
  const std::wstring folder = Folder(L"spoken");
  ASSERT_NO_FATAL_FAILURE(Install(folder));
  const std::wstring versions = kProductKey + std::wstring(L"Installed versions");
  EXPECT_TRUE(RegistryString(HKEY_LOCAL_MACHINE, versions, folder.c_str()) == L"1.0" ||
              RegistryString(HKEY_CURRENT_USER, versions, folder.c_str()) == L"1.0")
      << "the setup recorded no version";
  const wchar_t* const questions[] = {L"要从以下文件夹删除 Tolvane OCR 及其快捷方式吗？",
                                      L"要從以下文件夾刪除 Tolvane OCR 及其捷徑嗎？",
                                      L"Remove Tolvane OCR and its shortcuts from"};
  const wchar_t* const titles[] = {L"卸载 Tolvane OCR", L"卸載 Tolvane OCR", L"Uninstall Tolvane OCR"};
  const int installed = _wtoi(Env(L"ZX_E2E_LANG").c_str());
  ASSERT_GE(installed, 1);
  ASSERT_LE(installed, 3);
  struct Case {
    const wchar_t* options;
    int language;
  } cases[] = {{L"", installed}, {L"/LANG=en", 3}, {L"-lang=ZH-TW", 2}, {L"/LANG=zh-CN", 1}};
  for (const Case& c : cases) {
    e2e::TProcess uninstaller;
    ASSERT_TRUE(uninstaller.Start(folder + L"UnInstall.exe", folder, c.options));
    const HWND box = e2e::WaitTopWindow(uninstaller.Id(), L"#32770");
    ASSERT_NE(box, nullptr) << "no question";
    EXPECT_EQ(WToUtf8(e2e::Text(box)), WToUtf8(titles[c.language - 1]));
    const auto texts = e2e::StaticTexts(box);
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back().find(questions[c.language - 1]), 0u) << WToUtf8(texts.back());
    e2e::Click(GetDlgItem(box, IDNO));
    EXPECT_EQ(uninstaller.WaitExit(), 1);
  }
  EXPECT_EQ(Uninstall(folder, L"/S"), 0);
  EXPECT_FALSE(Exists(folder + L"Uninstall.log"));
  // The version and language recorded for the folder go with the product.
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    for (const wchar_t* key : {L"Installed versions", L"Installed languages"}) {
      const std::wstring value = RegistryString(root, kProductKey + std::wstring(key), folder.c_str());
      EXPECT_TRUE(value == L"<none>" || value == L"<no key>") << WToUtf8(key) << ": " << WToUtf8(value);
    }
  }
}

// The manifests, read back from the built programs: the uninstaller asks
// for administrator rights, the product runs as whoever starts it.
TEST_F(Uninstaller, BothProgramsCarryTheirManifests) {
  struct Case {
    const wchar_t* program;
    const char* level;
  } cases[] = {{L"UnInstall.exe", "level=\"requireAdministrator\""}, {L"Update.exe", "level=\"asInvoker\""}};
  for (const Case& c : cases) {
    const std::wstring path = Env(L"ZX_E2E_PRODUCT") + L"\\" + c.program;
    const HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module, nullptr) << WToUtf8(path);
    const HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_NE(resource, nullptr) << WToUtf8(path) << " has no manifest";
    const char* bytes = static_cast<const char*>(LockResource(LoadResource(module, resource)));
    const std::string manifest(bytes, SizeofResource(module, resource));
    EXPECT_NE(manifest.find(c.level), std::string::npos) << manifest;
    FreeLibrary(module);
  }
}

// Options: case and "-" do not matter, an unknown one does nothing.
TEST_F(Uninstaller, AnUnknownOptionDoesNothing) {
  const std::wstring folder = Folder(L"options");
  DeleteTree(folder.substr(0, folder.size() - 1));
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  ASSERT_TRUE(CopyFileW((Env(L"ZX_E2E_PRODUCT") + L"\\UnInstall.exe").c_str(), (folder + L"UnInstall.exe").c_str(),
                        FALSE));
  WriteBytes(folder + L"Uninstall.log", "[OCR]\r\n");
  EXPECT_EQ(Uninstall(folder, L"/S /quiet"), 1);
  EXPECT_TRUE(Exists(folder + L"Uninstall.log"));
  DeleteFileW((folder + L"Uninstall.log").c_str());
  EXPECT_EQ(Uninstall(folder, L"/s"), 1) << "no record: nothing to do";
  DeleteTree(folder.substr(0, folder.size() - 1));
}

// The uninstaller alone in a folder of its own, beside the files a test
// gives it, without a setup run.
std::wstring ProductFolder(const std::wstring& folder) {
  DeleteTree(folder.substr(0, folder.size() - 1));
  EXPECT_TRUE(CreateDirectoryW(folder.c_str(), nullptr)) << WToUtf8(folder);
  EXPECT_TRUE(CopyFileW((Env(L"ZX_E2E_PRODUCT") + L"\\UnInstall.exe").c_str(), (folder + L"UnInstall.exe").c_str(),
                        FALSE));
  return folder;
}

// A file's record time as the setup writes it: its last write in local time.
std::string RecordTimeOf(const std::wstring& path) { return std::to_string(PackedRecordTime(path)); }

// A file's last write set to a local time.
void SetLocalWriteTime(const std::wstring& path, WORD year, WORD month, WORD day, WORD hour) {
  SYSTEMTIME t = {};
  t.wYear = year;
  t.wMonth = month;
  t.wDay = day;
  t.wHour = hour;
  FILETIME local, utc;
  SystemTimeToFileTime(&t, &local);
  LocalFileTimeToFileTime(&local, &utc);
  const HANDLE file =
      CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  SetFileTime(file, nullptr, nullptr, &utc);
  CloseHandle(file);
}

// /CLEANUP from any command line: no handles it was really given, so
// nothing, silently, exit 1; never a path.
TEST_F(Uninstaller, TheCleanupTakesNoPathFromACommandLine) {
  const std::wstring folder = ProductFolder(Folder(L"cleanup-host"));
  const std::wstring empty = Folder(L"cleanup-empty");
  const std::wstring holder = ProductFolder(Folder(L"cleanup-holder"));
  DeleteTree(empty.substr(0, empty.size() - 1));
  ASSERT_TRUE(CreateDirectoryW(empty.c_str(), nullptr));
  const std::wstring bareEmpty = empty.substr(0, empty.size() - 1);
  const std::wstring bareHolder = holder.substr(0, holder.size() - 1);
  for (const std::wstring& options :
       {L"/CLEANUP=999996 \"" + bareEmpty + L"\"", L"/CLEANUP=999996 \"" + bareHolder + L"\"",
        std::wstring(L"/CLEANUP=4,8,12,16,20"), L"-cleanup=4,8,12,16,20 \"" + bareEmpty + L"\"",
        std::wstring(L"/CLEANUP=1,2,3,4,5")}) {
    EXPECT_EQ(Uninstall(folder, options), 1) << WToUtf8(options);
    EXPECT_EQ(Uninstall(holder, options), 1) << WToUtf8(options);
  }
  EXPECT_TRUE(Exists(empty));
  EXPECT_TRUE(Exists(holder + L"UnInstall.exe"));
  EXPECT_TRUE(Exists(folder + L"UnInstall.exe"));
  DeleteTree(bareEmpty);
  DeleteTree(bareHolder);
  DeleteTree(folder.substr(0, folder.size() - 1));
}

// A folder named outside the ANSI code page: the record is read by the
// folder's Unicode name, and the run completes. Its shortcut values lie
// under none of this user's folders: said in the log, dropped, untouched.
TEST_F(Uninstaller, ARecordInAFolderOutsideTheCodePageIsRead) {
  const std::wstring folder = ProductFolder(Folder(L"\uC571"));
  const std::wstring elsewhere = Folder(L"elsewhere-values");
  DeleteTree(elsewhere.substr(0, elsewhere.size() - 1));
  ASSERT_TRUE(CreateDirectoryW(elsewhere.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW((elsewhere + L"Menu").c_str(), nullptr));
  WriteBytes(elsewhere + L"decoy.lnk", "someone's");
  WriteBytes(elsewhere + L"Menu\\decoy.lnk", "someone's");
  ASSERT_TRUE(CreateDirectoryW((folder + L"Sub").c_str(), nullptr));
  WriteBytes(folder + L"data.bin", "ours");
  WriteBytes(folder + L"Sub\\more.txt", "ours too");
  WriteBytes(folder + L"Uninstall.log", "[OCR]\r\n1=data.bin\r\nD1=" + RecordTimeOf(folder + L"data.bin") +
                                            "\r\n2=Sub\\more.txt\r\nD2=" + RecordTimeOf(folder + L"Sub\\more.txt") +
                                            "\r\n0=" + ToAcp(elsewhere) + "decoy.lnk\r\nD0=0\r\n[MenuDir]\r\n1=" +
                                            ToAcp(elsewhere) + "Menu\\\r\n");
  const std::wstring log = Env(L"ZX_E2E_WORK") + L"\\uninstall-unicode.log";
  DeleteFileW(log.c_str());
  EXPECT_EQ(Uninstall(folder, L"/S /LOG=" + log), 0);
  EXPECT_TRUE(e2e::WaitUntil([&] { return !Exists(folder); }, 30000)) << ReadAll(log);
  const std::string said = ReadAll(log);
  EXPECT_NE(said.find("Under none of this user's folders, so not touched (its line is dropped from the record): " +
                      WToUtf8(elsewhere) + "decoy.lnk"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("from the record): " + WToUtf8(elsewhere) + "Menu\\"), std::string::npos) << said;
  EXPECT_EQ(Tree(elsewhere), (std::vector<std::wstring>{L"Menu\\", L"Menu\\decoy.lnk", L"decoy.lnk"}));
  DeleteTree(elsewhere.substr(0, elsewhere.size() - 1));
}

// A run that removes all the record names, beside files and an empty
// folder of the user's: the copy takes the program, the folder stays, and
// the log names each thing left and that the folder stays.
TEST_F(Uninstaller, ACompleteRunNamesWhatItLeavesInItsLog) {
  const std::wstring folder = ProductFolder(Folder(L"leaves-some"));
  WriteBytes(folder + L"data.bin", "ours");
  WriteBytes(folder + L"mine.txt", "the user's");
  ASSERT_TRUE(CreateDirectoryW((folder + L"UserEmpty").c_str(), nullptr));
  WriteBytes(folder + L"Uninstall.log", "[OCR]\r\n1=data.bin\r\nD1=" + RecordTimeOf(folder + L"data.bin") + "\r\n");
  const std::wstring log = Env(L"ZX_E2E_WORK") + L"\\uninstall-leaves.log";
  DeleteFileW(log.c_str());
  EXPECT_EQ(Uninstall(folder, L"/S /LOG=" + log), 0);
  EXPECT_TRUE(e2e::WaitUntil([&] { return !Exists(folder + L"UnInstall.exe"); }, 30000)) << ReadAll(log);
  EXPECT_EQ(Tree(folder), (std::vector<std::wstring>{L"UserEmpty\\", L"mine.txt"}));
  const std::string said = ReadAll(log);
  for (const std::string& line : {std::string("not named by the record: mine.txt"),
                                  std::string("not named by the record: UserEmpty\\"),
                                  "The folder stays with what is named above: " + WToUtf8(folder)})
    EXPECT_NE(said.find(line), std::string::npos) << said << "\n  lacks: " << line;
  DeleteTree(folder.substr(0, folder.size() - 1));
}

// Files the record names twice, in two spellings, with enough of them that
// several are removed at once: each goes, and no line of them stays.
TEST_F(Uninstaller, AFileNamedTwiceGoesUnderBothLines) {
  const std::wstring folder = ProductFolder(Folder(L"named-twice"));
  std::string record = "[OCR]\r\n";
  for (int i = 0; i < 150; ++i) {
    const std::wstring name = L"f" + std::to_wstring(i) + L".dat";
    WriteBytes(folder + name, "ours");
    const std::string time = RecordTimeOf(folder + name);
    std::string upper = WToUtf8(name);
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    record += std::to_string(2 * i + 1) + "=" + WToUtf8(name) + "\r\nD" + std::to_string(2 * i + 1) + "=" + time +
              "\r\n" + std::to_string(2 * i + 2) + "=" + upper + "\r\nD" + std::to_string(2 * i + 2) + "=" + time +
              "\r\n";
  }
  WriteBytes(folder + L"Uninstall.log", record);
  const std::wstring log = Env(L"ZX_E2E_WORK") + L"\\uninstall-twice.log";
  DeleteFileW(log.c_str());
  EXPECT_EQ(Uninstall(folder, L"/S /LOG=" + log), 0) << ReadAll(log);
  EXPECT_TRUE(e2e::WaitUntil([&] { return !Exists(folder); }, 30000)) << ReadAll(log);
}

// Times from 2044 on are negative as 32-bit numbers, and checked like any
// other: a file of that time goes, a file changed since stays. A file
// with a second name outside stays too, and so does the outside file.
TEST_F(Uninstaller, TimesAfter2044AreCheckedAndHardLinksStay) {
  const std::wstring folder = ProductFolder(Folder(L"future"));
  const std::wstring outside = Env(L"ZX_E2E_WORK") + L"\\outside-linked.dat";
  WriteBytes(outside, "not the product's");
  WriteBytes(folder + L"same.dat", "ours");
  WriteBytes(folder + L"changed.dat", "edited since");
  ASSERT_NO_FATAL_FAILURE(SetLocalWriteTime(folder + L"same.dat", 2050, 6, 1, 12));
  ASSERT_NO_FATAL_FAILURE(SetLocalWriteTime(folder + L"changed.dat", 2050, 6, 1, 12));
  const std::string in2050 = RecordTimeOf(folder + L"same.dat");
  ASSERT_LT(std::stoll(in2050), -1) << "2050 packs to a negative value";
  WriteBytes(folder + L"changed.dat", "edited since, now");
  ASSERT_TRUE(CreateHardLinkW((folder + L"linked.dat").c_str(), outside.c_str(), nullptr));
  WriteBytes(folder + L"Uninstall.log", "[OCR]\r\n1=same.dat\r\nD1=" + in2050 + "\r\n2=changed.dat\r\nD2=" + in2050 +
                                            "\r\n3=linked.dat\r\nD3=" + RecordTimeOf(outside) + "\r\n");
  std::wstring report;
  EXPECT_EQ(Uninstall(folder, L"/LANG=en", &report), 2);
  EXPECT_WTEXT_HAS(report, L"Changed after the installation, so kept:\r\n    changed.dat");
  EXPECT_WTEXT_HAS(report, L"so not touched:\r\n    linked.dat");
  EXPECT_EQ(Tree(folder), (std::vector<std::wstring>{L"UnInstall.exe", L"Uninstall.log", L"changed.dat",
                                                     L"linked.dat"}));
  EXPECT_EQ(ReadAll(outside), "not the product's");
  EXPECT_EQ(ReadAll(folder + L"Uninstall.log"),
            "[OCR]\r\n2=changed.dat\r\nD2=" + in2050 + "\r\n3=linked.dat\r\nD3=" + RecordTimeOf(outside) + "\r\n");
  DeleteTree(folder.substr(0, folder.size() - 1));
  DeleteFileW(outside.c_str());
}

// A record that is a second name of a file outside: refused whole,
// nothing touched, the outside file as it was, and said why; the same
// for a record without [OCR] lines.
TEST_F(Uninstaller, ARecordThatIsAHardLinkIsRefused) {
  const std::wstring folder = ProductFolder(Folder(L"linked-record"));
  const std::wstring outside = Env(L"ZX_E2E_WORK") + L"\\outside-record.ini";
  WriteBytes(folder + L"data.bin", "ours");
  const std::string bytes = "[OCR]\r\n1=data.bin\r\nD1=" + RecordTimeOf(folder + L"data.bin") +
                            "\r\n[Other]\r\nsetting=someone else's\r\n";
  WriteBytes(outside, bytes);
  ASSERT_TRUE(CreateHardLinkW((folder + L"Uninstall.log").c_str(), outside.c_str(), nullptr));
  const std::wstring log = Env(L"ZX_E2E_WORK") + L"\\uninstall-linked.log";
  DeleteFileW(log.c_str());
  EXPECT_EQ(Uninstall(folder, L"/S /LOG=" + log), 1);
  EXPECT_NE(ReadAll(log).find("more than one name"), std::string::npos) << ReadAll(log);
  EXPECT_EQ(ReadAll(outside), bytes);
  EXPECT_EQ(Tree(folder), (std::vector<std::wstring>{L"UnInstall.exe", L"Uninstall.log", L"data.bin"}));
  // A record of its own that names no file: nothing to go by either.
  ASSERT_TRUE(DeleteFileW((folder + L"Uninstall.log").c_str()));
  WriteBytes(folder + L"Uninstall.log", "[MenuDir]\r\n1=C:\\x\\\r\n");
  EXPECT_EQ(Uninstall(folder, L"/S /LOG=" + log), 1);
  EXPECT_NE(ReadAll(log).find("no [OCR] lines"), std::string::npos) << ReadAll(log);
  EXPECT_EQ(Tree(folder), (std::vector<std::wstring>{L"UnInstall.exe", L"Uninstall.log", L"data.bin"}));
  DeleteTree(folder.substr(0, folder.size() - 1));
  DeleteFileW(outside.c_str());
}

}  // namespace
