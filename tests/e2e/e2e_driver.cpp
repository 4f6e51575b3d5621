// Drives a real setup.exe under Wine the way a user would and checks what it
// shows. One run covers one system code page; the script starting it sets
// the locale and tells the expected language in ZX_E2E_LANG (1 simplified
// Chinese, 2 traditional Chinese, 3 English). The expected texts are written
// out here on their own, not taken from the program's tables.
//
// Environment: ZX_E2E_SETUP (Windows path of setup.exe), ZX_E2E_LANG,
// ZX_E2E_WORK (a scratch folder, emptied by the script), ZX_E2E_SHOTS (when
// set, the driver asks the script for a screenshot of every page and waits
// for its answer file in ZX_E2E_WORK).
#include <windows.h>

#include <shlobj.h>
#include <shobjidl.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <fstream>
#include <sstream>
#include <functional>
#include <string>
#include <vector>

#include "e2e_files.h"
#include "window_probe.h"
#include "wizard_win32/control_ids.h"

namespace {

using namespace e2e;

using e2e::Click;
using e2e::Text;

struct TExpected {
  unsigned codePage;
  const wchar_t* caption;          // form caption with "936.dat"
  const wchar_t* captionTaiwan;    // form caption with only "950.dat"
  const wchar_t* applicationTitle; // title of the error box
  const wchar_t* welcome;
  const wchar_t* memo1FirstLine;
  const wchar_t* company;
  const wchar_t* prior;
  const wchar_t* next;
  const wchar_t* cancel;
  wchar_t priorKey;
  const wchar_t* destFolder;
  const wchar_t* label4;
  const wchar_t* labelDir;
  const wchar_t* guides;
  const wchar_t* browse;
  const wchar_t* browseTitle;
  const wchar_t* shortName;        // what a browsed folder gets
  const wchar_t* ready;
  const wchar_t* label6;
  const wchar_t* label8;
  const wchar_t* install;
  const wchar_t* setupTypeHeading;
  const wchar_t* setupType;
  const wchar_t* installing;
  const wchar_t* label10;
  const wchar_t* label11;
  const wchar_t* memoInstall;
  const wchar_t* cancelQuestion;
  const wchar_t* folderError;
  const wchar_t* defaultFolderName;  // below Program Files, edition code 1
  const wchar_t* editionLabel;
  const wchar_t* linkName;         // the product's shortcuts
  const wchar_t* readmeLink;       // the extra shortcuts
  const wchar_t* uninstallLink;
  const wchar_t* copyError;        // the retry question's first and last lines
  const wchar_t* retry;
};

const TExpected kExpected[3] = {
    {936, L"TolvaneOCR(简体版) 安装向导", L"TolvaneOCR(繁体版) 安装向导", L"TolvaneOCR(简体版)安装系统",
     L"欢迎使用 TolvaneOCR(简体版) 安装向导",
     L"安装向导将要在您的计算机中安装 TolvaneOCR(简体版)  。要继续，请单击\"下一步\"。",
     L"Tolvane软件开发有限公司", L"<上一步(&B)", L"下一步(&N)>", L"取消", L'B', L"安装目标文件夹",
     L"单击“下一步”安装到此文件夹，或单击“更改”安装到不同的文件夹中。", L"将 TolvaneOCR(简体版) 安装到：",
     L"安装向导", L"更改(&C)", L"更改安装目标文件夹", L"TolvaneOCR", L"已做好安装程序的准备",
     L"向导准备开始安装", L"当前设置", L"安装(&I)", L"安装类型", L"典型", L"正在安装TolvaneOCR(简体版)",
     L"正在安装您选择的程序。", L"状态:", L"安装向导正在安装 TolvaneOCR(简体版) ，请稍候。这需要几分钟的时间。",
     L"要取消安装 TolvaneOCR ?", L"请选择正确的目录!", L"TolvaneOCR(简体版)专业版", L"专业版",
     L"TolvaneOCR", L"OCR介绍文档", L"卸载OCR", L"拷贝文件出错（可能文件正在使用）：", L"是否重试？"},
    {950, L"TolvaneOCR(簡體版) 安裝向導", L"TolvaneOCR(繁體版) 安裝向導", L"TolvaneOCR(簡體版)安裝繫統",
     L"歡迎使用 TolvaneOCR(簡體版) 安裝向導",
     L"安裝向導將要在您的計算機中安裝 TolvaneOCR(簡體版)  。要繼續，請單擊\"下一步\"。",
     L"Tolvane軟件開發有限公司", L"<上一步(&B)", L"下一步(&N)>", L"取消", L'B', L"安裝目標文件夾",
     L"單擊“下一步”安裝到此文件夾，或單擊“更改”安裝到不同的文件夾中。", L"將 TolvaneOCR(簡體版) 安裝到：",
     L"安裝向導", L"更改(&C)", L"更改安裝目標文件夾", L"TolvaneOCR", L"已做好安裝程序的準備",
     L"向導準備開始安裝", L"當前設置", L"安裝(&I)", L"安裝類型", L"典型", L"正在安裝TolvaneOCR(簡體版)",
     L"正在安裝您選擇的程序。", L"狀態:", L"安裝向導正在安裝 TolvaneOCR(簡體版) ，請稍候。這需要幾分鐘的時間。",
     L"要取消安裝 TolvaneOCR ?", L"請選擇正確的目錄!", L"TolvaneOCR(簡體版)專業版", L"專業版",
     L"TolvaneOCR", L"OCR介紹文檔", L"卸載OCR", L"拷貝文件出錯（可能文件正在使用）：", L"是否重試？"},
    {1252, L"Tolvane OCR(ChineseSimplified) Installation Guides", L"Tolvane OCR(ChineseTraditional) Installation Guides",
     L"Tolvane OCR(ChineseSimplified) Setup", L"Welcome to the setup for Tolvane OCR(ChineseSimplified)",
     L"The setup will install Tolvane OCR(ChineseSimplified) on your computer. To continue,click Next.",
     L"Tolvane Software Development CO., LTD.", L"<&Prior", L"&Next>", L"Cancel", L'P', L"Destination folder",
     L"To install to this folder,click Next. To Install a different folder,click Browse and select another folder.",
     L"Tolvane OCR(ChineseSimplified) Destination Folder:", L"Installation Guides", L"&Browse",
     L"Select another folder", L"Tolvane OCR", L"Ready for install", L"Ready for install", L"Current Option",
     L"&Install", L"Setup Type", L"Typical", L"Installing...Tolvane OCR(ChineseSimplified)", L"Now installing...",
     L"Status:",
     L"Tolvane OCR(ChineseSimplified) Installation guide is being installed, please wait.This requires a few "
     L"minutes of time.",
     L"Canel SetupTolvane OCR ?", L"Please choose the correct folder.", L"Tolvane OCR(ChineseSimplified)Professional",
     L"Professional", L"Tolvane OCR", L"OCR Readme", L"Uninstall OCR", L"Copy file error. File is likely to be used.", L"Retry?"},
};

int Language() { return _wtoi(Env(L"ZX_E2E_LANG").c_str()); }
const TExpected& Expect() { return kExpected[Language() - 1]; }

std::wstring Utf8ToW(const std::string& s) {
  std::wstring out(s.size(), L'\0');
  out.resize(MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), &out[0],
                                 static_cast<int>(out.size())));
  return out;
}

// Gives a ZIP archive without a comment the comment `text`: still a valid
// archive, with other bytes.
void AppendZipComment(const std::wstring& path, const std::string& text) {
  std::string bytes = ReadAll(path);
  ASSERT_GE(bytes.size(), 22u);
  ASSERT_EQ(bytes.compare(bytes.size() - 22, 4, "PK\x05\x06"), 0) << "the archive has a comment already";
  bytes[bytes.size() - 2] = static_cast<char>(text.size() & 0xFF);
  bytes[bytes.size() - 1] = static_cast<char>(text.size() >> 8);
  WriteBytes(path, bytes + text);
}

// Readable failure messages for wide texts.
#define EXPECT_WTEXT(actual, expected) EXPECT_EQ(WToUtf8(actual), WToUtf8(expected))

bool IsFolder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Asks the starting script for a screenshot of the screen and waits until it
// has been taken.
void Screenshot(const char* name) {
  if (Env(L"ZX_E2E_SHOTS").empty()) return;
  static int serial = 0;
  char numbered[96];
  std::snprintf(numbered, sizeof numbered, "%02d-%s", ++serial, name);
  const std::wstring ack = Env(L"ZX_E2E_WORK") + L"\\shot-" + Utf8ToW(numbered) + L".done";
  Sleep(300);  // let the last paint reach the X server
  std::printf("@@SHOT %s\n", numbered);
  std::fflush(stdout);
  e2e::WaitUntil([&] { return GetFileAttributesW(ack.c_str()) != INVALID_FILE_ATTRIBUTES; }, 20000);
}

// The user key of the wizard on this system, with edition code 1, without
// the trailing backslash of the wizard's own spelling (the registry does not
// open such a path).
std::wstring UserKeyPath() {
  return L"Software\\Tolvane\\TolvaneOCR\\" + std::to_wstring(GetACP()) + L"\\" + Expect().editionLabel;
}

void DeleteSavedFolder() {
  HKEY key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, UserKeyPath().c_str(), 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
    RegDeleteValueW(key, L"InstallPath");
    RegCloseKey(key);
  }
}

// A distribution folder with setup.exe, the chosen archives and ocr.ini
// (edition code 1), and the setup started from it.
class Wizard : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(Language(), 1);
    ASSERT_LE(Language(), 3);
    ASSERT_EQ(GetACP(), Expect().codePage) << "the locale does not give the expected code page";
    DeleteSavedFolder();
  }

  // Starts setup from a fresh distribution folder named after the test.
  // `payload` names a real payload to install (a folder of
  // ZX_E2E_PAYLOADS), else a bare archive stands in.
  void Start(bool simplified = true, bool traditional = false, const wchar_t* payload = nullptr,
             const std::wstring& arguments = L"") {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dist_ = Env(L"ZX_E2E_WORK") + L"\\dist-" + Utf8ToW(info->name());
    DeleteTree(dist_);
    ASSERT_TRUE(CreateDirectoryW(dist_.c_str(), nullptr) || IsFolder(dist_));
    ASSERT_TRUE(CopyFileW(Env(L"ZX_E2E_SETUP").c_str(), (dist_ + L"\\setup.exe").c_str(), FALSE));
    // Start-up only looks for the archives; their contents matter later.
    if (payload != nullptr) {
      ASSERT_TRUE(CopyFileW((Env(L"ZX_E2E_PAYLOADS") + L"\\" + payload + L"\\936.dat").c_str(),
                            (dist_ + L"\\936.dat").c_str(), FALSE));
    } else if (simplified) {
      WriteBytes(dist_ + L"\\936.dat", "PK\x05\x06");
    }
    if (traditional) WriteBytes(dist_ + L"\\950.dat", "PK\x05\x06");
    WriteBytes(dist_ + L"\\ocr.ini", ocrIni_);
    // Signed as a vendor signs a folder laid out by hand; then changed as a
    // test wants it.
    if (payload != nullptr || simplified || traditional) {
      ASSERT_NO_FATAL_FAILURE(SignDistribution());
    }
    if (alter_) alter_(dist_);
    ASSERT_TRUE(setup_.Start(dist_ + L"\\setup.exe", dist_, arguments));
  }

  void SignDistribution() { ASSERT_TRUE(e2e::SignDistribution(dist_)) << "the distribution was not signed"; }

  // Starts setup and waits for the wizard form.
  void StartForm(bool simplified = true, bool traditional = false, const wchar_t* payload = nullptr,
                 const std::wstring& arguments = L"") {
    ASSERT_NO_FATAL_FAILURE(Start(simplified, traditional, payload, arguments));
    ASSERT_NO_FATAL_FAILURE(WaitForm());
  }

  // Waits for the form of the setup started and its first page's focus.
  void WaitForm() {
    form_ = e2e::WaitTopWindow(setup_.Id(), WIZARD_FORM_CLASS);
    ASSERT_NE(form_, nullptr) << "no wizard window";
    ASSERT_TRUE(e2e::WaitUntil([&] { return IsWindowVisible(Control(IDC_BUTTON_NEXT1)) != FALSE; }));
    // Keys go to the focused control: wait until the form has given it.
    ASSERT_TRUE(e2e::WaitUntil([&] { return e2e::FocusOf(form_) == Control(IDC_BUTTON_NEXT1); }));
  }

  HWND Control(int id) const { return GetDlgItem(form_, id); }

  // The page whose Next (or Finish) button is showing; -1 for none.
  int Page() const {
    const int ids[] = {IDC_BUTTON_NEXT1, IDC_BUTTON_NEXT2, IDC_BUTTON_NEXT3, IDC_BUTTON_NEXT4, IDC_BUTTON_FINISH};
    int page = -1;
    for (int i = 0; i < 5; ++i) {
      if (IsWindowVisible(Control(ids[i]))) {
        if (page != -1) return -2;  // two pages at once
        page = i;
      }
    }
    return page;
  }

  bool WaitPage(int page) {
    return e2e::WaitUntil([&] { return Page() == page; }, 10000);
  }

  // The message box of the setup that is showing now.
  HWND WaitDialog() { return e2e::WaitTopWindow(setup_.Id(), L"#32770"); }

  bool NoDialog() { return e2e::TopWindows(setup_.Id(), L"#32770").empty(); }

  std::wstring DefaultFolder() const {
    DWORD type = 0;
    GetBinaryTypeW(Env(L"ZX_E2E_SETUP").c_str(), &type);
    BOOL wow64 = FALSE;
    IsWow64Process(GetCurrentProcess(), &wow64);
    // A 32-bit setup on 64-bit Windows sees the 32-bit Program Files.
    const bool emulated = type == SCS_32BIT_BINARY && (sizeof(void*) == 8 || wow64);
    return std::wstring(L"C:\\") + (emulated ? L"Program Files (x86)\\" : L"Program Files\\") +
           Expect().defaultFolderName + L"\\";
  }

  // Answers the confirmation dialog that Cancel shows.
  void AnswerCancelQuestion(bool yes) {
    const HWND box = WaitDialog();
    ASSERT_NE(box, nullptr) << "no confirmation";
    EXPECT_WTEXT(Text(box), L"Confirm");
    EXPECT_WTEXT(Text(GetDlgItem(box, IDYES)), L"&Yes");
    EXPECT_WTEXT(Text(GetDlgItem(box, IDNO)), L"&No");
    EXPECT_TRUE(e2e::HasIconControl(box));
    const auto texts = e2e::StaticTexts(box);
    ASSERT_FALSE(texts.empty());
    EXPECT_WTEXT(texts.back(), Expect().cancelQuestion);
    Click(GetDlgItem(box, yes ? IDYES : IDNO));
    ASSERT_TRUE(e2e::WaitUntil([&] { return !IsWindow(box) || !IsWindowVisible(box); }));
  }

  std::wstring dist_;
  std::string ocrIni_ = "[System]\r\nEdition=1\r\n";
  // What a test changes in the signed folder before the setup starts.
  std::function<void(const std::wstring& dist)> alter_;
  e2e::TProcess setup_;
  HWND form_ = nullptr;
};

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
  alter_ = [](const std::wstring& d) { AppendZipComment(d + L"\\936.dat", "changed"); };
  ASSERT_NO_FATAL_FAILURE(Start(true, false, L"good"));
  alter_ = nullptr;
  const HWND box = WaitDialog();
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(e2e::TopWindows(setup_.Id(), WIZARD_FORM_CLASS).empty()) << "a wizard window shows";
  const auto texts = e2e::StaticTexts(box);
  ASSERT_FALSE(texts.empty());
  const wchar_t* opening[] = {L"文件 ", L"檔案 ", L"The file "};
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
  EXPECT_EQ(frame.left, 67);
  EXPECT_EQ(frame.top, 48);
  const LONG style = GetWindowLongW(form_, GWL_STYLE);
  EXPECT_TRUE(style & WS_MINIMIZEBOX);
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);
  EXPECT_FALSE(style & WS_THICKFRAME);
  // Controls sit where the layout puts them, inside the page frame.
  RECT memo;
  GetWindowRect(Control(IDC_MEMO1), &memo);
  MapWindowPoints(nullptr, form_, reinterpret_cast<POINT*>(&memo), 2);
  EXPECT_EQ(memo.right - memo.left, 324);
  EXPECT_EQ(memo.bottom - memo.top, 153);
  RECT next;
  GetWindowRect(Control(IDC_BUTTON_NEXT1), &next);
  MapWindowPoints(nullptr, form_, reinterpret_cast<POINT*>(&next), 2);
  EXPECT_EQ(next.left - memo.left, 392 - 258);
  EXPECT_EQ(next.top - memo.top, 312 - 72);
  EXPECT_EQ(next.right - next.left, 81);
  EXPECT_EQ(next.bottom - next.top, 25);
}

TEST_F(Wizard, WelcomePage) {
  const std::wstring keyPath = UserKeyPath();
  RegDeleteTreeW(HKEY_CURRENT_USER, keyPath.c_str());
  ASSERT_NO_FATAL_FAILURE(StartForm());
  const TExpected& e = Expect();
  // Start-up only reads the user key: a missing one is not made.
  HKEY key;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, keyPath.c_str(), 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  EXPECT_WTEXT(Text(form_), e.caption);
  EXPECT_EQ(Page(), 0);
  EXPECT_WTEXT(Text(Control(IDC_LABEL_WELCOME)), e.welcome);
  EXPECT_WTEXT(Text(Control(IDC_MEMO1)), std::wstring(e.memo1FirstLine) + L"\r\n\r\n\r\n\r\n\r\n\r\n");
  EXPECT_WTEXT(Text(Control(IDC_LABEL_COMPANY_ALL1)), e.company);
  EXPECT_WTEXT(Text(Control(IDC_BUTTON_PRIOR1)), e.prior);
  EXPECT_WTEXT(Text(Control(IDC_BUTTON_NEXT1)), e.next);
  EXPECT_WTEXT(Text(Control(IDC_BUTTON_CANCEL1)), e.cancel);
  EXPECT_FALSE(IsWindowEnabled(Control(IDC_BUTTON_PRIOR1)));
  EXPECT_EQ(e2e::FocusOf(form_), Control(IDC_BUTTON_NEXT1));
  EXPECT_EQ(e2e::TabOrder(form_, Control(IDC_MEMO1)),
            (std::vector<int>{IDC_MEMO1, IDC_BUTTON_NEXT1, IDC_BUTTON_CANCEL1}));
  Screenshot("welcome");
}

TEST_F(Wizard, CancelOnTheWelcomePageEndsWithoutAQuestion) {
  ASSERT_NO_FATAL_FAILURE(StartForm());
  Click(Control(IDC_BUTTON_CANCEL1));
  EXPECT_EQ(setup_.WaitExit(), 0);
}

TEST_F(Wizard, WalkThePagesToInstalling) {
  ASSERT_NO_FATAL_FAILURE(StartForm());
  const TExpected& e = Expect();

  // Enter on the focused Next button.
  e2e::PressKey(e2e::FocusOf(form_), VK_RETURN);
  ASSERT_TRUE(WaitPage(1));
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
  e2e::PressAlt(e2e::FocusOf(form_), L'N');
  ASSERT_TRUE(WaitPage(1));

  // A typed folder is normalised, made, and summarised.
  const std::wstring typed = Env(L"ZX_E2E_WORK") + L"\\dest\\Sub Folder";
  DeleteTree(Env(L"ZX_E2E_WORK") + L"\\dest");
  e2e::SetText(Control(IDC_EDIT_DIR), typed);
  // Tab from Next to Cancel, on to the folder, and Enter there presses the
  // page's default button.
  e2e::PressKey(e2e::FocusOf(form_), VK_TAB);
  ASSERT_TRUE(e2e::WaitUntil([&] { return e2e::FocusOf(form_) == Control(IDC_BUTTON_CANCEL2); }));
  e2e::PressKey(e2e::FocusOf(form_), VK_TAB);
  ASSERT_TRUE(e2e::WaitUntil([&] { return e2e::FocusOf(form_) == Control(IDC_EDIT_DIR); }));
  e2e::PressKey(Control(IDC_EDIT_DIR), VK_RETURN);
  ASSERT_TRUE(WaitPage(2));
  EXPECT_WTEXT(Text(Control(IDC_EDIT_DIR)), typed + L"\\");
  EXPECT_TRUE(IsFolder(typed));
  EXPECT_WTEXT(Text(Control(IDC_LABEL5)), e.ready);
  EXPECT_WTEXT(Text(Control(IDC_LABEL6)), e.label6);
  EXPECT_WTEXT(Text(Control(IDC_LABEL8)), e.label8);
  EXPECT_WTEXT(Text(Control(IDC_BUTTON_NEXT3)), e.install);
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
  EXPECT_WTEXT(Text(box), Expect().applicationTitle);
  const auto texts = e2e::StaticTexts(box);
  ASSERT_FALSE(texts.empty());
  EXPECT_WTEXT(texts.back(), Expect().folderError);
  EXPECT_WTEXT(Text(GetDlgItem(box, IDOK)), L"OK");
  EXPECT_TRUE(e2e::HasIconControl(box));
  Screenshot("folder-error");
  Click(GetDlgItem(box, IDOK));
  ASSERT_TRUE(e2e::WaitUntil([&] { return NoDialog(); }));
  EXPECT_EQ(Page(), 1);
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
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, UserKeyPath().c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  const std::wstring saved = L"D:\\Saved Place\\OCR";
  RegSetValueExW(key, L"InstallPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(saved.c_str()),
                 static_cast<DWORD>((saved.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  ASSERT_NO_FATAL_FAILURE(StartForm());
  Click(Control(IDC_BUTTON_NEXT1));
  ASSERT_TRUE(WaitPage(1));
  EXPECT_WTEXT(Text(Control(IDC_EDIT_DIR)), saved);
  DeleteSavedFolder();
  PostMessageW(form_, WM_CLOSE, 0, 0);
  EXPECT_EQ(setup_.WaitExit(), 0);
}

TEST_F(Wizard, OnlyTheTraditionalArchiveNamesItsRegion) {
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
  ASSERT_TRUE(e2e::WaitUntil([&] { return IsWindowEnabled(GetDlgItem(picker, IDOK)) != FALSE; }));
  Click(GetDlgItem(picker, IDOK));
  ASSERT_TRUE(e2e::WaitUntil([&] { return NoDialog(); }));
  wchar_t desktop[MAX_PATH] = {};
  ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, desktop, CSIDL_DESKTOPDIRECTORY, FALSE));
  EXPECT_WTEXT(Text(Control(IDC_EDIT_DIR)), std::wstring(desktop) + L"\\" + Expect().shortName + L"\\");
  PostMessageW(form_, WM_CLOSE, 0, 0);
  EXPECT_EQ(setup_.WaitExit(), 0);
}

TEST_F(Wizard, TheCloseButtonEndsWithoutAQuestion) {
  ASSERT_NO_FATAL_FAILURE(StartForm());
  Click(Control(IDC_BUTTON_NEXT1));
  ASSERT_TRUE(WaitPage(1));
  PostMessageW(form_, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_EQ(setup_.WaitExit(), 0);
}

// ------------------------------------------------------------------ display scale

// The system's display scale as a program started from now on reads it.
class TSystemDpi {
 public:
  TSystemDpi() {
    DWORD size = sizeof saved_;
    had_ = RegGetValueW(HKEY_CURRENT_USER, kKey, L"LogPixels", RRF_RT_REG_DWORD, nullptr, &saved_, &size) ==
           ERROR_SUCCESS;
  }
  ~TSystemDpi() {
    if (had_) {
      Set(static_cast<int>(saved_));
    } else {
      RegDeleteKeyValueW(HKEY_CURRENT_USER, kKey, L"LogPixels");
    }
  }
  TSystemDpi(const TSystemDpi&) = delete;
  TSystemDpi& operator=(const TSystemDpi&) = delete;
  static bool Set(int dpi) {
    const DWORD value = static_cast<DWORD>(dpi);
    return RegSetKeyValueW(HKEY_CURRENT_USER, kKey, L"LogPixels", REG_DWORD, &value, sizeof value) == ERROR_SUCCESS;
  }

 private:
  static constexpr const wchar_t* kKey = L"Control Panel\\Desktop";
  DWORD saved_ = 0;
  bool had_ = false;
};

// A control as the form shows it: identifier, class and place in the
// form's client area.
struct TShownControl {
  int id;
  std::wstring className;
  RECT place;
};
struct TShownPage {
  SIZE client;
  std::vector<TShownControl> controls;
};

TShownPage ShownPage(HWND form) {
  TShownPage page;
  RECT client;
  GetClientRect(form, &client);
  page.client = SIZE{client.right, client.bottom};
  for (HWND child = GetWindow(form, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    if (!IsWindowVisible(child)) continue;
    wchar_t className[64] = {};
    GetClassNameW(child, className, 64);
    RECT place;
    GetWindowRect(child, &place);
    MapWindowPoints(nullptr, form, reinterpret_cast<POINT*>(&place), 2);
    page.controls.push_back(TShownControl{GetDlgCtrlID(child), className, place});
  }
  return page;
}

// Within 3 pixels or 2 %, whichever is larger.
bool Near(double expected, LONG got) {
  return std::abs(static_cast<double>(got) - expected) <= std::max(3.0, std::abs(expected) * 0.02);
}

// The driver reads the form's places in the form's own pixels.
bool ReadInFormPixels() {
  using SetThreadDpiAwarenessContextFn = HANDLE(WINAPI*)(HANDLE);
  const auto setAwareness = reinterpret_cast<SetThreadDpiAwarenessContextFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetThreadDpiAwarenessContext")));
  if (setAwareness == nullptr) return false;
  setAwareness(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4)) /* per monitor, version 2 */);
  return true;
}

class DisplayScale : public Wizard {
 protected:
  // The first two pages as the form shows them at `dpi`.
  void PagesAt(int dpi, std::vector<TShownPage>& pages) {
    ASSERT_TRUE(TSystemDpi::Set(dpi));
    ASSERT_NO_FATAL_FAILURE(StartForm());
    pages.push_back(ShownPage(form_));
    Screenshot(("dpi" + std::to_string(dpi) + "-welcome").c_str());
    Click(Control(IDC_BUTTON_NEXT1));
    ASSERT_TRUE(WaitPage(1));
    pages.push_back(ShownPage(form_));
    Screenshot(("dpi" + std::to_string(dpi) + "-folder").c_str());
    PostMessageW(form_, WM_SYSCOMMAND, SC_CLOSE, 0);
    ASSERT_EQ(setup_.WaitExit(), 0);
  }
};

// At another display scale every visible control of the first two pages is
// where the form at 96 DPI has it, times the scale; a label fitted to its
// text is held to its place and height, its width within a tenth.
TEST_F(DisplayScale, TheFirstPagesAreTheLayoutTimesTheScale) {
  const int dpi = _wtoi(Env(L"ZX_E2E_DPI").c_str());
  if (dpi == 0) GTEST_SKIP() << "only for the run at another display scale (ZX_E2E_DPI)";
  ASSERT_TRUE(ReadInFormPixels());

  const TSystemDpi restore;
  std::vector<TShownPage> base, scaled;
  ASSERT_NO_FATAL_FAILURE(PagesAt(96, base));
  ASSERT_NO_FATAL_FAILURE(PagesAt(dpi, scaled));
  ASSERT_EQ(base.size(), 2u);
  ASSERT_EQ(scaled.size(), 2u);
  const double factor = dpi / 96.0;
  for (size_t page = 0; page < 2; ++page) {
    SCOPED_TRACE("page " + std::to_string(page) + " at " + std::to_string(dpi) + " DPI");
    EXPECT_EQ(base[page].client.cx, 628);
    EXPECT_EQ(base[page].client.cy, 368);
    EXPECT_TRUE(Near(628 * factor, scaled[page].client.cx)) << scaled[page].client.cx;
    EXPECT_TRUE(Near(368 * factor, scaled[page].client.cy)) << scaled[page].client.cy;
    ASSERT_EQ(base[page].controls.size(), scaled[page].controls.size());
    for (const TShownControl& before : base[page].controls) {
      const auto after = std::find_if(scaled[page].controls.begin(), scaled[page].controls.end(),
                                      [&](const TShownControl& c) { return c.id == before.id; });
      ASSERT_NE(after, scaled[page].controls.end()) << "control " << before.id;
      const RECT& a = before.place;
      const RECT& b = after->place;
      SCOPED_TRACE("control " + std::to_string(before.id) + " (" + WToUtf8(before.className) + ") " +
                   std::to_string(b.left) + "," + std::to_string(b.top) + "," + std::to_string(b.right) + "," +
                   std::to_string(b.bottom));
      const bool fitted = lstrcmpiW(before.className.c_str(), L"Static") == 0 && before.id != IDC_LABEL_COMPANY_ALL1;
      EXPECT_TRUE(Near(a.left * factor, b.left));
      EXPECT_TRUE(Near(a.top * factor, b.top));
      EXPECT_TRUE(Near((a.bottom - a.top) * factor, b.bottom - b.top));
      const double width = (a.right - a.left) * factor;
      if (fitted) {
        EXPECT_LE(std::abs(b.right - b.left - width), width * 0.1);
      } else {
        EXPECT_TRUE(Near(width, b.right - b.left));
      }
    }
  }
}

// ------------------------------------------------------------------ texts in their room

// The languages of /LANG=, in the order of the expectations above.
const wchar_t* const kLanguageOptions[3] = {L"zh-CN", L"zh-TW", L"en"};

// One control of the form as shown, whatever its page: its place in the
// form's client area and whether its whole text shows there, measured here
// with the font the control itself holds.
struct TMeasuredControl {
  int id = 0;
  RECT place = {};
  std::string fault;  // empty when the text is whole, inside the window and beside every picture
};

std::string Describe(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

// A hook of wizard_probe.dll (beside this driver) on the thread of `form`,
// run inside the setup; removed when this ends.
class TProbeHook {
 public:
  TProbeHook(HWND form, int kind, const char* procedure) {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring probe = self;
    probe = probe.substr(0, probe.find_last_of(L'\\') + 1) + L"wizard_probe.dll";
    const HMODULE module = LoadLibraryW(probe.c_str());
    EXPECT_NE(module, nullptr) << "no probe beside the driver";
    if (module == nullptr) return;
    const auto hook = reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(GetProcAddress(module, procedure)));
    hook_ = SetWindowsHookExW(kind, hook, module, GetWindowThreadProcessId(form, nullptr));
    EXPECT_NE(hook_, nullptr);
  }
  ~TProbeHook() {
    if (hook_ != nullptr) UnhookWindowsHookEx(hook_);
  }
  TProbeHook(const TProbeHook&) = delete;
  TProbeHook& operator=(const TProbeHook&) = delete;

 private:
  HHOOK hook_ = nullptr;
};

// The measurement runs inside the setup, where the controls' fonts are:
// the probe writes one line per control into the work folder.
std::vector<TMeasuredControl> MeasureTexts(HWND form) {
  std::vector<TMeasuredControl> measured;
  DWORD pid = 0;
  GetWindowThreadProcessId(form, &pid);
  const std::wstring report = Env(L"ZX_E2E_WORK") + L"\\texts-" + std::to_wstring(pid) + L".txt";
  DeleteFileW(report.c_str());
  {
    const TProbeHook probe(form, WH_GETMESSAGE, "ZxTextProbe");
    PostMessageW(form, RegisterWindowMessageW(L"ZxMeasureTexts"), 0, 0);
    EXPECT_TRUE(e2e::WaitUntil([&] { return GetFileAttributesW(report.c_str()) != INVALID_FILE_ATTRIBUTES; }, 15000))
        << "the probe wrote nothing";
  }
  std::istringstream lines(ReadAll(report));
  for (std::string line; std::getline(lines, line);) {
    TMeasuredControl control;
    std::istringstream fields(line);
    fields >> control.id >> control.place.left >> control.place.top >> control.place.right >> control.place.bottom;
    std::getline(fields, control.fault);
    if (!control.fault.empty() && control.fault[0] == ' ') control.fault.erase(0, 1);
    measured.push_back(control);
  }
  return measured;
}

// Every text of every page whole in its room, with the ready page's
// summary of a folder typed on the destination page.
void ExpectWholeTexts(HWND form, const std::string& where, std::vector<TMeasuredControl>* kept = nullptr) {
  const auto measured = MeasureTexts(form);
  EXPECT_GE(measured.size(), 40u) << where;
  for (const TMeasuredControl& control : measured) {
    EXPECT_EQ(control.fault, "") << where << ": control " << control.id << " at " << Describe(control.place);
  }
  if (kept != nullptr) *kept = measured;
}

class TextLayout : public Wizard {
 protected:
  // The wizard in `language` (1..3, through /LANG=) with its ready page's
  // summary written, measured at the display scale set now.
  void MeasureLanguage(int language, int dpi, std::vector<TMeasuredControl>* kept = nullptr) {
    const std::string where = WToUtf8(kLanguageOptions[language - 1]) + " at " + std::to_string(dpi) + " DPI";
    ASSERT_NO_FATAL_FAILURE(StartForm(true, false, nullptr, std::wstring(L"/LANG=") + kLanguageOptions[language - 1]));
    EXPECT_WTEXT(Text(Control(IDC_LABEL_WELCOME)), kExpected[language - 1].welcome) << where;
    Screenshot((WToUtf8(kLanguageOptions[language - 1]) + "-" + std::to_string(dpi) + "-welcome").c_str());
    Click(Control(IDC_BUTTON_NEXT1));
    ASSERT_TRUE(WaitPage(1));
    Screenshot((WToUtf8(kLanguageOptions[language - 1]) + "-" + std::to_string(dpi) + "-destination").c_str());
    e2e::SetText(Control(IDC_EDIT_DIR), Env(L"ZX_E2E_WORK") + L"\\measured\\Tolvane OCR");
    Click(Control(IDC_BUTTON_NEXT2));
    ASSERT_TRUE(WaitPage(2));
    Screenshot((WToUtf8(kLanguageOptions[language - 1]) + "-" + std::to_string(dpi) + "-ready").c_str());
    ExpectWholeTexts(form_, where, kept);
    PostMessageW(form_, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(setup_.WaitExit(), 0);
  }
};

// In each language, whatever the code page: /LANG= chooses it, and every
// label, button, check box and memo shows its whole text inside the
// window and beside the pictures.
TEST_F(TextLayout, EveryTextIsWholeInEveryLanguage) {
  if (!Env(L"ZX_E2E_DPI").empty()) GTEST_SKIP() << "the run at other display scales has its own";
  for (int language = 1; language <= 3; ++language) ASSERT_NO_FATAL_FAILURE(MeasureLanguage(language, 96));
}

// At 96, 144 and 192 DPI, in each language: every text whole, and every
// control its 96-DPI rectangle times the scale within 3 pixels, so that no
// label takes more lines at one scale than at another.
TEST_F(TextLayout, EveryTextIsWholeAtEveryScale) {
  if (Env(L"ZX_E2E_DPI").empty()) GTEST_SKIP() << "only for the run at other display scales (ZX_E2E_DPI)";
  ASSERT_TRUE(ReadInFormPixels());
  const TSystemDpi restore;
  const int scales[] = {96, 144, 192};
  for (int language = 1; language <= 3; ++language) {
    std::vector<TMeasuredControl> at[3];
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(TSystemDpi::Set(scales[i]));
      ASSERT_NO_FATAL_FAILURE(MeasureLanguage(language, scales[i], &at[i]));
    }
    for (int i = 1; i < 3; ++i) {
      ASSERT_EQ(at[i].size(), at[0].size());
      for (const TMeasuredControl& base : at[0]) {
        const auto scaled = std::find_if(at[i].begin(), at[i].end(),
                                         [&](const TMeasuredControl& c) { return c.id == base.id; });
        ASSERT_NE(scaled, at[i].end()) << base.id;
        const auto within = [&](LONG layout, LONG shown) { return std::abs(MulDiv(layout, scales[i], 96) - shown) <= 3; };
        const RECT& a = base.place;
        const RECT& b = scaled->place;
        EXPECT_TRUE(within(a.left, b.left) && within(a.top, b.top) && within(a.right, b.right) &&
                    within(a.bottom, b.bottom))
            << WToUtf8(kLanguageOptions[language - 1]) << ": control " << base.id << " at 96 DPI " << Describe(a)
            << ", at " << scales[i] << " DPI " << Describe(b);
      }
    }
  }
}

// ------------------------------------------------------------------ installation

// The names of the payload's entries in their stored order, read from its
// central directory (names stay readable in an encrypted archive).
std::vector<std::wstring> StoredNames(const std::wstring& archive) {
  std::ifstream in(archive.c_str(), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto u16 = [&](size_t at) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[at])) |
                                     static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 1])) << 8; };
  auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  std::vector<std::wstring> names;
  const size_t end = bytes.rfind(std::string("PK\x05\x06", 4));
  if (end == std::string::npos) return names;
  size_t at = u32(end + 16);
  for (unsigned i = 0, count = u16(end + 10); i < count && at + 46 <= bytes.size(); ++i) {
    const unsigned nameLength = u16(at + 28);
    std::wstring name = Utf8ToW(bytes.substr(at + 46, nameLength));
    std::replace(name.begin(), name.end(), L'/', L'\\');
    names.push_back(name);
    at += 46 + nameLength + u16(at + 30) + u16(at + 32);
  }
  return names;
}

// The record's time value of a file, worked out here on its own.
long long PackedTime(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return -1;
  FILETIME local;
  SYSTEMTIME t;
  FileTimeToLocalFileTime(&data.ftLastWriteTime, &local);
  FileTimeToSystemTime(&local, &t);
  const unsigned date = (t.wYear - 1980) << 9 | t.wMonth << 5 | t.wDay;
  const unsigned time = t.wHour << 11 | t.wMinute << 5 | t.wSecond / 2;
  return static_cast<int>(date << 16 | time);
}

std::wstring ShellFolder(const wchar_t* name) {
  wchar_t value[MAX_PATH * 2] = {};
  DWORD bytes = sizeof value - sizeof(wchar_t);
  RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", name,
               RRF_RT_REG_SZ, nullptr, value, &bytes);
  return value;
}

struct TLink {
  bool loaded = false;
  std::wstring target, workingFolder, description;
};

TLink ReadLink(const std::wstring& file) {
  TLink link;
  IShellLinkW* shell = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&shell))))
    return link;
  IPersistFile* persist = nullptr;
  if (SUCCEEDED(shell->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist)))) {
    if (SUCCEEDED(persist->Load(file.c_str(), STGM_READ))) {
      wchar_t text[MAX_PATH * 2] = {};
      link.loaded = true;
      shell->GetPath(text, MAX_PATH * 2, nullptr, SLGP_RAWPATH);
      link.target = text;
      text[0] = 0;
      shell->GetWorkingDirectory(text, MAX_PATH * 2);
      link.workingFolder = text;
      text[0] = 0;
      shell->GetDescription(text, MAX_PATH * 2);
      link.description = text;
    }
    persist->Release();
  }
  shell->Release();
  return link;
}

std::wstring SavedFolder() {
  wchar_t value[MAX_PATH * 2] = {};
  DWORD bytes = sizeof value - sizeof(wchar_t);
  if (RegGetValueW(HKEY_CURRENT_USER, UserKeyPath().c_str(), L"InstallPath", RRF_RT_REG_SZ, nullptr, value,
                   &bytes) != ERROR_SUCCESS)
    return L"<none>";
  return value;
}

// Files below `folder`, relative, sorted.
void ListFiles(const std::wstring& folder, const std::wstring& prefix, std::vector<std::wstring>& files) {
  WIN32_FIND_DATAW data;
  const HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      ListFiles(folder + L"\\" + name, prefix + name + L"\\", files);
    } else {
      files.push_back(prefix + name);
    }
  } while (FindNextFileW(find, &data));
  FindClose(find);
  std::sort(files.begin(), files.end());
}


// Top-level windows of a class in any process.
struct TClassFind {
  const wchar_t* className;
  std::vector<HWND> found;
};

BOOL CALLBACK CollectOfClass(HWND window, LPARAM param) {
  auto* find = reinterpret_cast<TClassFind*>(param);
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  if (IsWindowVisible(window) && lstrcmpiW(name, find->className) == 0) find->found.push_back(window);
  return TRUE;
}

std::vector<HWND> WindowsOfClass(const wchar_t* className) {
  TClassFind find{className, {}};
  EnumWindows(CollectOfClass, reinterpret_cast<LPARAM>(&find));
  return find.found;
}

// The demo product's window once it shows; null when it does not.
HWND WaitDemoWindow() {
  HWND demo = nullptr;
  e2e::WaitUntil([&] {
    const auto found = WindowsOfClass(L"TolvaneOCRDemo");
    demo = found.empty() ? nullptr : found[0];
    return demo != nullptr;
  }, 15000);
  return demo;
}

class Installation : public Wizard {
 protected:
  void SetUp() override {
    Wizard::SetUp();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  }
  void TearDown() override { CoUninitialize(); }

  std::wstring Folder(const wchar_t* name) const { return Env(L"ZX_E2E_WORK") + L"\\" + name + L"\\"; }

  // From the welcome page to Install, with `folder` typed on the way.
  void WalkToInstall(const std::wstring& folder) {
    Click(Control(IDC_BUTTON_NEXT1));
    ASSERT_TRUE(WaitPage(1));
    e2e::SetText(Control(IDC_EDIT_DIR), folder);
    Click(Control(IDC_BUTTON_NEXT2));
    ASSERT_TRUE(WaitPage(2));
    Click(Control(IDC_BUTTON_NEXT3));
  }

  std::wstring MenuFolder() const {
    return ShellFolder(L"Programs") + L"\\" + Expect().defaultFolderName + L"\\";
  }
  std::wstring DesktopLink() const { return ShellFolder(L"Desktop") + L"\\" + Expect().linkName + L".lnk"; }

  // The product's files (ZX_E2E_PRODUCT) and the record, sorted, once it
  // is checked that `folder` holds these and nothing else.
  std::vector<std::wstring> ExpectProductInstalled(const std::wstring& folder) const {
    std::vector<std::wstring> shipped, installed;
    ListFiles(Env(L"ZX_E2E_PRODUCT"), L"", shipped);
    ListFiles(folder.substr(0, folder.size() - 1), L"", installed);
    shipped.push_back(L"Uninstall.log");
    std::sort(shipped.begin(), shipped.end());
    EXPECT_EQ(installed, shipped);
    return shipped;
  }

  // The record a fresh installation of the payload into `folder` writes.
  std::vector<std::string> ExpectedRecord(const std::wstring& folder) const {
    std::vector<std::string> lines{"[OCR]"};
    const auto names = StoredNames(Env(L"ZX_E2E_PAYLOADS") + L"\\good\\936.dat");
    for (size_t i = 0; i < names.size(); ++i) {
      if (names[i].back() == L'\\') continue;  // a folder: no lines, a gap in the numbers
      const std::string n = std::to_string(i + 1);
      lines.push_back(n + "=" + ToAcp(names[i]));
      // A name the code page cannot spell does not find its file.
      BOOL lossy = FALSE;
      WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, names[i].data(), static_cast<int>(names[i].size()), nullptr,
                          0, nullptr, &lossy);
      lines.push_back("D" + n + "=" + std::to_string(lossy ? -1 : PackedTime(folder + names[i])));
    }
    lines.push_back("0=" + ToAcp(DesktopLink()));
    lines.push_back("D0=0");
    lines.push_back("[MenuDir]");
    lines.push_back("1=" + ToAcp(MenuFolder()));
    return lines;
  }
};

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

// The names in `folder` that match `pattern`.
std::vector<std::wstring> NamesMatching(const std::wstring& folder, const wchar_t* pattern) {
  std::vector<std::wstring> found;
  WIN32_FIND_DATAW data;
  const HANDLE h = FindFirstFileW((folder + pattern).c_str(), &data);
  if (h == INVALID_HANDLE_VALUE) return found;
  do {
    found.push_back(data.cFileName);
  } while (FindNextFileW(h, &data));
  FindClose(h);
  return found;
}

// Files an extraction is still writing, under their temporary names.
std::vector<std::wstring> TemporaryFiles(const std::wstring& folder) { return NamesMatching(folder, L".zx*.tmp"); }

// The "reinstall" payload's large file is being written into `folder`: it
// is new there, so under a temporary name where a worker writes it ahead,
// else under its own name at once.
bool LargeFileBeingWritten(const std::wstring& folder) {
  return !TemporaryFiles(folder).empty() ||
         GetFileAttributesW((folder + L"M-big.bin").c_str()) != INVALID_FILE_ATTRIBUTES;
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

// Bytes in short: their count and an FNV-1a hash.
std::string Fingerprint(const std::string& bytes) {
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : bytes) hash = (hash ^ c) * 1099511628211ull;
  return std::to_string(bytes.size()) + "/" + std::to_string(hash);
}

// What a folder holds: every file with its bytes, attributes and time.
std::vector<std::string> FolderState(const std::wstring& folder) {
  std::vector<std::wstring> files;
  ListFiles(folder.substr(0, folder.size() - 1), L"", files);
  std::vector<std::string> state;
  for (const auto& file : files) {
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    GetFileAttributesExW((folder + file).c_str(), GetFileExInfoStandard, &data);
    state.push_back(WToUtf8(file) + " attributes=" + std::to_string(data.dwFileAttributes) + " time=" +
                    std::to_string(data.ftLastWriteTime.dwHighDateTime) + ":" +
                    std::to_string(data.ftLastWriteTime.dwLowDateTime) + " bytes=" + Fingerprint(ReadAll(folder + file)));
  }
  return state;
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
      [&] { return !TemporaryFiles(folder).empty() && Exists(folder + L"Dict\\words.dat") && Page() == 3; }, 60000))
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

// ------------------------------------------------------------------ unattended

class Unattended : public Installation {
 protected:
  // Runs setup.exe with `arguments` from a distribution folder holding
  // `payload`; its exit code, waiting at most `timeoutMs`.
  long long Run(const std::wstring& arguments, const wchar_t* payload = L"good", DWORD timeoutMs = 60000) {
    Start(payload != nullptr, false, payload, arguments);
    const long long code = setup_.WaitExit(timeoutMs);
    EXPECT_TRUE(e2e::TopWindows(setup_.Id(), L"#32770").empty());
    return code;
  }
  void RemoveShortcuts() {
    DeleteFileSurely(DesktopLink());
    for (const wchar_t* link : {Expect().linkName, Expect().readmeLink, Expect().uninstallLink})
      DeleteFileSurely(MenuFolder() + link + L".lnk");
    RemoveDirectoryW(MenuFolder().c_str());
  }
};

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

// Names of the setup's own in `folder`: its journal folders.
std::vector<std::wstring> JournalFolders(const std::wstring& folder) {
  return NamesMatching(folder, L".setup-journal-*");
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
    Start(true, false, L"reinstall", L"/S /D=" + folder);
    ASSERT_TRUE(e2e::WaitUntil([&] { return LargeFileBeingWritten(folder); }, 60000)) << "no file being written";
    const HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, setup_.Id());
    ASSERT_NE(process, nullptr);
    TerminateProcess(process, 9);
    WaitForSingleObject(process, 10000);
    CloseHandle(process);
    EXPECT_FALSE(JournalFolders(folder).empty()) << "the killed run left no journal";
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
};

// Kills the process `id` once its log holds `point`: true when the kill
// came before the run ended (a minute at most).
bool KillAtLogLine(DWORD id, const std::wstring& log, const std::string& point) {
  const HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
  if (process == nullptr) {
    ADD_FAILURE() << "the setup's process cannot be opened";
    return false;
  }
  bool killed = false;
  const DWORD started = GetTickCount();
  while (GetTickCount() - started < 60000 && WaitForSingleObject(process, 0) == WAIT_TIMEOUT) {
    if (ReadAll(log).find(point) != std::string::npos) {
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

// A fresh installation (into folders it makes) killed after its first
// file, after its first shortcut and after its registry values: the next
// start of the setup, a wizard cancelled on its first page, leaves no
// folder, shortcut or value of the killed run. A kill that came too late
// (the run had ended) is tried again.
TEST_F(Unattended, AFreshInstallationKilledAtEachStageLeavesNothingOfItsOwn) {
  ocrIni_ = "[System]\r\nEdition=1\r\nRegister=1\r\nVersion=2.5\r\n";
  const TOutside outside{L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" +
                         std::wstring(Expect().defaultFolderName)};
  const std::wstring top = Folder(L"killed fresh");
  const std::wstring folder = top + L"inner\\";
  const std::wstring log = Env(L"ZX_E2E_WORK") + L"\\killed-fresh.log";
  for (const char* point : {"written: ", "shortcut: ", "UninstallString="}) {
    bool killed = false;
    for (int attempt = 0; attempt < 6 && !killed; ++attempt) {
      DeleteTree(top.substr(0, top.size() - 1));
      DeleteSavedFolder();
      RemoveShortcuts();
      outside.Clear();
      DeleteFileW(log.c_str());
      ASSERT_NO_FATAL_FAILURE(Start(true, false, L"good", L"/S /LOG=" + log + L" /D=" + folder));
      killed = KillAtLogLine(setup_.Id(), log, point);
    }
    ASSERT_TRUE(killed) << point << ": every run ended before the kill";
    ASSERT_NO_FATAL_FAILURE(StartForm(true, false, L"good"));
    Click(Control(IDC_BUTTON_CANCEL1));
    EXPECT_EQ(setup_.WaitExit(), 0);
    EXPECT_FALSE(IsFolder(top.substr(0, top.size() - 1))) << point << ": the folders the run made stay";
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
  const std::wstring log = Env(L"ZX_E2E_WORK") + L"\\killed-values.log";
  outside.Clear();
  DeleteTree(folder.substr(0, folder.size() - 1));
  ASSERT_EQ(Run(L"/S /D=" + folder), 0);
  // The older entry: another version, as an older installation listed it.
  HKEY entry = nullptr;
  HKEY root = HKEY_LOCAL_MACHINE;
  if (RegOpenKeyExW(root, outside.key.c_str(), 0, KEY_SET_VALUE | KEY_QUERY_VALUE, &entry) != ERROR_SUCCESS) {
    root = HKEY_CURRENT_USER;
    ASSERT_EQ(RegOpenKeyExW(root, outside.key.c_str(), 0, KEY_SET_VALUE | KEY_QUERY_VALUE, &entry), ERROR_SUCCESS);
  }
  const DWORD olderSize = 7;
  RegSetValueExW(entry, L"EstimatedSize", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&olderSize), sizeof olderSize);
  RegDeleteValueW(entry, L"NoRepair");
  // The version recorded for the folder, as an older installation left it.
  HKEY versions = nullptr;
  ASSERT_EQ(RegOpenKeyExW(root, L"Software\\Tolvane\\TolvaneOCR\\Installed versions", 0, KEY_SET_VALUE, &versions),
            ERROR_SUCCESS);
  const std::wstring olderVersion = L"2.4";
  RegSetValueExW(versions, folder.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(olderVersion.c_str()),
                 static_cast<DWORD>((olderVersion.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(versions);
  const std::wstring savedBefore = SavedFolder();
  bool killed = false;
  for (int attempt = 0; attempt < 6 && !killed; ++attempt) {
    DeleteFileW(log.c_str());
    ASSERT_NO_FATAL_FAILURE(Start(true, false, L"good", L"/S /LOG=" + log + L" /D=" + folder));
    killed = KillAtLogLine(setup_.Id(), log, "UninstallString=");
  }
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
  // An unattended reinstallation of `folder` killed while its large file is
  // written, its journal left.
  void KillWhileWriting(const std::wstring& folder) {
    ASSERT_NO_FATAL_FAILURE(Start(true, false, L"reinstall", L"/S /D=" + folder));
    ASSERT_TRUE(e2e::WaitUntil([&] { return LargeFileBeingWritten(folder); }, 60000)) << "no file being written";
    const HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, setup_.Id());
    ASSERT_NE(process, nullptr);
    TerminateProcess(process, 9);
    WaitForSingleObject(process, 10000);
    CloseHandle(process);
    ASSERT_EQ(JournalFolders(folder).size(), 1u) << "the killed run left no journal";
  }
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

// /? shows the options in a box; an unknown option without /S shows them
// too and ends with 1.
TEST_F(Unattended, TheOptionsBox) {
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

// The main job's walk-through: the distribution it laid out (ZX_E2E_DIST,
// setup.exe with its payload and ocr.ini, started where it lies; without
// it, the demo product's payload) walked page by page and every page
// photographed, the installing page at the first progress it shows (the
// bar or the file being copied), where the probe holds the installation
// for the picture; the product installed
// into the proposed folder, and what was made printed.
// Runs only when the main job asks for it (ZX_E2E_WALKTHROUGH).
TEST_F(Installation, WalkThrough) {
  if (Env(L"ZX_E2E_WALKTHROUGH").empty()) GTEST_SKIP() << "only for the main job";
  DeleteSavedFolder();
  const std::wstring dist = Env(L"ZX_E2E_DIST");
  if (dist.empty()) {
    ASSERT_NO_FATAL_FAILURE(StartForm(true, false, L"good"));
  } else {
    ASSERT_TRUE(setup_.Start(dist + L"\\setup.exe", dist));
    ASSERT_NO_FATAL_FAILURE(WaitForm());
  }
  Screenshot("welcome");
  Click(Control(IDC_BUTTON_NEXT1));
  ASSERT_TRUE(WaitPage(1));
  const std::wstring folder = Text(Control(IDC_EDIT_DIR));
  Screenshot("destination");
  Click(Control(IDC_BUTTON_NEXT2));
  ASSERT_TRUE(WaitPage(2));
  Screenshot("ready");
  const std::wstring pid = std::to_wstring(setup_.Id());
  const HANDLE shown = CreateEventW(nullptr, TRUE, FALSE, (L"ZxProgressShown-" + pid).c_str());
  const HANDLE seen = CreateEventW(nullptr, TRUE, FALSE, (L"ZxProgressSeen-" + pid).c_str());
  {
    const TProbeHook hold(form_, WH_CALLWNDPROCRET, "ZxProgressProbe");
    Click(Control(IDC_BUTTON_NEXT3));
    EXPECT_EQ(WaitForSingleObject(shown, 60000), WAIT_OBJECT_0) << "the installing page showed no progress";
    EXPECT_EQ(Page(), 3);
    // The setup answers no message while it is held.
    Screenshot("installing");
    EXPECT_EQ(Page(), 3) << "the installation went on before its picture was taken";
    SetEvent(seen);
  }
  CloseHandle(shown);
  CloseHandle(seen);
  ASSERT_TRUE(e2e::WaitUntil([&] { return Page() == 4; }, 120000)) << "the installation did not finish";
  Screenshot("finish");
  Click(Control(IDC_BUTTON_FINISH));
  EXPECT_EQ(setup_.WaitExit(), 0);
  const HWND demo = WaitDemoWindow();
  ASSERT_NE(demo, nullptr) << "the product did not start";
  Screenshot("product");
  PostMessageW(demo, WM_CLOSE, 0, 0);

  std::printf("installed into %s\n", WToUtf8(folder).c_str());
  std::vector<std::wstring> files;
  ListFiles(folder.substr(0, folder.size() - 1), L"", files);
  for (const auto& file : files) std::printf("  %s\n", WToUtf8(file).c_str());
  std::printf("Uninstall.log:\n%s\n", ReadAll(folder + L"Uninstall.log").c_str());
  std::printf("shortcuts:\n");
  std::vector<std::wstring> links;
  ListFiles(MenuFolder().substr(0, MenuFolder().size() - 1), L"", links);
  for (const auto& link : links) {
    const TLink read = ReadLink(MenuFolder() + link);
    std::printf("  %s -> %s\n", WToUtf8(MenuFolder() + link).c_str(), WToUtf8(read.target).c_str());
  }
  std::printf("  %s -> %s\n", WToUtf8(DesktopLink()).c_str(), WToUtf8(ReadLink(DesktopLink()).target).c_str());
  std::printf("InstallPath: %s\n", WToUtf8(SavedFolder()).c_str());
  EXPECT_EQ(links.size(), 3u);
  EXPECT_WTEXT(SavedFolder(), folder);
  EXPECT_TRUE(Exists(folder + L"Update.exe"));
}

// The installation benchmark (bench/install-wine.sh): the payload "bench"
// installed into a fresh folder, and the time from the click on Install to
// the finish page printed for the script, with the threads setting setup.exe
// was given. Runs only when the benchmark asks for it (ZX_E2E_BENCH).
TEST_F(Installation, TimedInstallation) {
  if (Env(L"ZX_E2E_BENCH").empty()) GTEST_SKIP() << "only for the installation benchmark";
  const std::wstring folder = Folder(L"timed");
  DeleteTree(folder.substr(0, folder.size() - 1));
  DeleteSavedFolder();
  ASSERT_NO_FATAL_FAILURE(StartForm(true, false, L"bench"));
  Click(Control(IDC_BUTTON_NEXT1));
  ASSERT_TRUE(WaitPage(1));
  e2e::SetText(Control(IDC_EDIT_DIR), folder);
  Click(Control(IDC_BUTTON_NEXT2));
  ASSERT_TRUE(WaitPage(2));
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  Click(Control(IDC_BUTTON_NEXT3));
  ASSERT_TRUE(e2e::WaitUntil([&] { return Page() == 4; }, 400000)) << "the installation did not finish";
  QueryPerformanceCounter(&end);
  const double seconds = static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);

  // A run that left files out would be no measurement.
  const size_t files = ExpectProductInstalled(folder).size();
  EXPECT_EQ(SendMessageW(Control(IDC_PROGRESS_BAR1), PBM_GETPOS, 0, 0), 100);
  const std::wstring workers = Env(L"ZX_SETUP_WORKERS");
  std::printf("@@BENCH seconds=%.3f files=%u workers=%s\n", seconds, static_cast<unsigned>(files),
              workers.empty() ? "default" : WToUtf8(workers).c_str());
  std::fflush(stdout);

  Click(Control(IDC_CHECK_BOX1));
  Click(Control(IDC_BUTTON_FINISH));
  EXPECT_EQ(setup_.WaitExit(), 0);
  DeleteTree(folder.substr(0, folder.size() - 1));
}

// The display settings of the test prefix: window titles and message boxes
// in a font with Chinese characters, as a Chinese system has.
class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    NONCLIENTMETRICSW metrics = {};
    metrics.cbSize = sizeof metrics;
    if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) return;
    for (LOGFONTW* font : {&metrics.lfCaptionFont, &metrics.lfSmCaptionFont, &metrics.lfMenuFont,
                           &metrics.lfStatusFont, &metrics.lfMessageFont}) {
      lstrcpynW(font->lfFaceName, L"WenQuanYi Micro Hei", LF_FACESIZE);
    }
    SystemParametersInfoW(SPI_SETNONCLIENTMETRICS, sizeof metrics, &metrics, SPIF_UPDATEINIFILE | SPIF_SENDCHANGE);
  }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new Environment);

}  // namespace
