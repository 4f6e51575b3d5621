// The wizard's pages end to end: what each shows in the system's language,
// its keys and focus, the boxes of start-up and of a folder that cannot be
// made, and every way out before Install.
#include <windows.h>

#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "wizard_suites.h"
#include "wizard_win32/control_ids.h"

namespace {

using namespace e2e;

// The tests start setup.exe through the Wizard fixture and drive its windows from outside, by
// clicks, keys and posted messages, comparing what shows with the texts of Expect(). StartForm
// leaves form_ ready on the first page; plain Start is for the runs where a box comes up instead
// of the form. The setup answers in its own process, so page changes, focus moves and boxes are
// waited for before the next action relies on them. ASSERT_NO_FATAL_FAILURE wraps the helpers
// because a fatal failure inside one leaves only that helper, not the test.
TEST_F(Wizard, WithoutAnArchiveShowsErrorAndEndsWithZero) {
  ASSERT_NO_FATAL_FAILURE(Start(false, false));
  const HWND box = WaitDialog();
  ASSERT_NE(box, nullptr);
  EXPECT_WTEXT(Text(box), L"setup");
  const auto texts = e2e::StaticTexts(box);
  ASSERT_FALSE(texts.empty());
  EXPECT_WTEXT(texts.back(), L"Error!");
  EXPECT_FALSE(e2e::HasIconControl(box));
  EXPECT_WTEXT(Text(GetDlgItem(box, IDOK)), L"OK");
  EXPECT_TRUE(e2e::TopWindows(setup_.Id(), WIZARD_FORM_CLASS).empty()) << "a wizard window shows";
  Screenshot("no-archive");
  Click(GetDlgItem(box, IDOK));
  EXPECT_EQ(setup_.WaitExit(), 0);
  EXPECT_TRUE(e2e::TopWindows(setup_.Id(), WIZARD_FORM_CLASS).empty());
}

// A distribution changed after it was signed: before its first page the
// wizard names the file in a box (OK) in the user's language, and ends.
TEST_F(Wizard, NamesTheChangedFileBeforeItsFirstPage) {
  // StartSetup calls alter_ after signing the folder and before starting setup.exe, so the
  // signature covers the archive as it was without this comment.
  alter_ = [](const std::wstring& d) { AppendZipComment(d + L"\\936.dat", "changed"); };
  // Naming a payload puts that payload's 936.dat into the folder instead of the four-byte stub.
  ASSERT_NO_FATAL_FAILURE(Start(true, false, L"good"));
  alter_ = nullptr;
  const HWND box = WaitDialog();
  ASSERT_NE(box, nullptr);
  // Looked at while the box is still open: this shows that the box comes before the form, not on
  // top of it.
  EXPECT_TRUE(e2e::TopWindows(setup_.Id(), WIZARD_FORM_CLASS).empty()) << "a wizard window shows";
  const auto texts = e2e::StaticTexts(box);
  ASSERT_FALSE(texts.empty());
  // In the order of ZX_E2E_LANG, which counts from 1: language 3 takes element 2, the English
  // opening.
  const wchar_t* opening[] = {L"文件 ", L"檔案 ", L"The file "};
  // rfind with position 0 can match only at the very start, so 0 means the text begins with the
  // opening; anything else gives npos.
  EXPECT_EQ(texts.back().rfind(opening[Language() - 1], 0), 0u) << WToUtf8(texts.back());
  EXPECT_NE(texts.back().find(dist_ + L"\\936.dat"), std::wstring::npos) << WToUtf8(texts.back());
  EXPECT_TRUE(e2e::HasIconControl(box));
  EXPECT_WTEXT(Text(GetDlgItem(box, IDOK)), L"OK");
  EXPECT_EQ(GetDlgItem(box, IDCANCEL), nullptr);
  Screenshot("not-signed");
  Click(GetDlgItem(box, IDOK));
  EXPECT_EQ(setup_.WaitExit(), 0);
  EXPECT_TRUE(e2e::TopWindows(setup_.Id(), WIZARD_FORM_CLASS).empty());
}

TEST_F(Wizard, FormHasItsSizeAndPlace) {
  ASSERT_NO_FATAL_FAILURE(StartForm());
  RECT client, frame;
  GetClientRect(form_, &client);
  GetWindowRect(form_, &frame);
  EXPECT_EQ(client.right - client.left, 628);
  EXPECT_EQ(client.bottom - client.top, 368);
  // The frame's place is in screen coordinates, while the size above is that of the client area,
  // without caption and borders.
  EXPECT_EQ(frame.left, 67);
  EXPECT_EQ(frame.top, 48);
  const LONG style = GetWindowLongW(form_, GWL_STYLE);
  EXPECT_TRUE(style & WS_MINIMIZEBOX);
  // No maximize box and no sizing border: the user cannot resize the form, so the fixed places
  // checked below hold.
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);
  EXPECT_FALSE(style & WS_THICKFRAME);
  // Controls sit where the layout puts them, inside the page frame.
  RECT memo;
  GetWindowRect(Control(IDC_MEMO1), &memo);
  // A RECT is two POINTs in a row, hence the count of 2; nullptr as the source window means screen
  // coordinates.
  MapWindowPoints(nullptr, form_, reinterpret_cast<POINT*>(&memo), 2);
  EXPECT_EQ(memo.right - memo.left, 324);
  EXPECT_EQ(memo.bottom - memo.top, 153);
  RECT next;
  GetWindowRect(Control(IDC_BUTTON_NEXT1), &next);
  MapWindowPoints(nullptr, form_, reinterpret_cast<POINT*>(&next), 2);
  // Distances from the memo are compared, not absolute places, so that the offset of the page
  // frame cancels out: 134 to the right and 240 down.
  EXPECT_EQ(next.left - memo.left, 392 - 258);
  EXPECT_EQ(next.top - memo.top, 312 - 72);
  EXPECT_EQ(next.right - next.left, 81);
  EXPECT_EQ(next.bottom - next.top, 25);
}

TEST_F(Wizard, TheWelcomePageSpeaksTheSystemsLanguageAndMakesNoKey) {
  const std::wstring keyPath = UserKeyPath();
  // Removed with its subkeys, so that a key found after start-up could only have been made by the
  // wizard. The result is not checked, as the key may not exist yet.
  RegDeleteTreeW(HKEY_CURRENT_USER, keyPath.c_str());
  ASSERT_NO_FATAL_FAILURE(StartForm());
  const TExpected& e = Expect();
  // Start-up only reads the user key: a missing one is not made.
  HKEY key;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, keyPath.c_str(), 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  EXPECT_WTEXT(Text(form_), e.caption);
  EXPECT_EQ(Page(), 0);
  EXPECT_WTEXT(Text(Control(IDC_LABEL_WELCOME)), e.welcome);
  // The memo is compared whole, so the line breaks after its single sentence count too.
  EXPECT_WTEXT(Text(Control(IDC_MEMO1)), std::wstring(e.memo1FirstLine) + L"\r\n\r\n\r\n\r\n\r\n\r\n");
  EXPECT_WTEXT(Text(Control(IDC_LABEL_COMPANY_ALL1)), e.company);
  EXPECT_WTEXT(Text(Control(IDC_BUTTON_PRIOR1)), e.prior);
  EXPECT_WTEXT(Text(Control(IDC_BUTTON_NEXT1)), e.next);
  EXPECT_WTEXT(Text(Control(IDC_BUTTON_CANCEL1)), e.cancel);
  EXPECT_FALSE(IsWindowEnabled(Control(IDC_BUTTON_PRIOR1)));
  EXPECT_EQ(e2e::FocusOf(form_), Control(IDC_BUTTON_NEXT1));
  // Prior is missing from the list because it is disabled on this page, and Tab passes over
  // disabled controls.
  EXPECT_EQ(e2e::TabOrder(form_, Control(IDC_MEMO1)),
            (std::vector<int>{IDC_MEMO1, IDC_BUTTON_NEXT1, IDC_BUTTON_CANCEL1}));
  Screenshot("welcome");
}

TEST_F(Wizard, CancelOnTheWelcomePageEndsWithoutAQuestion) {
  ASSERT_NO_FATAL_FAILURE(StartForm());
  Click(Control(IDC_BUTTON_CANCEL1));
  // A question box would keep the process waiting for an answer, so a plain exit with 0 also shows
  // that none was asked.
  EXPECT_EQ(setup_.WaitExit(), 0);
}

TEST_F(Wizard, WalkThePagesToInstalling) {
  ASSERT_NO_FATAL_FAILURE(StartForm());
  const TExpected& e = Expect();

  // Enter on the focused Next button.
  e2e::PressKey(e2e::FocusOf(form_), VK_RETURN);
  ASSERT_TRUE(WaitPage(1));
  // WaitPage goes by the visible button alone; the focus may arrive a moment later and is waited
  // for separately.
  EXPECT_TRUE(e2e::WaitUntil([&] { return e2e::FocusOf(form_) == Control(IDC_BUTTON_NEXT2); }));
  EXPECT_WTEXT(Text(Control(IDC_LABEL_DEST_FOLDER)), e.destFolder);
  EXPECT_WTEXT(Text(Control(IDC_LABEL4)), e.label4);
  EXPECT_WTEXT(Text(Control(IDC_LABEL_DIR)), e.labelDir);
  EXPECT_WTEXT(Text(Control(IDC_LABEL_INSTALLATION_GUIDES)), e.guides);
  EXPECT_WTEXT(Text(Control(IDC_BUTTON_CHG_DIR)), e.browse);
  EXPECT_WTEXT(Text(Control(IDC_EDIT_DIR)), DefaultFolder());
  EXPECT_EQ(e2e::TabOrder(form_, Control(IDC_EDIT_DIR)),
            (std::vector<int>{IDC_EDIT_DIR, IDC_BUTTON_CHG_DIR, IDC_BUTTON_PRIOR2, IDC_BUTTON_NEXT2,
                              IDC_BUTTON_CANCEL2}));
  Screenshot("destination");

  // Back with the Prior accelerator, forward with Next's.
  e2e::PressAlt(e2e::FocusOf(form_), e.priorKey);
  ASSERT_TRUE(WaitPage(0));
  // The focus does not stay on the hidden Prior button.
  EXPECT_TRUE(e2e::WaitUntil([&] { return e2e::FocusOf(form_) == Control(IDC_BUTTON_NEXT1); }));
  // N is the accelerator of Next in all three languages, whereas Prior's differs (B in both
  // Chinese texts, P in English) and comes from the expected texts.
  e2e::PressAlt(e2e::FocusOf(form_), L'N');
  ASSERT_TRUE(WaitPage(1));

  // A typed folder is normalised, made, and summarised.
  const std::wstring typed = Env(L"ZX_E2E_WORK") + L"\\dest\\Sub Folder";
  // With dest gone, the folder found after Next must have been made by the wizard, both levels of
  // it.
  DeleteTree(Env(L"ZX_E2E_WORK") + L"\\dest");
  e2e::SetText(Control(IDC_EDIT_DIR), typed);
  // Tab from Next to Cancel, on to the folder, and Enter there presses the
  // page's default button.
  e2e::PressKey(e2e::FocusOf(form_), VK_TAB);
  // The next key goes to whatever FocusOf returns at that moment, so the first Tab must have taken
  // effect before the second is sent.
  ASSERT_TRUE(e2e::WaitUntil([&] { return e2e::FocusOf(form_) == Control(IDC_BUTTON_CANCEL2); }));
  e2e::PressKey(e2e::FocusOf(form_), VK_TAB);
  ASSERT_TRUE(e2e::WaitUntil([&] { return e2e::FocusOf(form_) == Control(IDC_EDIT_DIR); }));
  e2e::PressKey(Control(IDC_EDIT_DIR), VK_RETURN);
  ASSERT_TRUE(WaitPage(2));
  // The edit belongs to the page just left; its text can still be read while hidden, and now ends
  // in the added backslash.
  EXPECT_WTEXT(Text(Control(IDC_EDIT_DIR)), typed + L"\\");
  EXPECT_TRUE(IsFolder(typed));
  EXPECT_WTEXT(Text(Control(IDC_LABEL5)), e.ready);
  EXPECT_WTEXT(Text(Control(IDC_LABEL6)), e.label6);
  EXPECT_WTEXT(Text(Control(IDC_LABEL8)), e.label8);
  EXPECT_WTEXT(Text(Control(IDC_BUTTON_NEXT3)), e.install);
  // Each heading is followed by a blank line and its value, indented by four spaces. The folder
  // appears in its normalised form, with the closing backslash.
  EXPECT_WTEXT(Text(Control(IDC_MEMO_INFO)), std::wstring(e.setupTypeHeading) + L"\r\n\r\n    " + e.setupType +
                                                 L"\r\n\r\n" + e.destFolder + L"\r\n\r\n    " + typed +
                                                 L"\\\r\n\r\n");
  EXPECT_EQ(e2e::FocusOf(form_), Control(IDC_BUTTON_NEXT3));
  EXPECT_EQ(e2e::TabOrder(form_, Control(IDC_MEMO_INFO)),
            (std::vector<int>{IDC_MEMO_INFO, IDC_BUTTON_PRIOR3, IDC_BUTTON_NEXT3, IDC_BUTTON_CANCEL3}));
  Screenshot("ready");

  // Back shows the normalised folder; No keeps the page.
  Click(Control(IDC_BUTTON_PRIOR3));
  ASSERT_TRUE(WaitPage(1));
  EXPECT_WTEXT(Text(Control(IDC_EDIT_DIR)), typed + L"\\");
  Click(Control(IDC_BUTTON_CANCEL2));
  ASSERT_NO_FATAL_FAILURE(AnswerCancelQuestion(false));
  EXPECT_EQ(Page(), 1);
  Click(Control(IDC_BUTTON_NEXT2));
  ASSERT_TRUE(WaitPage(2));
  Click(Control(IDC_BUTTON_CANCEL3));
  ASSERT_NO_FATAL_FAILURE(AnswerCancelQuestion(false));
  EXPECT_EQ(Page(), 2);

  // Install shows the installing page.
  Click(Control(IDC_BUTTON_NEXT3));
  // Page() asks only whether a button is visible, so the fourth Next identifies this page although
  // it is disabled.
  ASSERT_TRUE(WaitPage(3));
  EXPECT_WTEXT(Text(Control(IDC_LABELINSTALL)), e.installing);
  EXPECT_WTEXT(Text(Control(IDC_LABEL10)), e.label10);
  EXPECT_WTEXT(Text(Control(IDC_LABEL11)), e.label11);
  EXPECT_WTEXT(Text(Control(IDC_MEMO_INSTALL)), e.memoInstall);
  EXPECT_WTEXT(Text(Control(IDC_LABEL_INSTALL2)), L"");
  EXPECT_FALSE(IsWindowEnabled(Control(IDC_BUTTON_PRIOR4)));
  EXPECT_FALSE(IsWindowEnabled(Control(IDC_BUTTON_NEXT4)));
  EXPECT_TRUE(IsWindowEnabled(Control(IDC_BUTTON_CANCEL4)));
  Screenshot("installing");
  Click(Control(IDC_BUTTON_CANCEL4));
  // The box is waited for here as well, so that the screenshot is taken while it is open;
  // AnswerCancelQuestion then deals with the same box.
  const HWND box = WaitDialog();
  ASSERT_NE(box, nullptr);
  Screenshot("confirm-cancel");
  ASSERT_NO_FATAL_FAILURE(AnswerCancelQuestion(true));
  EXPECT_EQ(setup_.WaitExit(), 0);
}

TEST_F(Wizard, AFolderThatCannotBeMadeShowsTheErrorBox) {
  ASSERT_NO_FATAL_FAILURE(StartForm());
  Click(Control(IDC_BUTTON_NEXT1));
  ASSERT_TRUE(WaitPage(1));
  // No drive Q: exists in the test prefix.
  e2e::SetText(Control(IDC_EDIT_DIR), L"Q:\\Nowhere\\Deeper");
  Click(Control(IDC_BUTTON_NEXT2));
  const HWND box = WaitDialog();
  ASSERT_NE(box, nullptr);
  // The box carries the application title, which differs from the form's own caption.
  EXPECT_WTEXT(Text(box), Expect().applicationTitle);
  const auto texts = e2e::StaticTexts(box);
  ASSERT_FALSE(texts.empty());
  EXPECT_WTEXT(texts.back(), Expect().folderError);
  EXPECT_WTEXT(Text(GetDlgItem(box, IDOK)), L"OK");
  EXPECT_TRUE(e2e::HasIconControl(box));
  Screenshot("folder-error");
  Click(GetDlgItem(box, IDOK));
  // The box must be gone before the page is used again, and before WaitDialog below, which could
  // otherwise find the old box.
  ASSERT_TRUE(e2e::WaitUntil([&] { return NoDialog(); }));
  EXPECT_EQ(Page(), 1);
  // The backslash was added although the folder was refused: normalising comes before the attempt
  // to make it, and the result stays in the edit.
  EXPECT_WTEXT(Text(Control(IDC_EDIT_DIR)), L"Q:\\Nowhere\\Deeper\\");

  // An empty folder is refused the same way.
  e2e::SetText(Control(IDC_EDIT_DIR), L"");
  Click(Control(IDC_BUTTON_NEXT2));
  const HWND again = WaitDialog();
  ASSERT_NE(again, nullptr);
  Click(GetDlgItem(again, IDOK));
  ASSERT_TRUE(e2e::WaitUntil([&] { return NoDialog(); }));
  EXPECT_EQ(Page(), 1);

  // Yes on the cancel question ends the setup with exit code 0.
  Click(Control(IDC_BUTTON_CANCEL2));
  ASSERT_NO_FATAL_FAILURE(AnswerCancelQuestion(true));
  EXPECT_EQ(setup_.WaitExit(), 0);
}

TEST_F(Wizard, ASavedFolderIsProposedAsStored) {
  HKEY key;
  // Opens the key or makes it when missing, so the test does not depend on an earlier
  // installation.
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, UserKeyPath().c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  // Written without a closing backslash: were the saved folder normalised on its way to the edit,
  // the comparison below would fail.
  const std::wstring saved = L"D:\\Saved Place\\OCR";
  // REG_SZ data is counted in bytes and includes the terminating null: 18 characters here make (18
  // + 1) * 2 = 38 bytes.
  RegSetValueExW(key, L"InstallPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(saved.c_str()),
                 static_cast<DWORD>((saved.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  ASSERT_NO_FATAL_FAILURE(StartForm());
  Click(Control(IDC_BUTTON_NEXT1));
  ASSERT_TRUE(WaitPage(1));
  EXPECT_WTEXT(Text(Control(IDC_EDIT_DIR)), saved);
  // The value lives in the user's registry and outlasts this setup, so it is removed lest later
  // runs be offered this folder.
  DeleteSavedFolder();
  // Posted, not sent, so the test does not wait inside the call for the form to handle it.
  PostMessageW(form_, WM_CLOSE, 0, 0);
  EXPECT_EQ(setup_.WaitExit(), 0);
}

TEST_F(Wizard, OnlyTheTraditionalArchiveNamesItsRegion) {
  // Only 950.dat is put into the folder.
  ASSERT_NO_FATAL_FAILURE(StartForm(false, true));
  EXPECT_WTEXT(Text(form_), Expect().captionTaiwan);
  PostMessageW(form_, WM_CLOSE, 0, 0);
  EXPECT_EQ(setup_.WaitExit(), 0);
}

TEST_F(Wizard, BothArchivesPreferTheSimplifiedOne) {
  ASSERT_NO_FATAL_FAILURE(StartForm(true, true));
  EXPECT_WTEXT(Text(form_), Expect().caption);
  PostMessageW(form_, WM_CLOSE, 0, 0);
  EXPECT_EQ(setup_.WaitExit(), 0);
}

TEST_F(Wizard, BrowseProposesTheChosenFolderWithTheProductName) {
  ASSERT_NO_FATAL_FAILURE(StartForm());
  Click(Control(IDC_BUTTON_NEXT1));
  ASSERT_TRUE(WaitPage(1));
  const std::wstring before = Text(Control(IDC_EDIT_DIR));

  // Cancel in the picker leaves the folder alone.
  Click(Control(IDC_BUTTON_CHG_DIR));
  HWND picker = WaitDialog();
  ASSERT_NE(picker, nullptr);
  bool titled = false;
  // The picker has several static texts, and the title may be any of them, so all are searched.
  for (const auto& text : e2e::StaticTexts(picker)) titled = titled || text == Expect().browseTitle;
  EXPECT_TRUE(titled) << "the picker does not show the title text";
  Screenshot("browse");
  Click(GetDlgItem(picker, IDCANCEL));
  ASSERT_TRUE(e2e::WaitUntil([&] { return NoDialog(); }));
  EXPECT_WTEXT(Text(Control(IDC_EDIT_DIR)), before);

  // OK takes the folder the picker starts on, the desktop.
  Click(Control(IDC_BUTTON_CHG_DIR));
  picker = WaitDialog();
  ASSERT_NE(picker, nullptr);
  // The picker may open with OK still disabled, and a click on a disabled button does nothing.
  ASSERT_TRUE(e2e::WaitUntil([&] { return IsWindowEnabled(GetDlgItem(picker, IDOK)) != FALSE; }));
  Click(GetDlgItem(picker, IDOK));
  ASSERT_TRUE(e2e::WaitUntil([&] { return NoDialog(); }));
  wchar_t desktop[MAX_PATH] = {};
  // The final FALSE asks for the path only, without creating the folder.
  ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, desktop, CSIDL_DESKTOPDIRECTORY, FALSE));
  EXPECT_WTEXT(Text(Control(IDC_EDIT_DIR)), std::wstring(desktop) + L"\\" + Expect().shortName + L"\\");
  PostMessageW(form_, WM_CLOSE, 0, 0);
  EXPECT_EQ(setup_.WaitExit(), 0);
}

TEST_F(Wizard, TheCloseButtonEndsWithoutAQuestion) {
  ASSERT_NO_FATAL_FAILURE(StartForm());
  Click(Control(IDC_BUTTON_NEXT1));
  ASSERT_TRUE(WaitPage(1));
  // This is the message the title bar's close button produces. It is tried on the second page
  // because Cancel does ask a question there.
  PostMessageW(form_, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_EQ(setup_.WaitExit(), 0);
}

}  // namespace
