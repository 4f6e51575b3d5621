// Installations through the wizard end to end: the product installed and
// removed again, the errors of the installing page, a file held open, a
// link on an entry's path, Cancel in the middle of a file and of a
// reinstallation, a payload's name taken over after its check, and an
// older version over a newer one.
#include <windows.h>

#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "wizard_suites.h"
#include "wizard_win32/control_ids.h"

namespace {

using namespace e2e;

TEST_F(Installation, InstallsTheProductAndItsUninstallerRemovesIt) {
  const std::wstring folder = Folder(L"installed");
  DeleteTree(folder.substr(0, folder.size() - 1));
  DeleteTree(MenuFolder().substr(0, MenuFolder().size() - 1));
  DeleteFileSurely(DesktopLink());
  ASSERT_NO_FATAL_FAILURE(StartForm(true, false, L"good"));
  ASSERT_NO_FATAL_FAILURE(WalkToInstall(folder));
  ASSERT_TRUE(e2e::WaitUntil([&] { return Page() == 4; }, 60000)) << "no finish page";
  EXPECT_TRUE(e2e::WaitUntil([&] { return e2e::FocusOf(form_) == Control(IDC_BUTTON_FINISH); }));
  EXPECT_EQ(SendMessageW(Control(IDC_PROGRESS_BAR1), PBM_GETPOS, 0, 0), 100);
  Screenshot("finish");

  // The files, byte for byte.
  const std::wstring product = Env(L"ZX_E2E_PRODUCT");
  for (const auto& file : ExpectProductInstalled(folder)) {
    if (file == L"Uninstall.log") continue;
    EXPECT_TRUE(ReadAll(product + L"\\" + file) == ReadAll(folder + file)) << WToUtf8(file) << " differs";
  }
  EXPECT_TRUE(GetFileAttributesW((folder + L"Dict\\licence.dat").c_str()) & FILE_ATTRIBUTE_READONLY);

  // The record, line by line.
  EXPECT_EQ(Lines(ReadAll(folder + L"Uninstall.log")), ExpectedRecord(folder));

  // The shortcuts, read back.
  const std::wstring update = folder + L"Update.exe";
  for (const std::wstring& file : {MenuFolder() + Expect().linkName + L".lnk", DesktopLink()}) {
    const TLink link = ReadLink(file);
    ASSERT_TRUE(link.loaded) << WToUtf8(file);
    EXPECT_WTEXT(link.target, update);
    EXPECT_WTEXT(link.workingFolder, folder);
    EXPECT_WTEXT(link.description, Expect().linkName);
  }
  const TLink readme = ReadLink(MenuFolder() + Expect().readmeLink + L".lnk");
  EXPECT_WTEXT(readme.target, folder + L"OCR.doc");
  const TLink uninstaller = ReadLink(MenuFolder() + Expect().uninstallLink + L".lnk");
  EXPECT_WTEXT(uninstaller.target, folder + L"UnInstall.exe");
  EXPECT_WTEXT(SavedFolder(), folder);

  // Finish with the box ticked starts the product from its folder.
  for (HWND old : WindowsOfClass(L"TolvaneOCRDemo")) PostMessageW(old, WM_CLOSE, 0, 0);
  ASSERT_EQ(SendMessageW(Control(IDC_CHECK_BOX1), BM_GETCHECK, 0, 0), BST_CHECKED);
  Click(Control(IDC_BUTTON_FINISH));
  EXPECT_EQ(setup_.WaitExit(), 0);
  const HWND demo = WaitDemoWindow();
  ASSERT_NE(demo, nullptr) << "the product did not start";
  const std::wstring shown = Text(GetDlgItem(demo, 100));
  EXPECT_NE(shown.find(L"Installed in: " + folder), std::wstring::npos) << WToUtf8(shown);
  EXPECT_NE(shown.find(L"Command line: \"" + update + L"\""), std::wstring::npos) << WToUtf8(shown);
  EXPECT_NE(shown.find(L"Working folder: " + folder.substr(0, folder.size() - 1)), std::wstring::npos);
  Screenshot("product");
  PostMessageW(demo, WM_CLOSE, 0, 0);
  ASSERT_TRUE(e2e::WaitUntil([&] { return WindowsOfClass(L"TolvaneOCRDemo").empty(); }));

  // A second installation into the same folder: an equal file is kept (its
  // changed bytes stay), a file with another time is replaced and its lines
  // rewritten, a key of the older record stays. Unticked, Finish starts
  // nothing.
  WIN32_FILE_ATTRIBUTE_DATA original;
  ASSERT_TRUE(GetFileAttributesExW((folder + L"Help\\index.html").c_str(), GetFileExInfoStandard, &original));
  WriteBytes(folder + L"Help\\index.html", "changed, same time");
  {
    const HANDLE file = CreateFileW((folder + L"Help\\index.html").c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    SetFileTime(file, nullptr, nullptr, &original.ftLastWriteTime);
    CloseHandle(file);
  }
  WriteBytes(folder + L"OCR.doc", "changed, new time");
  WritePrivateProfileStringA("OCR", "99", "old.txt", ToAcp(folder + L"Uninstall.log").c_str());
  ASSERT_NO_FATAL_FAILURE(StartForm(true, false, L"good"));
  ASSERT_NO_FATAL_FAILURE(WalkToInstall(folder));
  ASSERT_TRUE(e2e::WaitUntil([&] { return Page() == 4; }, 60000));
  EXPECT_EQ(ReadAll(folder + L"Help\\index.html"), "changed, same time");
  EXPECT_EQ(ReadAll(folder + L"OCR.doc"), ReadAll(product + L"\\OCR.doc"));
  const auto record = Lines(ReadAll(folder + L"Uninstall.log"));
  EXPECT_NE(std::find(record.begin(), record.end(), "99=old.txt"), record.end());
  auto expected = ExpectedRecord(folder);
  // The older key stays where it was: after the lines of the first run.
  expected.insert(std::find(expected.begin(), expected.end(), "[MenuDir]"), "99=old.txt");
  EXPECT_EQ(record, expected);
  Click(Control(IDC_CHECK_BOX1));
  Click(Control(IDC_BUTTON_FINISH));
  EXPECT_EQ(setup_.WaitExit(), 0);
  Sleep(1500);
  EXPECT_TRUE(WindowsOfClass(L"TolvaneOCRDemo").empty()) << "Finish started the product unticked";

  // The uninstaller: a file changed since (another time) stays, so does
  // what is outside.
  WriteBytes(folder + L"OCR.doc", "edited by the user");
  WriteBytes(Folder(L"beside.txt").substr(0, Folder(L"beside.txt").size() - 1), "not ours");
  e2e::TProcess uninstall;
  // Its boxes in English, whatever language the installation spoke.
  ASSERT_TRUE(uninstall.Start(folder + L"UnInstall.exe", folder, L"/LANG=en"));
  HWND box = e2e::WaitTopWindow(uninstall.Id(), L"#32770");
  ASSERT_NE(box, nullptr);
  Click(GetDlgItem(box, IDYES));
  ASSERT_TRUE(e2e::WaitUntil([&] { return !IsWindow(box); }));
  box = e2e::WaitTopWindow(uninstall.Id(), L"#32770", 30000);
  ASSERT_NE(box, nullptr);
  const auto report = e2e::StaticTexts(box);
  ASSERT_FALSE(report.empty());
  EXPECT_NE(report.back().find(L"kept:\r\n    OCR.doc"), std::wstring::npos) << WToUtf8(report.back());
  Screenshot("uninstalled");
  Click(GetDlgItem(box, IDOK));
  // Something remains: the record keeps its lines, the program and the
  // saved folder stay for the run that finishes.
  EXPECT_EQ(uninstall.WaitExit(), 2);
  std::vector<std::wstring> left;
  ListFiles(folder.substr(0, folder.size() - 1), L"", left);
  EXPECT_EQ(left, (std::vector<std::wstring>{L"Help\\\uC77D\uC5B4\uBCF4\uAE30.txt", L"OCR.doc", L"UnInstall.exe",
                                             L"Uninstall.log"}));
  EXPECT_FALSE(Exists(folder + L"Dict"));
  EXPECT_FALSE(Exists(DesktopLink()));
  EXPECT_FALSE(Exists(MenuFolder()));
  EXPECT_WTEXT(SavedFolder(), folder);
  EXPECT_TRUE(Exists(Folder(L"beside.txt").substr(0, Folder(L"beside.txt").size() - 1)));
}

TEST_F(Installation, AnotherPasswordShowsTheErrorBoxAndStaysOnTheInstallingPage) {
  const std::wstring folder = Folder(L"wrong-password");
  DeleteTree(folder.substr(0, folder.size() - 1));
  ASSERT_NO_FATAL_FAILURE(StartForm(true, false, L"wrong-password"));
  ASSERT_NO_FATAL_FAILURE(WalkToInstall(folder));
  const HWND box = WaitDialog();
  ASSERT_NE(box, nullptr);
  EXPECT_WTEXT(Text(box), Expect().applicationTitle);
  EXPECT_TRUE(e2e::HasIconControl(box));
  const auto texts = e2e::StaticTexts(box);
  ASSERT_FALSE(texts.empty());
  EXPECT_NE(texts.back().find(L"password"), std::wstring::npos) << WToUtf8(texts.back());
  // Centred on the form.
  RECT formFrame, boxFrame;
  GetWindowRect(form_, &formFrame);
  GetWindowRect(box, &boxFrame);
  EXPECT_NEAR((boxFrame.left + boxFrame.right) / 2, (formFrame.left + formFrame.right) / 2, 2);
  EXPECT_NEAR((boxFrame.top + boxFrame.bottom) / 2, (formFrame.top + formFrame.bottom) / 2, 2);
  Screenshot("installing-error");
  Click(GetDlgItem(box, IDOK));
  ASSERT_TRUE(e2e::WaitUntil([&] { return NoDialog(); }));
  EXPECT_EQ(Page(), 3);
  EXPECT_TRUE(e2e::WaitUntil([&] { return e2e::FocusOf(form_) == Control(IDC_BUTTON_CANCEL4); }));
  EXPECT_WTEXT(SavedFolder(), L"<none>");
  EXPECT_FALSE(Exists(DesktopLink()));
  // Esc is the page's Cancel.
  e2e::PressKey(e2e::FocusOf(form_), VK_ESCAPE);
  ASSERT_NO_FATAL_FAILURE(AnswerCancelQuestion(true));
  EXPECT_EQ(setup_.WaitExit(), 0);
}

// The space check on a volume too small for the payload. Only the caller can
// offer such a volume (a small RAM disk seen through the prefix's Z: drive):
// ZX_E2E_SMALL_VOLUME names a folder on it; without it the test is skipped.
TEST_F(Installation, TooLittleSpaceNamesTheSizesAndGoesBackToTheFolderPage) {
  const std::wstring small = Env(L"ZX_E2E_SMALL_VOLUME");
  if (small.empty()) GTEST_SKIP() << "no small volume given (ZX_E2E_SMALL_VOLUME)";
  const std::wstring folder = small + L"\\OCR\\";
  DeleteTree(folder.substr(0, folder.size() - 1));
  DeleteSavedFolder();
  ASSERT_NO_FATAL_FAILURE(StartForm(true, false, L"good"));
  ASSERT_NO_FATAL_FAILURE(WalkToInstall(folder));
  const HWND box = WaitDialog();
  ASSERT_NE(box, nullptr);
  EXPECT_WTEXT(Text(box), Expect().applicationTitle);
  const auto texts = e2e::StaticTexts(box);
  ASSERT_FALSE(texts.empty());
  // Three lines: the reason, the space needed, the space available.
  const std::wstring& text = texts.back();
  const size_t firstBreak = text.find(L'\n');
  ASSERT_NE(firstBreak, std::wstring::npos) << WToUtf8(text);
  EXPECT_NE(text.find(L" MB", firstBreak), std::wstring::npos) << WToUtf8(text);
  EXPECT_NE(text.find(L'\n', firstBreak + 1), std::wstring::npos) << WToUtf8(text);
  Screenshot("no-space");
  Click(GetDlgItem(box, IDOK));
  ASSERT_TRUE(e2e::WaitUntil([&] { return NoDialog(); }));
  EXPECT_EQ(Page(), 1);
  EXPECT_TRUE(e2e::WaitUntil([&] { return e2e::FocusOf(form_) == Control(IDC_EDIT_DIR); }));
  // Nothing written: the folder the destination page made is still empty.
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW((folder + L"*").c_str(), &found);
  int entries = 0;
  if (search != INVALID_HANDLE_VALUE) {
    do {
      if (wcscmp(found.cFileName, L".") != 0 && wcscmp(found.cFileName, L"..") != 0) ++entries;
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  EXPECT_EQ(entries, 0);
  EXPECT_WTEXT(SavedFolder(), L"<none>");
  EXPECT_FALSE(Exists(DesktopLink()));
  Click(Control(IDC_BUTTON_CANCEL2));
  ASSERT_NO_FATAL_FAILURE(AnswerCancelQuestion(true));
  EXPECT_EQ(setup_.WaitExit(), 0);
  DeleteTree(folder.substr(0, folder.size() - 1));
}

TEST_F(Installation, AFileHeldOpenAsksToRetry) {
  const std::wstring folder = Folder(L"held-open");
  for (const bool retry : {true, false}) {
    DeleteTree(folder.substr(0, folder.size() - 1));
    CreateDirectoryW(folder.c_str(), nullptr);
    WriteBytes(folder + L"OCR.doc", "older");
    const HANDLE held = CreateFileW((folder + L"OCR.doc").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0,
                                    nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    DeleteSavedFolder();
    ASSERT_NO_FATAL_FAILURE(StartForm(true, false, L"good"));
    ASSERT_NO_FATAL_FAILURE(WalkToInstall(folder));
    const HWND box = WaitDialog();
    ASSERT_NE(box, nullptr);
    EXPECT_WTEXT(Text(box), L"Confirm");
    const auto texts = e2e::StaticTexts(box);
    ASSERT_FALSE(texts.empty());
    EXPECT_WTEXT(texts.back(), std::wstring(Expect().copyError) + L"\r\n" + folder + L"OCR.doc\r\n" + Expect().retry);
    EXPECT_EQ(Page(), 3);
    if (retry) Screenshot("retry");
    CloseHandle(held);
    Click(GetDlgItem(box, retry ? IDYES : IDNO));
    if (retry) {
      ASSERT_TRUE(e2e::WaitUntil([&] { return Page() == 4; }, 60000));
      EXPECT_EQ(ReadAll(folder + L"OCR.doc"), ReadAll(Env(L"ZX_E2E_PRODUCT") + L"\\OCR.doc"));
      Click(Control(IDC_CHECK_BOX1));
      Click(Control(IDC_BUTTON_FINISH));
      EXPECT_EQ(setup_.WaitExit(), 0);
    } else {
      EXPECT_EQ(setup_.WaitExit(), 0);
      EXPECT_FALSE(Exists(DesktopLink()));
      EXPECT_FALSE(Exists(MenuFolder() + Expect().linkName + L".lnk"));
      EXPECT_WTEXT(SavedFolder(), L"<none>");
    }
    DeleteFileSurely(DesktopLink());
    for (const wchar_t* link : {Expect().linkName, Expect().readmeLink, Expect().uninstallLink})
      DeleteFileSurely(MenuFolder() + link + L".lnk");
    RemoveDirectoryW(MenuFolder().c_str());
  }
}

// Cancel while a large file is being written: after the confirmation the
// program ends at once, the older file of that name is as it was, and no
// temporary file is left in the folder.
TEST_F(Installation, CancelDuringTheExtractionKeepsTheOlderFile) {
  const std::wstring folder = Folder(L"cancelled");
  DeleteTree(folder.substr(0, folder.size() - 1));
  CreateDirectoryW(folder.c_str(), nullptr);
  WriteBytes(folder + L"big.bin", "older");
  DeleteSavedFolder();
  ASSERT_NO_FATAL_FAILURE(StartForm(true, false, L"large"));
  ASSERT_NO_FATAL_FAILURE(WalkToInstall(folder));
  ASSERT_TRUE(e2e::WaitUntil([&] { return !TemporaryFiles(folder).empty(); }, 60000)) << "no file being written";
  EXPECT_EQ(Page(), 3);
  Click(Control(IDC_BUTTON_CANCEL4));
  ASSERT_NO_FATAL_FAILURE(AnswerCancelQuestion(true));
  EXPECT_EQ(setup_.WaitExit(), 0);
  EXPECT_EQ(ReadAll(folder + L"big.bin"), "older");
  EXPECT_TRUE(TemporaryFiles(folder).empty());
  EXPECT_WTEXT(SavedFolder(), L"<none>");
  DeleteTree(folder.substr(0, folder.size() - 1));
}

// A link on an entry's path (run-e2e.sh plants "link-on-path\Dict" as a
// link to "link-target"): the retry question names it, and No ends the
// program with the folder as it was and nothing written through the link.
TEST_F(Installation, ALinkOnAnEntrysPathAsksToRetry) {
  const std::wstring folder = Folder(L"link-on-path");
  ASSERT_TRUE(GetFileAttributesW((folder + L"Dict").c_str()) & FILE_ATTRIBUTE_REPARSE_POINT)
      << "the script did not plant the link";
  ASSERT_NO_FATAL_FAILURE(StartForm(true, false, L"good"));
  ASSERT_NO_FATAL_FAILURE(WalkToInstall(folder));
  const HWND box = WaitDialog();
  ASSERT_NE(box, nullptr) << "no retry question";
  EXPECT_WTEXT(Text(box), L"Confirm");
  const auto texts = e2e::StaticTexts(box);
  ASSERT_FALSE(texts.empty());
  const std::wstring question = texts.back();
  EXPECT_EQ(question.find(std::wstring(Expect().copyError) + L"\r\n" + folder + L"Dict"), 0u) << WToUtf8(question);
  EXPECT_EQ(question.substr(question.size() - wcslen(Expect().retry)), Expect().retry);
  Screenshot("retry-link");
  Click(GetDlgItem(box, IDNO));
  EXPECT_EQ(setup_.WaitExit(30000), 0);
  std::vector<std::wstring> left;
  ListFiles(folder.substr(0, folder.size() - 1), L"", left);
  EXPECT_TRUE(left.empty()) << WToUtf8(left.empty() ? L"" : left[0]);
  std::vector<std::wstring> outside;
  ListFiles(Env(L"ZX_E2E_WORK") + L"\\link-target", L"", outside);
  EXPECT_TRUE(outside.empty());
  EXPECT_FALSE(Exists(DesktopLink()));
  EXPECT_WTEXT(SavedFolder(), L"<none>");
}

// A reinstallation cancelled while a large file is written: the folder is
// afterwards what it was before Install, byte for byte (replaced files back,
// added files gone, the older record as it was), and so are the shortcuts
// and the saved folder.
TEST_F(Installation, CancelInTheMiddleOfAReinstallationPutsTheFolderBack) {
  const std::wstring folder = Folder(L"re install");
  DeleteTree(folder.substr(0, folder.size() - 1));
  ASSERT_NO_FATAL_FAILURE(Start(true, false, L"good", L"/S /D=" + folder.substr(0, folder.size() - 1)));
  ASSERT_EQ(setup_.WaitExit(60000), 0);
  ASSERT_TRUE(Exists(folder + L"Update.exe"));
  // The user's changes since: a changed file the reinstallation replaces,
  // a file of the user's own.
  WriteBytes(folder + L"OCR.doc", "edited by the user");
  WriteBytes(folder + L"mine.txt", "the user's");
  const auto before = FolderState(folder);
  const std::string desktopBefore = ReadAll(DesktopLink());
  const std::wstring savedBefore = SavedFolder();

  ASSERT_NO_FATAL_FAILURE(StartForm(true, false, L"reinstall"));
  ASSERT_NO_FATAL_FAILURE(WalkToInstall(folder));
  ASSERT_TRUE(e2e::WaitUntil([&] { return LargeFileBeingWritten(folder); }, 60000)) << "no file being written";
  Click(Control(IDC_BUTTON_CANCEL4));
  ASSERT_NO_FATAL_FAILURE(AnswerCancelQuestion(true));
  EXPECT_EQ(setup_.WaitExit(60000), 0);
  EXPECT_EQ(FolderState(folder), before);
  EXPECT_EQ(ReadAll(DesktopLink()), desktopBefore);
  EXPECT_WTEXT(SavedFolder(), savedBefore);
  DeleteTree(folder.substr(0, folder.size() - 1));
}

// A folder the run made swapped for a link to a folder outside while the
// run goes on (run-e2e.sh makes the swap on "@@SWAP": a link to
// "swap-outside", which holds names the run wrote into the folder), then
// Cancel: nothing outside the installation folder changes.
TEST_F(Installation, AFolderSwappedForALinkDuringTheRunIsLeftAloneByTheUndo) {
  const std::wstring work = Env(L"ZX_E2E_WORK");
  const std::wstring folder = Folder(L"swapped");
  DeleteTree(folder.substr(0, folder.size() - 1));
  DeleteTree(work + L"\\swapped-away");
  DeleteFileW((work + L"\\swap.done").c_str());
  const auto outsideBefore = FolderState(work + L"\\swap-outside\\");
  ASSERT_FALSE(outsideBefore.empty());
  ASSERT_NO_FATAL_FAILURE(StartForm(true, false, L"reinstall"));
  ASSERT_NO_FATAL_FAILURE(WalkToInstall(folder));
  // The large file is being written and the run has made "Dict" and its
  // files before it.
  ASSERT_TRUE(e2e::WaitUntil(
      [&] { return LargeFileBeingWritten(folder) && Exists(folder + L"Dict\\words.dat") && Page() == 3; }, 60000))
      << "the run was not seen writing the large file after Dict";
  std::printf("@@SWAP swapped\\Dict\n");
  std::fflush(stdout);
  ASSERT_TRUE(e2e::WaitUntil([&] { return Exists(work + L"\\swap.done"); }, 20000));
  ASSERT_TRUE(GetFileAttributesW((folder + L"Dict").c_str()) & FILE_ATTRIBUTE_REPARSE_POINT) << "no link swapped in";
  Click(Control(IDC_BUTTON_CANCEL4));
  ASSERT_NO_FATAL_FAILURE(AnswerCancelQuestion(true));
  EXPECT_EQ(setup_.WaitExit(60000), 0);
  EXPECT_EQ(FolderState(work + L"\\swap-outside\\"), outsideBefore);
  // The link goes by the script's own hand; under Wine a move or a delete
  // from here would act on the folder it points to.
  DeleteTree(work + L"\\swapped-away");
}

// The status line of a long path ends at the page's edge and shortens the
// path in its middle: the name of the file being copied stays in sight,
// while the label's text is the whole path.
TEST_F(Installation, TheStatusLineKeepsTheFileNameOfALongPath) {
  const std::wstring folder =
      Folder(L"a folder whose name is long enough\\to push any file name\\past the right edge of the form");
  DeleteTree(Env(L"ZX_E2E_WORK") + L"\\a folder whose name is long enough");
  ASSERT_NO_FATAL_FAILURE(StartForm(true, false, L"good"));
  ASSERT_NO_FATAL_FAILURE(WalkToInstall(folder));
  ASSERT_TRUE(e2e::WaitUntil([&] { return Page() == 4; }, 60000));
  const HWND label = Control(IDC_LABEL_INSTALL2);
  const std::wstring text = Text(label);
  const std::wstring lastFile = text.substr(text.find_last_of(L'\\') + 1);
  EXPECT_NE(text.find(folder), std::wstring::npos) << WToUtf8(text);
  // The label draws its text itself, shortened to its width.
  EXPECT_EQ(GetWindowLongPtrW(label, GWL_STYLE) & SS_TYPEMASK, SS_OWNERDRAW);
  RECT frame, client;
  GetWindowRect(label, &frame);
  MapWindowPoints(nullptr, form_, reinterpret_cast<POINT*>(&frame), 2);
  GetClientRect(form_, &client);
  EXPECT_LE(frame.right, client.right);
  const HDC dc = GetDC(label);
  const HGDIOBJ font = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0)));
  SIZE whole = {};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &whole);
  SelectObject(dc, font);
  ReleaseDC(label, dc);
  EXPECT_GT(whole.cx, frame.right - frame.left) << "the path was not long enough to need shortening";
  EXPECT_FALSE(lastFile.empty());
  Click(Control(IDC_CHECK_BOX1));
  Click(Control(IDC_BUTTON_FINISH));
  EXPECT_EQ(setup_.WaitExit(), 0);
  DeleteTree(Env(L"ZX_E2E_WORK") + L"\\a folder whose name is long enough");
}

// The payload the setup checked is the one it installs: another archive
// renamed over its name once the first page shows (as a Linux program can
// do under Wine, whoever holds the file) never gets its files installed.
TEST_F(Installation, InstallsThePayloadItCheckedWhenItsNameIsTakenOver) {
  const std::wstring folder = Folder(L"taken over");
  DeleteTree(folder.substr(0, folder.size() - 1));
  DeleteTree(MenuFolder().substr(0, MenuFolder().size() - 1));
  DeleteFileSurely(DesktopLink());
  ASSERT_NO_FATAL_FAILURE(StartForm(true, false, L"good"));
  const std::wstring name = dist_.substr(dist_.rfind(L'\\') + 1);
  const std::wstring ack = Env(L"ZX_E2E_WORK") + L"\\take-over.done";
  DeleteFileW(ack.c_str());
  std::printf("@@TAKE-OVER other/936.dat %s/936.dat\n", WToUtf8(name).c_str());
  std::fflush(stdout);
  ASSERT_TRUE(e2e::WaitUntil([&] { return Exists(ack); }, 20000));
  ASSERT_TRUE(ReadAll(dist_ + L"\\936.dat") == ReadAll(Env(L"ZX_E2E_PAYLOADS") + L"\\other\\936.dat"))
      << "the name was not taken over";
  ASSERT_NO_FATAL_FAILURE(WalkToInstall(folder));
  ASSERT_TRUE(e2e::WaitUntil([&] { return Page() == 4; }, 60000)) << "no finish page";
  const std::wstring product = Env(L"ZX_E2E_PRODUCT");
  for (const auto& file : ExpectProductInstalled(folder)) {
    if (file == L"Uninstall.log") continue;
    EXPECT_TRUE(ReadAll(product + L"\\" + file) == ReadAll(folder + file)) << WToUtf8(file) << " differs";
  }
  EXPECT_FALSE(Exists(folder + L"Planted.txt"));
  Click(Control(IDC_CHECK_BOX1));
  Click(Control(IDC_BUTTON_FINISH));
  EXPECT_EQ(setup_.WaitExit(), 0);
  DeleteTree(folder.substr(0, folder.size() - 1));
  DeleteTree(MenuFolder().substr(0, MenuFolder().size() - 1));
  DeleteFileSurely(DesktopLink());
}

// The wizard asks before an older version replaces a newer installation:
// No stays on the destination page with nothing installed, Yes goes on.
TEST_F(Installation, AnOlderVersionOverANewerOneAsksFirst) {
  const std::wstring folder = Folder(L"wizard versions");
  DeleteTree(folder.substr(0, folder.size() - 1));
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  WriteBytes(folder + L"Uninstall.log", "[OCR]\r\n");
  HKEY key;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Tolvane\\TolvaneOCR\\Installed versions", 0, nullptr,
                            0, KEY_SET_VALUE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const std::wstring newer = L"3.0";
  RegSetValueExW(key, folder.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(newer.c_str()),
                 static_cast<DWORD>((newer.size() + 1) * sizeof(wchar_t)));
  HKEY machine = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Tolvane\\TolvaneOCR\\Installed versions", 0, nullptr, 0,
                      KEY_SET_VALUE, nullptr, &machine, nullptr) == ERROR_SUCCESS) {
    RegSetValueExW(machine, folder.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(newer.c_str()),
                   static_cast<DWORD>((newer.size() + 1) * sizeof(wchar_t)));
  }
  ocrIni_ = "[System]\r\nEdition=1\r\nVersion=2.0\r\n";
  ASSERT_NO_FATAL_FAILURE(StartForm(true, false, L"good"));
  Click(Control(IDC_BUTTON_NEXT1));
  ASSERT_TRUE(WaitPage(1));
  e2e::SetText(Control(IDC_EDIT_DIR), folder);
  for (const bool yes : {false, true}) {
    Click(Control(IDC_BUTTON_NEXT2));
    const HWND box = WaitDialog();
    ASSERT_NE(box, nullptr) << "no question";
    EXPECT_WTEXT(Text(box), L"Confirm");
    const auto texts = e2e::StaticTexts(box);
    ASSERT_FALSE(texts.empty());
    EXPECT_NE(texts.back().find(L"3.0"), std::wstring::npos) << WToUtf8(texts.back());
    EXPECT_NE(texts.back().find(L"2.0"), std::wstring::npos) << WToUtf8(texts.back());
    if (!yes) Screenshot("older-version");
    Click(GetDlgItem(box, yes ? IDYES : IDNO));
    ASSERT_TRUE(e2e::WaitUntil([&] { return NoDialog(); }));
    if (!yes) {
      EXPECT_EQ(Page(), 1);
      EXPECT_EQ(ReadAll(folder + L"Uninstall.log"), "[OCR]\r\n");
    }
  }
  EXPECT_TRUE(WaitPage(2));
  PostMessageW(form_, WM_CLOSE, 0, 0);
  EXPECT_EQ(setup_.WaitExit(), 0);
  RegDeleteValueW(key, folder.c_str());
  RegCloseKey(key);
  if (machine != nullptr) {
    RegDeleteValueW(machine, folder.c_str());
    RegCloseKey(machine);
  }
  DeleteTree(folder.substr(0, folder.size() - 1));
}


}  // namespace
