// The journals of runs that did not finish, end to end: planted, lost or
// hard-linked journals, the uninstaller finishing a killed run, and the
// machine-wide mutex that keeps a second run from changing anything.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "wizard_suites.h"
#include "wizard_win32/control_ids.h"

namespace {

using namespace e2e;

// The pointers to journals, in both parts of the registry.
const wchar_t kJournalsKey[] = L"Software\\Tolvane\\TolvaneOCR\\Setup journals";

void ForgetJournalPointers() {
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, kJournalsKey);
  RegDeleteKeyW(HKEY_CURRENT_USER, kJournalsKey);
}

// A journal written by hand: its folder and the files in it.
void PlantJournal(const std::wstring& folder, const std::wstring& name, const std::string& lines) {
  CreateDirectoryW((folder + name).c_str(), nullptr);
  WriteBytes(folder + name + L"\\journal",
             "zx-setup-journal 1\nfolder\t" + WToUtf8(folder.substr(0, folder.size() - 1)) + "\n" + lines);
}

class Journals : public Unattended {
 protected:
  void TearDown() override {
    ForgetJournalPointers();
    RemoveShortcuts();
    Unattended::TearDown();
  }
};

// A user plants a journal in another vendor's folder and points to it from
// the user's own part of the registry: the elevated setup, as the wizard
// and unattended, reads pointers from the machine's part only and changes
// nothing there.
TEST_F(Journals, AJournalUnderAUsersPointerInAnotherVendorsFolderChangesNothing) {
  const std::wstring vendor = Folder(L"ProgramData\\Vendor");
  DeleteTree(Folder(L"ProgramData").substr(0, Folder(L"ProgramData").size() - 1));
  CreateDirectoryW(Folder(L"ProgramData").c_str(), nullptr);
  CreateDirectoryW(vendor.c_str(), nullptr);
  WriteBytes(vendor + L"service.exe", "the vendor's service");
  WriteBytes(vendor + L"config.xml", "the vendor's settings");
  const std::wstring name = L".setup-journal-aaaaaaaaaaaa";
  PlantJournal(vendor, name, "aside\t1\tservice.exe\t20\nadded\tconfig.xml\n");
  WriteBytes(vendor + name + L"\\1", "planted");
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kJournalsKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const std::wstring pointed = vendor.substr(0, vendor.size() - 1);
  RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(pointed.c_str()),
                 static_cast<DWORD>((pointed.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  const auto before = FolderState(vendor);
  ASSERT_NO_FATAL_FAILURE(StartForm(true, false, L"good"));
  Click(Control(IDC_BUTTON_CANCEL1));
  EXPECT_EQ(setup_.WaitExit(), 0);
  const std::wstring elsewhere = Folder(L"beside the vendor");
  DeleteTree(elsewhere.substr(0, elsewhere.size() - 1));
  EXPECT_EQ(Run(L"/S /D=" + elsewhere), 0);
  EXPECT_EQ(FolderState(vendor), before);
  DeleteTree(elsewhere.substr(0, elsewhere.size() - 1));
  DeleteTree(Folder(L"ProgramData").substr(0, Folder(L"ProgramData").size() - 1));
}

// A killed run whose pointer was lost: the wizard installing the newer
// version undoes it first; and should its journal turn up again after the
// newer run finished (missed then), the uninstaller, killed at its
// question, removes it without replaying it: the newer installation stays
// whole.
TEST_F(Journals, AJournalWhosePointerWasLostIsNeverReplayedOverANewerInstallation) {
  const std::wstring folder = Folder(L"lost pointer");
  DeleteTree(folder.substr(0, folder.size() - 1));
  ASSERT_EQ(Run(L"/S /D=" + folder), 0);
  ASSERT_NO_FATAL_FAILURE(KillWhileWriting(folder));
  ForgetJournalPointers();
  const std::wstring name = JournalFolders(folder)[0];
  const std::wstring saved = Folder(L"saved journal");
  DeleteTree(saved.substr(0, saved.size() - 1));
  CreateDirectoryW(saved.c_str(), nullptr);
  for (const auto& kept : NamesMatching(folder + name, L"*"))
    CopyFileW((folder + name + L"\\" + kept).c_str(), (saved + kept).c_str(), FALSE);

  ASSERT_NO_FATAL_FAILURE(StartForm(true, false, L"good"));
  ASSERT_NO_FATAL_FAILURE(WalkToInstall(folder));
  ASSERT_TRUE(e2e::WaitUntil([&] { return Page() == 4; }, 60000)) << "no finish page";
  Click(Control(IDC_CHECK_BOX1));
  Click(Control(IDC_BUTTON_FINISH));
  EXPECT_EQ(setup_.WaitExit(), 0);
  EXPECT_TRUE(JournalFolders(folder).empty()) << "the wizard did not undo the killed run first";
  const auto newer = FolderState(folder);
  ExpectProductInstalled(folder);

  CreateDirectoryW((folder + name).c_str(), nullptr);
  for (const auto& kept : NamesMatching(saved, L"*"))
    CopyFileW((saved + kept).c_str(), (folder + name + L"\\" + kept).c_str(), FALSE);
  e2e::TProcess uninstall;
  ASSERT_TRUE(uninstall.Start(folder + L"UnInstall.exe", folder));
  ASSERT_NE(e2e::WaitTopWindow(uninstall.Id(), L"#32770"), nullptr) << "no question";
  const HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, uninstall.Id());
  ASSERT_NE(process, nullptr);
  TerminateProcess(process, 9);
  WaitForSingleObject(process, 10000);
  CloseHandle(process);
  EXPECT_EQ(FolderState(folder), newer);
  DeleteTree(saved.substr(0, saved.size() - 1));
  DeleteTree(folder.substr(0, folder.size() - 1));
}

// A kept file that is a hard link to a file outside the folder: the
// recovery leaves it alone, and the file outside keeps its bytes and its
// attributes.
TEST_F(Journals, AHardLinkedKeptFileDoesNotChangeTheFileOutside) {
  const std::wstring folder = Folder(L"linked kept");
  DeleteTree(folder.substr(0, folder.size() - 1));
  ASSERT_EQ(Run(L"/S /D=" + folder), 0);
  const std::wstring outside = Folder(L"outside.txt").substr(0, Folder(L"outside.txt").size() - 1);
  SetFileAttributesW(outside.c_str(), FILE_ATTRIBUTE_NORMAL);
  DeleteFileW(outside.c_str());
  WriteBytes(outside, "another program's");
  const DWORD attributes = GetFileAttributesW(outside.c_str());
  const std::wstring name = L".setup-journal-bbbbbbbbbbbb";
  PlantJournal(folder, name, "aside\t1\tOCR.doc\t7\n");
  ASSERT_TRUE(CreateHardLinkW((folder + name + L"\\1").c_str(), outside.c_str(), nullptr));
  const std::wstring log = Env(L"ZX_E2E_WORK") + L"\\linked-kept.log";
  DeleteFileW(log.c_str());
  Run(L"/S /LOG=" + log + L" /D=" + folder);
  EXPECT_EQ(ReadAll(outside), "another program's");
  EXPECT_EQ(GetFileAttributesW(outside.c_str()), attributes);
  // Left alone and named: the kept name is still the file outside.
  EXPECT_NE(ReadAll(log).find("(a hard link)"), std::string::npos) << ReadAll(log);
  EXPECT_EQ(ReadAll(folder + name + L"\\1"), "another program's");
  DeleteTree(folder.substr(0, folder.size() - 1));
  DeleteFileW(outside.c_str());
}

// The uninstaller started through another spelling of its folder (here the
// same folder through another drive) finishes the killed run of its folder.
TEST_F(Journals, TheUninstallerStartedThroughAnotherSpellingFinishesItsKilledRun) {
  using TUnixName = char*(CDECL*)(const wchar_t*);
  const auto unixName = reinterpret_cast<TUnixName>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (unixName == nullptr) GTEST_SKIP() << "not Wine: no other drive to reach the folder by";
  const std::wstring folder = Folder(L"another spelling");
  DeleteTree(folder.substr(0, folder.size() - 1));
  ASSERT_EQ(Run(L"/S /D=" + folder), 0);
  ASSERT_NO_FATAL_FAILURE(KillWhileWriting(folder));
  ForgetJournalPointers();
  char* unix = unixName(folder.c_str());
  ASSERT_NE(unix, nullptr);
  std::wstring other = L"Z:" + Utf8ToW(unix);
  HeapFree(GetProcessHeap(), 0, unix);
  for (auto& c : other) c = c == L'/' ? L'\\' : c;
  if (other.back() != L'\\') other += L'\\';
  ASSERT_NE(other, folder);
  const std::wstring log = Env(L"ZX_E2E_WORK") + L"\\other-spelling.log";
  DeleteFileW(log.c_str());
  e2e::TProcess uninstall;
  ASSERT_TRUE(uninstall.Start(other + L"UnInstall.exe", other, L"/S /LOG=" + log));
  uninstall.WaitExit(60000);
  EXPECT_NE(ReadAll(log).find("undoing an installation that did not finish"), std::string::npos) << ReadAll(log);
  EXPECT_TRUE(JournalFolders(folder).empty());
  DeleteTree(folder.substr(0, folder.size() - 1));
}

// While another installation or removal holds the machine's mutex, a
// second run changes nothing: /S and the uninstaller's /S end with 4, the
// wizard shows a box in the user's language at Install and stays on its
// page.
TEST_F(Journals, WhileAnotherRunHoldsTheMutexNothingIsChanged) {
  const std::wstring folder = Folder(L"while another runs");
  DeleteTree(folder.substr(0, folder.size() - 1));
  ASSERT_EQ(Run(L"/S /D=" + folder), 0);
  const auto installed = FolderState(folder);
  const HANDLE held = CreateMutexW(nullptr, TRUE, L"Global\\Tolvane OCR installation");
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(Run(L"/S /D=" + folder, L"reinstall"), 4);
  e2e::TProcess uninstall;
  ASSERT_TRUE(uninstall.Start(folder + L"UnInstall.exe", folder, L"/S"));
  EXPECT_EQ(uninstall.WaitExit(30000), 4);
  EXPECT_EQ(FolderState(folder), installed);

  const std::wstring fresh = Folder(L"while another runs, wizard");
  DeleteTree(fresh.substr(0, fresh.size() - 1));
  ASSERT_NO_FATAL_FAILURE(StartForm(true, false, L"good"));
  ASSERT_NO_FATAL_FAILURE(WalkToInstall(fresh));
  const HWND box = WaitDialog();
  ASSERT_NE(box, nullptr) << "no box";
  const wchar_t* const said[] = {L"另一个安装或卸载程序正在运行", L"另一個安裝或解除安裝程式正在執行",
                                 L"Another installation or removal is in progress"};
  const auto texts = e2e::StaticTexts(box);
  ASSERT_FALSE(texts.empty());
  EXPECT_NE(texts.back().find(said[Language() - 1]), std::wstring::npos) << WToUtf8(texts.back());
  Screenshot("another-run");
  Click(GetDlgItem(box, IDOK));
  EXPECT_TRUE(WaitPage(2));
  EXPECT_EQ(GetFileAttributesW((fresh + L"Update.exe").c_str()), INVALID_FILE_ATTRIBUTES);
  PostMessageW(form_, WM_CLOSE, 0, 0);
  EXPECT_EQ(setup_.WaitExit(), 0);
  ReleaseMutex(held);
  CloseHandle(held);
  DeleteTree(fresh.substr(0, fresh.size() - 1));
  DeleteTree(folder.substr(0, folder.size() - 1));
}


}  // namespace
