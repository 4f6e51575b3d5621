// Unattended runs (/S) end to end: where they install, their exit codes
// and logs, a distribution changed after signing, the Apps & Features
// entry, versions and languages, the saved folder outside Program Files, a
// planted log, runs killed at each stage and two runs at once, and the
// options box.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "wizard_suites.h"
#include "wizard_win32/control_ids.h"

namespace {

using namespace e2e;

// /S with /D= (blanks in it, no quotes) installs what the wizard installs:
// files, record, shortcuts, the saved folder; the product is not started;
// the log (/LOG=) has a line per step and never the password.
TEST_F(Unattended, InstallsIntoTheFolderOfD) {
  const std::wstring folder = Folder(L"silent with blanks");
  const std::wstring log = Env(L"ZX_E2E_WORK") + L"\\silent.log";
  DeleteTree(folder.substr(0, folder.size() - 1));
  DeleteFileW(log.c_str());
  RemoveShortcuts();
  for (HWND old : WindowsOfClass(L"TolvaneOCRDemo")) PostMessageW(old, WM_CLOSE, 0, 0);
  ASSERT_EQ(Run(L"-s \"/Log=" + log + L"\" /d=" + folder.substr(0, folder.size() - 1)), 0);
  ExpectProductInstalled(folder);
  EXPECT_EQ(Lines(ReadAll(folder + L"Uninstall.log")), ExpectedRecord(folder));
  EXPECT_WTEXT(ReadLink(DesktopLink()).target, folder + L"Update.exe");
  EXPECT_WTEXT(ReadLink(MenuFolder() + Expect().uninstallLink + L".lnk").target, folder + L"UnInstall.exe");
  EXPECT_WTEXT(SavedFolder(), folder);
  Sleep(1000);
  EXPECT_TRUE(WindowsOfClass(L"TolvaneOCRDemo").empty()) << "the product was started";

  const std::string text = ReadAll(log);
  const auto lines = Lines(text);
  ASSERT_GE(lines.size(), 5u);
  for (const auto& line : lines) {
    EXPECT_GE(line.size(), 20u);
    EXPECT_EQ(line[4], '-') << line;  // "YYYY-MM-DD hh:mm:ss "
    EXPECT_EQ(line[13], ':') << line;
  }
  for (const char* step : {"start: ", "options: /S /LOG", "folder: ", "written: ", "shortcut: ", "registry: ",
                           "installed into ", "end, exit code 0"})
    EXPECT_NE(text.find(step), std::string::npos) << step;
  EXPECT_NE(text.find(WToUtf8(folder) + "Update.exe"), std::string::npos);
  EXPECT_EQ(text.find(ZX_E2E_PASSWORD), std::string::npos) << "the password is in the log";
  // Appended: a second run adds to it.
  ASSERT_EQ(Run(L"/S /LOG=" + log + L" /D=" + folder), 0);
  EXPECT_EQ(ReadAll(log).compare(0, text.size(), text), 0);
  EXPECT_GT(ReadAll(log).size(), text.size());
  DeleteTree(folder.substr(0, folder.size() - 1));
  RemoveShortcuts();
}

TEST_F(Unattended, InstallsIntoTheProposedFolder) {
  const std::wstring folder = DefaultFolder();
  DeleteTree(folder.substr(0, folder.size() - 1));
  ASSERT_EQ(Run(L"/S"), 0);
  ExpectProductInstalled(folder);
  EXPECT_WTEXT(SavedFolder(), folder);
  DeleteTree(folder.substr(0, folder.size() - 1));
  RemoveShortcuts();
}

// The exit codes: 1 for a refusal, 2 for a failure; either leaves the
// folder as it was (a folder the run made is gone again).
TEST_F(Unattended, ExitCodesOfRefusalsAndFailures) {
  const std::wstring folder = Folder(L"silent failures");
  struct Case {
    const wchar_t* name;
    const wchar_t* arguments;  // the folder follows
    const wchar_t* payload;
    long long code;
  } cases[] = {
      {L"unknown option", L"/S /X /D=", L"good", 1},
      {L"wrong password", L"/S /D=", L"wrong-password", 2},
  };
  for (const Case& c : cases) {
    DeleteTree(folder.substr(0, folder.size() - 1));
    EXPECT_EQ(Run(c.arguments + folder, c.payload), c.code) << WToUtf8(c.name);
    EXPECT_FALSE(Exists(folder)) << WToUtf8(c.name);
    EXPECT_WTEXT(SavedFolder(), L"<none>");
    EXPECT_FALSE(Exists(DesktopLink()));
  }
  // A folder that cannot be made: refused.
  EXPECT_EQ(Run(L"/S /D=Q:\\no such drive\\x"), 1);
  EXPECT_EQ(Run(L"/S /D=relative\\x"), 1);
  // No payload beside the setup: failed, without a box.
  EXPECT_EQ(Run(L"/S /D=" + folder, nullptr), 2);
}

// A distribution changed after it was signed installs nothing: exit code
// 2, no folder, and the log says what does not match.
TEST_F(Unattended, RefusesADistributionChangedAfterItWasSigned) {
  const std::wstring folder = Folder(L"silent changed");
  const std::wstring log = Env(L"ZX_E2E_WORK") + L"\\changed.log";
  const std::wstring other = Env(L"ZX_E2E_PAYLOADS") + L"\\other\\936.dat";
  struct Case {
    const char* name;
    std::function<void(const std::wstring&)> alter;
    const char* logged;
  } cases[] = {
      {"another payload under the same password",
       [&](const std::wstring& d) { CopyFileW(other.c_str(), (d + L"\\936.dat").c_str(), FALSE); },
       "936.dat is not the payload that was signed"},
      {"a comment added to the payload", [](const std::wstring& d) { AppendZipComment(d + L"\\936.dat", "changed"); },
       "936.dat is not the payload that was signed"},
      {"ocr.ini changed", [](const std::wstring& d) { WriteBytes(d + L"\\ocr.ini", "[System]\r\nEdition=2\r\n"); },
       "ocr.ini is not the one that was signed"},
      {"ocr.ini removed", [](const std::wstring& d) { DeleteFileW((d + L"\\ocr.ini").c_str()); },
       "ocr.ini was removed"},
      {"ocr.ini added",
       [this](const std::wstring& d) {
         DeleteFileW((d + L"\\ocr.ini").c_str());
         SignDistribution();
         WriteBytes(d + L"\\ocr.ini", ocrIni_);
       },
       "ocr.ini was added"},
      {"the signature removed", [](const std::wstring& d) { DeleteFileW((d + L"\\distribution.sig").c_str()); },
       "there is no signature file"},
  };
  // The settings of a refused distribution are not read: not even the
  // user key of its edition is made.
  auto editionKeys = [] {
    std::vector<std::wstring> names;
    HKEY key = nullptr;
    const std::wstring path = L"Software\\Tolvane\\TolvaneOCR\\" + std::to_wstring(GetACP());
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return names;
    wchar_t name[256];
    for (DWORD i = 0, n = 256; RegEnumKeyExW(key, i, name, &n, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
         ++i, n = 256)
      names.push_back(name);
    RegCloseKey(key);
    return names;
  };
  const std::vector<std::wstring> keys = editionKeys();
  for (const Case& c : cases) {
    DeleteTree(folder.substr(0, folder.size() - 1));
    DeleteFileW(log.c_str());
    alter_ = c.alter;
    EXPECT_EQ(Run(L"/S /LOG=" + log + L" /D=" + folder), 2) << c.name;
    EXPECT_FALSE(Exists(folder)) << c.name;
    const std::string text = ReadAll(log);
    EXPECT_NE(text.find(std::string("refused: ") + c.logged), std::string::npos) << c.name << "\n" << text;
    EXPECT_EQ(text.find("journal"), std::string::npos) << c.name << "\n" << text;
    EXPECT_WTEXT(SavedFolder(), L"<none>");
    EXPECT_FALSE(Exists(DesktopLink())) << c.name;
    EXPECT_EQ(editionKeys(), keys) << c.name;
  }
  alter_ = nullptr;
}

// ocr.ini's Register=1 lists the product in Apps & Features, with the
// values the product's uninstaller looks for.
TEST_F(Unattended, ListsTheProductInAppsAndFeaturesWhenAsked) {
  const std::wstring folder = Folder(L"listed");
  DeleteTree(folder.substr(0, folder.size() - 1));
  ocrIni_ = "[System]\r\nEdition=1\r\nRegister=1\r\nVersion=2.5\r\n";
  const std::wstring key =
      L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + std::wstring(Expect().defaultFolderName);
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, key.c_str());
  RegDeleteKeyW(HKEY_CURRENT_USER, key.c_str());
  ASSERT_EQ(Run(L"/S /D=" + folder), 0);
  HKEY root = HKEY_LOCAL_MACHINE;
  HKEY opened = nullptr;
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) {
    root = HKEY_CURRENT_USER;
    ASSERT_EQ(RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &opened), ERROR_SUCCESS) << "no entry";
  }
  auto text = [&](const wchar_t* name) {
    wchar_t value[1024] = {};
    DWORD bytes = sizeof value - sizeof(wchar_t);
    if (RegGetValueW(opened, nullptr, name, RRF_RT_REG_SZ, nullptr, value, &bytes) != ERROR_SUCCESS) return std::wstring(L"<none>");
    return std::wstring(value);
  };
  auto number = [&](const wchar_t* name) {
    DWORD value = 0, bytes = sizeof value;
    if (RegGetValueW(opened, nullptr, name, RRF_RT_REG_DWORD, nullptr, &value, &bytes) != ERROR_SUCCESS) return -1LL;
    return static_cast<long long>(value);
  };
  const std::wstring bare = folder.substr(0, folder.size() - 1);
  EXPECT_WTEXT(text(L"DisplayName"), Expect().defaultFolderName);
  EXPECT_NE(text(L"Publisher").find(L"Tolvane"), std::wstring::npos);
  EXPECT_WTEXT(text(L"DisplayVersion"), L"2.5");
  EXPECT_WTEXT(text(L"InstallLocation"), bare);
  EXPECT_WTEXT(text(L"UninstallString"), L"\"" + folder + L"UnInstall.exe\"");
  EXPECT_WTEXT(text(L"QuietUninstallString"), L"\"" + folder + L"UnInstall.exe\" /S");
  EXPECT_WTEXT(text(L"DisplayIcon"), folder + L"Update.exe,0");
  EXPECT_GT(number(L"EstimatedSize"), 0);
  EXPECT_EQ(number(L"NoModify"), 1);
  EXPECT_EQ(number(L"NoRepair"), 1);
  RegCloseKey(opened);
  RegDeleteKeyW(root, key.c_str());
  DeleteTree(bare);
  RemoveShortcuts();
}

// A file held open: tried again for a few seconds, then exit code 2 with
// the older file and the folder as they were.
TEST_F(Unattended, AFileThatStaysLockedFailsTheRun) {
  const std::wstring folder = Folder(L"silent locked");
  DeleteTree(folder.substr(0, folder.size() - 1));
  CreateDirectoryW(folder.c_str(), nullptr);
  WriteBytes(folder + L"OCR.doc", "older");
  const auto before = FolderState(folder);
  const HANDLE held = CreateFileW((folder + L"OCR.doc").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const DWORD started = GetTickCount();
  EXPECT_EQ(Run(L"/S /D=" + folder, L"good", 60000), 2);
  EXPECT_GE(GetTickCount() - started, 2000u) << "not tried again";
  CloseHandle(held);
  EXPECT_EQ(FolderState(folder), before);
  EXPECT_WTEXT(SavedFolder(), L"<none>");
  DeleteTree(folder.substr(0, folder.size() - 1));
}

// An unattended reinstallation killed while its large file is written (as
// a deployment tool's time-out would): the next start of the setup, in the
// wizard cancelled on its first page and in an unattended run, finds the
// folder, the record, the shortcuts and the saved folder as before the
// killed run, with no journal, kept or temporary name left. Then a
// reinstallation while an installed file is held open with read and write
// sharing: no kept name stays after success.
TEST_F(Unattended, AKilledRunIsPutBackAtTheNextStart) {
  const std::wstring folder = Folder(L"killed run");
  DeleteTree(folder.substr(0, folder.size() - 1));
  ASSERT_EQ(Run(L"/S /D=" + folder.substr(0, folder.size() - 1)), 0);
  WriteBytes(folder + L"OCR.doc", "edited by the user");
  WriteBytes(folder + L"mine.txt", "the user's");
  const auto before = FolderState(folder);
  const std::string desktopBefore = ReadAll(DesktopLink());
  const std::wstring savedBefore = SavedFolder();

  for (const bool wizardNext : {true, false}) {
    ASSERT_NO_FATAL_FAILURE(KillWhileWriting(folder));
    if (wizardNext) {
      ASSERT_NO_FATAL_FAILURE(StartForm(true, false, L"good"));
      Click(Control(IDC_BUTTON_CANCEL1));
      EXPECT_EQ(setup_.WaitExit(), 0);
      EXPECT_EQ(FolderState(folder), before);
      EXPECT_TRUE(JournalFolders(folder).empty());
      EXPECT_TRUE(TemporaryFiles(folder).empty());
      EXPECT_EQ(ReadAll(DesktopLink()), desktopBefore);
      EXPECT_WTEXT(SavedFolder(), savedBefore);
    } else {
      // The unattended run goes on to install as an uninterrupted one.
      EXPECT_EQ(Run(L"/S /D=" + folder), 0);
      EXPECT_EQ(ReadAll(folder + L"mine.txt"), "the user's");
      EXPECT_NE(ReadAll(folder + L"OCR.doc"), "edited by the user");
      EXPECT_TRUE(JournalFolders(folder).empty());
      EXPECT_TRUE(TemporaryFiles(folder).empty());
    }
  }

  const HANDLE held = CreateFileW((folder + L"OCR.doc").c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Run(L"/S /D=" + folder), 0);
  CloseHandle(held);
  EXPECT_TRUE(JournalFolders(folder).empty());
  std::vector<std::wstring> files;
  ListFiles(folder.substr(0, folder.size() - 1), L"", files);
  for (const auto& file : files) EXPECT_EQ(file.find(L".setup-"), std::wstring::npos) << WToUtf8(file);
  DeleteTree(folder.substr(0, folder.size() - 1));
}

// A string value of `key`, the machine's or else the user's; "<none>"
// when neither has it.
std::wstring MachineOrUserValue(const std::wstring& key, const wchar_t* name) {
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    wchar_t value[1024] = {};
    DWORD bytes = sizeof value - sizeof(wchar_t);
    if (RegGetValueW(root, key.c_str(), name, RRF_RT_REG_SZ, nullptr, value, &bytes) == ERROR_SUCCESS) return value;
  }
  return L"<none>";
}

// The version or language ("versions", "languages") an installation
// recorded for `folder`.
std::wstring Recorded(const wchar_t* what, const std::wstring& folder) {
  return MachineOrUserValue(std::wstring(L"Software\\Tolvane\\TolvaneOCR\\Installed ") + what, folder.c_str());
}

// The Apps & Features entry of the demo product: the value named.
std::wstring AppsEntryValue(const wchar_t* name) {
  return MachineOrUserValue(
      L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + std::wstring(Expect().defaultFolderName), name);
}

// An older version over a newer installation installs nothing and ends
// with 5, unless /ALLOWDOWNGRADE; the same or a newer version installs.
// Versions compare as dotted numbers, a missing one as 1.0.
TEST_F(Unattended, AnOlderVersionOverANewerOneEndsWithFive) {
  const std::wstring folder = Folder(L"versions");
  const std::wstring log = Env(L"ZX_E2E_WORK") + L"\\versions.log";
  DeleteTree(folder.substr(0, folder.size() - 1));
  DeleteFileW(log.c_str());
  ocrIni_ = "[System]\r\nEdition=1\r\nVersion=1.10\r\n";
  ASSERT_EQ(Run(L"/S /D=" + folder), 0);
  EXPECT_WTEXT(Recorded(L"versions", folder), L"1.10");
  WriteBytes(folder + L"OCR.doc", "edited by the user");
  const auto before = FolderState(folder);
  struct Case {
    const char* ini;
    const wchar_t* options;
    long long code;
  } cases[] = {
      {"Version=1.9", L"", 5},
      {"", L"", 5},  // no Version: 1.0
      {"Version=1.9.99", L" /LOG=", 5},
  };
  for (const Case& c : cases) {
    ocrIni_ = std::string("[System]\r\nEdition=1\r\n") + c.ini + "\r\n";
    EXPECT_EQ(Run(L"/S" + std::wstring(c.options) + (c.options[0] != 0 ? log : L"") + L" /D=" + folder), c.code)
        << c.ini;
    EXPECT_EQ(FolderState(folder), before) << c.ini;
  }
  EXPECT_NE(ReadAll(log).find("end, exit code 5"), std::string::npos);
  EXPECT_WTEXT(Recorded(L"versions", folder), L"1.10");
  // The same version, a newer one, and an older one when allowed install.
  for (const char* ini : {"Version=1.10.0", "Version=1.10.1"}) {
    ocrIni_ = std::string("[System]\r\nEdition=1\r\n") + ini + "\r\n";
    EXPECT_EQ(Run(L"/S /D=" + folder), 0) << ini;
  }
  EXPECT_WTEXT(Recorded(L"versions", folder), L"1.10.1");
  ocrIni_ = "[System]\r\nEdition=1\r\nVersion=1.2\r\n";
  EXPECT_EQ(Run(L"/S /allowdowngrade /D=" + folder), 0);
  EXPECT_WTEXT(Recorded(L"versions", folder), L"1.2");
  EXPECT_NE(ReadAll(folder + L"OCR.doc"), "edited by the user");
  // A folder emptied by hand holds no installation, whatever was recorded.
  DeleteTree(folder.substr(0, folder.size() - 1));
  ocrIni_ = "[System]\r\nEdition=1\r\nVersion=1.0\r\n";
  EXPECT_EQ(Run(L"/S /D=" + folder), 0);
  // /LANG= overrides the code page's language: the shortcuts' names and the
  // language recorded for the uninstaller follow it.
  RemoveShortcuts();
  EXPECT_EQ(Run(L"/S /LANG=en /D=" + folder), 0);
  EXPECT_WTEXT(Recorded(L"languages", folder), L"en");
  EXPECT_TRUE(Exists(ShellFolder(L"Desktop") + L"\\Tolvane OCR.lnk"));
  EXPECT_EQ(Run(L"/S /LANG=zh-TW /D=" + folder), 0);
  EXPECT_WTEXT(Recorded(L"languages", folder), L"zh-TW");
  EXPECT_TRUE(Exists(ShellFolder(L"Desktop") + L"\\TolvaneOCR.lnk"));
  EXPECT_EQ(Run(L"/S /LANG=fr /D=" + folder), 1) << "an unknown language is an unknown option";
  // What the other languages made goes: their shortcuts and their keys
  // (another edition label), which the uninstaller's tests must not find.
  for (const TExpected& other : kExpected) {
    const std::wstring menu = ShellFolder(L"Programs") + L"\\" + other.defaultFolderName + L"\\";
    for (const wchar_t* link : {other.linkName, other.readmeLink, other.uninstallLink})
      DeleteFileSurely(menu + link + L".lnk");
    RemoveDirectoryW(menu.c_str());
    DeleteFileSurely(ShellFolder(L"Desktop") + L"\\" + other.linkName + L".lnk");
    if (lstrcmpW(other.editionLabel, Expect().editionLabel) != 0)
      RegDeleteTreeW(HKEY_CURRENT_USER, (L"Software\\Tolvane\\TolvaneOCR\\" + std::to_wstring(GetACP()) + L"\\" +
                                         other.editionLabel).c_str());
  }
  DeleteSavedFolder();
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    for (const wchar_t* key : {L"Software\\Tolvane\\TolvaneOCR\\Installed versions",
                               L"Software\\Tolvane\\TolvaneOCR\\Installed languages"})
      RegDeleteKeyValueW(root, key, folder.c_str());
  }
  DeleteTree(folder.substr(0, folder.size() - 1));
}

void DeleteAppsEntry() {
  const std::wstring key =
      L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + std::wstring(Expect().defaultFolderName);
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, key.c_str());
  RegDeleteKeyW(HKEY_CURRENT_USER, key.c_str());
}

void SaveFolder(const std::wstring& folder) {
  HKEY key;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, UserKeyPath().c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(key, L"InstallPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                 static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
}

// The saved folder is the user's to change: an unattended run takes it only
// below Program Files. Saved as a folder every user may write, it gets
// neither the installation nor an Apps & Features entry; the proposed folder
// does, and the log says which was taken.
TEST_F(Unattended, ASavedFolderOutsideProgramFilesIsNotTaken) {
  const std::wstring publicFolder = L"C:\\users\\Public\\Documents\\Tolvane\\";
  const std::wstring log = Env(L"ZX_E2E_WORK") + L"\\saved-folder.log";
  const std::wstring proposed = DefaultFolder();
  DeleteTree(publicFolder.substr(0, publicFolder.size() - 1));
  DeleteTree(proposed.substr(0, proposed.size() - 1));
  DeleteFileW(log.c_str());
  DeleteAppsEntry();
  SaveFolder(publicFolder);
  ocrIni_ = "[System]\r\nEdition=1\r\nRegister=1\r\n";
  ASSERT_EQ(Run(L"/S /LOG=" + log), 0);
  EXPECT_FALSE(Exists(publicFolder)) << "installed into the saved folder";
  ExpectProductInstalled(proposed);
  EXPECT_WTEXT(AppsEntryValue(L"UninstallString"), L"\"" + proposed + L"UnInstall.exe\"");
  EXPECT_WTEXT(SavedFolder(), proposed);
  const std::string text = ReadAll(log);
  EXPECT_NE(text.find("the saved InstallPath is not below Program Files, not taken: " + WToUtf8(publicFolder)),
            std::string::npos)
      << text;
  // Saved below Program Files, it is taken.
  const std::wstring below = proposed.substr(0, proposed.size() - 1) + L" saved\\";
  SaveFolder(below);
  ASSERT_EQ(Run(L"/S /LOG=" + log), 0);
  ExpectProductInstalled(below);
  EXPECT_NE(ReadAll(log).find("the saved InstallPath, below Program Files: " + WToUtf8(below)), std::string::npos);
  DeleteTree(below.substr(0, below.size() - 1));
  DeleteTree(proposed.substr(0, proposed.size() - 1));
  DeleteAppsEntry();
  RemoveShortcuts();
}

// Wine makes no links from a Windows program: run-e2e.sh plants one on
// "@@LINK NAME -> TARGET" (paths below C:\) and takes it away on
// "@@LINK NAME".
void PlantLink(const std::wstring& name, const std::wstring& target = L"") {
  const std::wstring done = Env(L"ZX_E2E_WORK") + L"\\link.done";
  DeleteFileW(done.c_str());
  std::string line = "@@LINK " + WToUtf8(name.substr(3));
  if (!target.empty()) line += " -> " + WToUtf8(target.substr(3));
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  ASSERT_TRUE(e2e::WaitUntil([&] { return Exists(done); }, 20000)) << "no answer to " << line;
}

// The default log (/LOG) keeps its place and name in the temporary folder,
// for a run that is refused too; a name planted there beforehand as a
// second name of another file, or as a link to one, leaves that file as it
// was: the run goes on without a log.
TEST_F(Unattended, TheDefaultLogPlantedAsALinkLeavesTheLinkedFileAlone) {
  wchar_t temporary[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH + 1, temporary);
  const std::wstring defaultLog = std::wstring(temporary) + Expect().shortName + L" setup.log";
  ASSERT_EQ(defaultLog.compare(0, 3, L"C:\\"), 0) << WToUtf8(defaultLog);
  const std::wstring victim = Env(L"ZX_E2E_WORK") + L"\\not-a-log.txt";
  const std::wstring folder = Folder(L"planted log");
  DeleteFileW(defaultLog.c_str());
  ASSERT_NO_FATAL_FAILURE(PlantLink(defaultLog));
  DeleteTree(folder.substr(0, folder.size() - 1));

  // Refused (exit 1): logged under the default name.
  EXPECT_EQ(Run(L"/S /LOG /X"), 1);
  const std::string refused = ReadAll(defaultLog);
  EXPECT_NE(refused.find("unknown option: /X"), std::string::npos) << refused;
  EXPECT_NE(refused.find("end, exit code 1"), std::string::npos) << refused;
  DeleteFileW(defaultLog.c_str());

  for (const bool hardLink : {true, false}) {
    WriteBytes(victim, "the administrator's file\r\n");
    if (hardLink) {
      ASSERT_TRUE(CreateHardLinkW(defaultLog.c_str(), victim.c_str(), nullptr));
    } else {
      ASSERT_NO_FATAL_FAILURE(PlantLink(defaultLog, victim));
    }
    EXPECT_EQ(Run(L"/S /LOG /D=" + folder), 0) << (hardLink ? "hard link" : "link");
    EXPECT_EQ(ReadAll(victim), "the administrator's file\r\n") << (hardLink ? "hard link" : "link");
    ExpectProductInstalled(folder);
    if (hardLink) {
      DeleteFileW(defaultLog.c_str());
    } else {
      ASSERT_NO_FATAL_FAILURE(PlantLink(defaultLog));
    }
    DeleteTree(folder.substr(0, folder.size() - 1));
  }
  DeleteFileW(victim.c_str());
  RemoveShortcuts();
}

// The wizard with a log it refuses runs without one, and its last box says
// so, naming the file.
TEST_F(Unattended, TheWizardsLastBoxNamesARefusedLog) {
  const std::wstring victim = Env(L"ZX_E2E_WORK") + L"\\wizard-victim.txt";
  const std::wstring linked = Env(L"ZX_E2E_WORK") + L"\\wizard-linked.log";
  DeleteFileW(linked.c_str());
  WriteBytes(victim, "kept\r\n");
  ASSERT_TRUE(CreateHardLinkW(linked.c_str(), victim.c_str(), nullptr));
  ASSERT_NO_FATAL_FAILURE(Start(true, false, L"good", L"/LOG=" + linked));
  form_ = e2e::WaitTopWindow(setup_.Id(), WIZARD_FORM_CLASS);
  ASSERT_NE(form_, nullptr);
  ASSERT_TRUE(e2e::WaitUntil([&] { return IsWindowVisible(Control(IDC_BUTTON_CANCEL1)) != FALSE; }));
  Click(Control(IDC_BUTTON_CANCEL1));
  const HWND box = WaitDialog();
  ASSERT_NE(box, nullptr) << "no last box";
  const auto texts = e2e::StaticTexts(box);
  ASSERT_FALSE(texts.empty());
  EXPECT_NE(texts.back().find(linked), std::wstring::npos) << WToUtf8(texts.back());
  Click(GetDlgItem(box, IDOK));
  EXPECT_EQ(setup_.WaitExit(), 0);
  EXPECT_EQ(ReadAll(victim), "kept\r\n");
  DeleteFileW(linked.c_str());
  DeleteFileW(victim.c_str());
}

// A run that installs nothing (its folder cannot be made) leaves the user's
// registry as it was: the product's key is only read, never made to be read.
TEST_F(Unattended, ARunThatMakesNothingWritesNothingUnderHkcu) {
  RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Tolvane");
  auto productKeyExists = [] {
    HKEY key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Tolvane", 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
  };
  EXPECT_EQ(Run(L"/S /D=Q:\\no such drive\\x"), 1);
  EXPECT_FALSE(productKeyExists()) << "the unattended run made the product's key";
  EXPECT_EQ(Run(L"/S /LOG=" + Env(L"ZX_E2E_WORK") + L"\\nothing.log /D=Q:\\no such drive\\x"), 1);
  EXPECT_FALSE(productKeyExists()) << "the unattended run with a log made the product's key";
  // Nor does the wizard cancelled on its first page.
  ASSERT_NO_FATAL_FAILURE(StartForm(true, false, L"good"));
  Click(Control(IDC_BUTTON_CANCEL1));
  EXPECT_EQ(setup_.WaitExit(), 0);
  EXPECT_FALSE(productKeyExists()) << "the wizard made the product's key";
}

// What a fresh installation with its Apps & Features entry leaves outside
// its folder, gone for the next case.
struct TOutside {
  std::wstring key;
  void Clear() const {
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, key.c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, key.c_str());
  }
  bool Listed() const {
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
      HKEY opened = nullptr;
      if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &opened) == ERROR_SUCCESS) {
        RegCloseKey(opened);
        return true;
      }
    }
    return false;
  }
  // Written whole: its last value, NoRepair, is there.
  bool Written() const {
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
      if (RegGetValueW(root, key.c_str(), L"NoRepair", RRF_RT_REG_DWORD, nullptr, nullptr, nullptr) == ERROR_SUCCESS)
        return true;
    }
    return false;
  }
};

// Kills the process `id` once `reached` holds (what the run has made, seen
// from outside): true when the kill came before the run ended (a minute at
// most).
bool KillWhen(DWORD id, const std::function<bool()>& reached) {
  const HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
  if (process == nullptr) {
    ADD_FAILURE() << "the setup's process cannot be opened";
    return false;
  }
  bool killed = false;
  const DWORD started = GetTickCount();
  while (GetTickCount() - started < 60000 && WaitForSingleObject(process, 0) == WAIT_TIMEOUT) {
    if (reached()) {
      killed = TerminateProcess(process, 9) != FALSE;
      break;
    }
  }
  WaitForSingleObject(process, 10000);
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  CloseHandle(process);
  return killed && code == 9;
}

// Whether the killed run had not ended: its journal in `folder` is there,
// let go (a live run holds it without sharing; the next start would leave
// it alone), and does not say the run finished (a finished run is not
// undone: a kill after that came too late).
bool UnfinishedJournalIn(const std::wstring& folder) {
  const auto journals = JournalFolders(folder);
  if (journals.empty()) return false;
  for (const auto& name : journals) {
    const std::wstring journal = folder + name + L"\\journal";
    const bool letGo = WaitUntil([&] {
      const HANDLE file = CreateFileW(journal.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
      if (file == INVALID_HANDLE_VALUE) return false;
      CloseHandle(file);
      return true;
    }, 5000);
    if (!letGo) return false;
    const auto lines = Lines(ReadAll(journal));
    if (std::find(lines.begin(), lines.end(), "finished") != lines.end()) return false;
  }
  return true;
}

// A fresh installation (into folders it makes) killed after its first
// file, after its first shortcut and after its registry values: the next
// start of the setup, a wizard cancelled on its first page, leaves no
// folder, shortcut or value of the killed run. A kill that came too late
// (the run had ended, or written that it finished) is tried again.
TEST_F(Unattended, AFreshInstallationKilledAtEachStageLeavesNothingOfItsOwn) {
  ocrIni_ = "[System]\r\nEdition=1\r\nRegister=1\r\nVersion=2.5\r\n";
  const TOutside outside{L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" +
                         std::wstring(Expect().defaultFolderName)};
  const std::wstring top = Folder(L"killed fresh");
  const std::wstring folder = top + L"inner\\";
  // The log of the start that puts the killed run back.
  const std::wstring recovery = Env(L"ZX_E2E_WORK") + L"\\killed-fresh-recovery.log";
  std::vector<std::wstring> files = ProductFiles();
  files.erase(std::remove(files.begin(), files.end(), L"Uninstall.log"), files.end());
  const std::vector<std::wstring> shortcuts = {DesktopLink(), MenuFolder() + Expect().linkName + L".lnk",
                                               MenuFolder() + Expect().readmeLink + L".lnk",
                                               MenuFolder() + Expect().uninstallLink + L".lnk"};
  const auto anyExists = [](const std::vector<std::wstring>& paths) {
    return std::any_of(paths.begin(), paths.end(), [](const std::wstring& path) { return Exists(path); });
  };
  const struct {
    const char* name;
    std::function<bool()> reached;
  } stages[] = {
      {"after its first file", [&] {
         std::vector<std::wstring> below;
         for (const auto& file : files) below.push_back(folder + file);
         return anyExists(below);
       }},
      {"after its first shortcut", [&] { return anyExists(shortcuts); }},
      {"after its registry values", [&] { return outside.Written(); }},
  };
  for (const auto& stage : stages) {
    const char* point = stage.name;
    bool killed = false;
    for (int attempt = 0; attempt < 6 && !killed; ++attempt) {
      DeleteTree(top.substr(0, top.size() - 1));
      DeleteSavedFolder();
      RemoveShortcuts();
      outside.Clear();
      ASSERT_NO_FATAL_FAILURE(Start(true, false, L"good", L"/S /D=" + folder));
      killed = KillWhen(setup_.Id(), stage.reached) && UnfinishedJournalIn(folder);
    }
    ASSERT_TRUE(killed) << point << ": every run ended before the kill";
    const std::string journal = ReadAll(folder + JournalFolders(folder)[0] + L"\\journal");
    DeleteFileW(recovery.c_str());
    ASSERT_NO_FATAL_FAILURE(StartForm(true, false, L"good", L"/LOG=" + recovery));
    Click(Control(IDC_BUTTON_CANCEL1));
    EXPECT_EQ(setup_.WaitExit(), 0);
    EXPECT_FALSE(IsFolder(top.substr(0, top.size() - 1)))
        << point << ": the folders the run made stay\n" << journal << "\n" << ReadAll(recovery);
    EXPECT_FALSE(IsFolder(MenuFolder().substr(0, MenuFolder().size() - 1))) << point;
    EXPECT_EQ(GetFileAttributesW(DesktopLink().c_str()), INVALID_FILE_ATTRIBUTES) << point;
    EXPECT_WTEXT(SavedFolder(), L"<none>") << point;
    EXPECT_FALSE(outside.Listed()) << point;
  }
  outside.Clear();
  RemoveShortcuts();
}

// A reinstallation killed after its registry values: the older installation's
// InstallPath, recorded version and Apps & Features values come back.
TEST_F(Unattended, AKilledReinstallationPutsTheOlderValuesBack) {
  ocrIni_ = "[System]\r\nEdition=1\r\nRegister=1\r\nVersion=2.5\r\n";
  const TOutside outside{L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" +
                         std::wstring(Expect().defaultFolderName)};
  const std::wstring folder = Folder(L"killed values");
  outside.Clear();
  DeleteTree(folder.substr(0, folder.size() - 1));
  ASSERT_EQ(Run(L"/S /D=" + folder), 0);
  // The entry that run made, changed below into an older installation's.
  HKEY entry = nullptr;
  HKEY root = HKEY_LOCAL_MACHINE;
  if (RegOpenKeyExW(root, outside.key.c_str(), 0, KEY_SET_VALUE | KEY_QUERY_VALUE, &entry) != ERROR_SUCCESS) {
    root = HKEY_CURRENT_USER;
    ASSERT_EQ(RegOpenKeyExW(root, outside.key.c_str(), 0, KEY_SET_VALUE | KEY_QUERY_VALUE, &entry), ERROR_SUCCESS);
  }
  const DWORD olderSize = 7;
  const std::wstring olderVersion = L"2.4";
  HKEY versions = nullptr;
  ASSERT_EQ(RegOpenKeyExW(root, L"Software\\Tolvane\\TolvaneOCR\\Installed versions", 0, KEY_SET_VALUE, &versions),
            ERROR_SUCCESS);
  const std::wstring savedBefore = SavedFolder();
  bool killed = false;
  for (int attempt = 0; attempt < 6 && !killed; ++attempt) {
    // The older entry: another version, as an older installation listed
    // it; and the version recorded for the folder, as it left it (again
    // after a run that ended before the kill).
    RegSetValueExW(entry, L"EstimatedSize", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&olderSize), sizeof olderSize);
    RegDeleteValueW(entry, L"NoRepair");
    RegSetValueExW(versions, folder.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(olderVersion.c_str()),
                   static_cast<DWORD>((olderVersion.size() + 1) * sizeof(wchar_t)));
    ASSERT_NO_FATAL_FAILURE(Start(true, false, L"good", L"/S /D=" + folder));
    // NoRepair, taken away above, is written again as the entry's last value.
    killed = KillWhen(setup_.Id(), [&] { return outside.Written(); }) && UnfinishedJournalIn(folder);
  }
  RegCloseKey(versions);
  ASSERT_TRUE(killed) << "every run ended before the kill";
  ASSERT_NO_FATAL_FAILURE(StartForm(true, false, L"good"));
  Click(Control(IDC_BUTTON_CANCEL1));
  EXPECT_EQ(setup_.WaitExit(), 0);
  DWORD size = 0, bytes = sizeof size;
  EXPECT_EQ(RegGetValueW(entry, nullptr, L"EstimatedSize", RRF_RT_REG_DWORD, nullptr, &size, &bytes), ERROR_SUCCESS);
  EXPECT_EQ(size, olderSize);
  EXPECT_NE(RegGetValueW(entry, nullptr, L"NoRepair", RRF_RT_ANY, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_WTEXT(SavedFolder(), savedBefore);
  EXPECT_WTEXT(Recorded(L"versions", folder), olderVersion);
  RegCloseKey(entry);
  outside.Clear();
  RemoveShortcuts();
  DeleteTree(folder.substr(0, folder.size() - 1));
}

// Two unattended runs into one folder at once: one installs, the other
// changes nothing and ends with 4; the folder holds one whole installation
// with its record and no name of the runs' own.
TEST_F(Unattended, TwoRunsAtOnceMakeOneWholeInstallation) {
  const std::wstring folder = Folder(L"two at once");
  DeleteTree(folder.substr(0, folder.size() - 1));
  // The second, of another payload, from a distribution folder of its own.
  const std::wstring second = Env(L"ZX_E2E_WORK") + L"\\dist-two-at-once-second";
  DeleteTree(second);
  ASSERT_TRUE(CreateDirectoryW(second.c_str(), nullptr));
  ASSERT_TRUE(CopyFileW(Env(L"ZX_E2E_SETUP").c_str(), (second + L"\\setup.exe").c_str(), FALSE));
  ASSERT_TRUE(CopyFileW((Env(L"ZX_E2E_PAYLOADS") + L"\\good\\936.dat").c_str(), (second + L"\\936.dat").c_str(), FALSE));
  WriteBytes(second + L"\\ocr.ini", ocrIni_);
  ASSERT_TRUE(e2e::SignDistribution(second)) << "the distribution was not signed";
  ASSERT_NO_FATAL_FAILURE(Start(true, false, L"reinstall", L"/S /D=" + folder));
  ASSERT_TRUE(e2e::WaitUntil([&] { return !JournalFolders(folder).empty(); }, 60000)) << "the first run did not start";
  e2e::TProcess other;
  ASSERT_TRUE(other.Start(second + L"\\setup.exe", second, L"/S /D=" + folder));
  EXPECT_EQ(other.WaitExit(60000), 4) << "the second run did not stand aside";
  EXPECT_EQ(setup_.WaitExit(120000), 0);
  EXPECT_TRUE(JournalFolders(folder).empty());
  EXPECT_TRUE(TemporaryFiles(folder).empty());
  EXPECT_TRUE(IsFolder(folder + L"Dict"));
  EXPECT_NE(ReadAll(folder + L"Uninstall.log").find("[OCR]"), std::string::npos);
  RemoveShortcuts();
  DeleteTree(folder.substr(0, folder.size() - 1));
}

// /? shows the options in a box; an unknown option without /S shows them
// too and ends with 1.
TEST_F(Unattended, TheOptionsBoxNamesEveryOptionAndAnUnknownOneEndsWithOne) {
  for (const wchar_t* arguments : {L"/?", L"-bogus"}) {
    ASSERT_NO_FATAL_FAILURE(Start(true, false, L"good", arguments));
    const HWND box = WaitDialog();
    ASSERT_NE(box, nullptr) << WToUtf8(arguments);
    const auto texts = e2e::StaticTexts(box);
    ASSERT_FALSE(texts.empty());
    EXPECT_NE(texts.back().find(L"/D=FOLDER"), std::wstring::npos) << WToUtf8(texts.back());
    EXPECT_NE(texts.back().find(L"/LOG"), std::wstring::npos);
    for (const wchar_t* named : {L"/LANG=en", L"/LANG=zh-CN", L"/LANG=zh-TW", L"/ALLOWDOWNGRADE", L"5 "})
      EXPECT_NE(texts.back().find(named), std::wstring::npos) << WToUtf8(named);
    if (arguments[1] == L'?') Screenshot("options");
    Click(GetDlgItem(box, IDOK));
    EXPECT_EQ(setup_.WaitExit(), arguments[1] == L'?' ? 0 : 1);
  }
}


}  // namespace
