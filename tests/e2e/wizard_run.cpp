// The shared part of the programs that drive setup.exe (wizard_run.h):
// the expected texts, the distribution folder and the form's pages, and
// readers of what an installation left.
#include "wizard_run.h"

#include <shlobj.h>
#include <shobjidl.h>

#include <algorithm>
#include <cstdio>

#include "wizard_win32/control_ids.h"

namespace e2e {

// Holds the wizard's texts in three languages and the steps that prepare a distribution folder,
// start setup.exe from it and follow its windows. ZX_E2E_LANG picks the row of texts, and the
// other ZX_E2E_ variables say where the setup, the payloads and the work folder are. A run calls
// StartSetup first, then AwaitForm, which sets form_ for the page helpers; both return an empty
// string on success and otherwise say what failed. The remaining functions read back the registry,
// shortcuts, files and windows an installation leaves, and take screenshots together with an
// outside driver.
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


// In the same order as kExpected, so one index serves both.
const wchar_t* const kLanguageOptions[3] = {L"zh-CN", L"zh-TW", L"en"};

// Counts from 1 and must be 1, 2 or 3, since Expect() uses it as an index without a check: 3 gives
// kExpected[2], the English row.
int Language() { return _wtoi(Env(L"ZX_E2E_LANG").c_str()); }
const TExpected& Expect() { return kExpected[Language() - 1]; }

std::wstring Utf8ToW(const std::string& s) {
  // One UTF-16 unit per byte is always enough: three bytes become one unit and four bytes a pair.
  // The string is then cut to the length really written.
  std::wstring out(s.size(), L'\0');
  out.resize(MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), &out[0],
                                 static_cast<int>(out.size())));
  return out;
}

bool IsFolder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing path would pass
  // as a folder.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Asks the driver for a picture by a line on stdout and waits for its answer, a .done file in the
// work folder. Does nothing unless ZX_E2E_SHOTS is set.
void Screenshot(const char* name) {
  if (Env(L"ZX_E2E_SHOTS").empty()) return;
  static int serial = 0;
  char numbered[96];
  // The running number keeps pictures in order and apart when a name is used twice: the first call
  // with "welcome" gives 01-welcome.
  std::snprintf(numbered, sizeof numbered, "%02d-%s", ++serial, name);
  const std::wstring ack = Env(L"ZX_E2E_WORK") + L"\\shot-" + Utf8ToW(numbered) + L".done";
  Sleep(300);  // let the last paint reach the X server
  std::printf("@@SHOT %s\n", numbered);
  // Piped output is buffered; unflushed, the request would not reach the driver while this process
  // waits for its answer.
  std::fflush(stdout);
  // The result is ignored: without an answer the test goes on after 20 seconds and does not fail.
  WaitUntil([&] { return GetFileAttributesW(ack.c_str()) != INVALID_FILE_ATTRIBUTES; }, 20000);
}

std::wstring UserKeyPath() {
  // The code page is that of this process, so the path fits the setup's only when both run under
  // the same one; under 936 the part after TolvaneOCR is 936.
  return L"Software\\Tolvane\\TolvaneOCR\\" + std::to_wstring(GetACP()) + L"\\" + Expect().editionLabel;
}

void DeleteSavedFolder() {
  HKEY key;
  // Only the value goes and the key stays. A missing key or value is no error, as nothing is left
  // to delete.
  if (RegOpenKeyExW(HKEY_CURRENT_USER, UserKeyPath().c_str(), 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
    RegDeleteValueW(key, L"InstallPath");
    RegCloseKey(key);
  }
}

std::wstring SavedFolder() {
  wchar_t value[MAX_PATH * 2] = {};
  DWORD bytes = sizeof value - sizeof(wchar_t);
  if (RegGetValueW(HKEY_CURRENT_USER, UserKeyPath().c_str(), L"InstallPath", RRF_RT_REG_SZ, nullptr, value,
                   &bytes) != ERROR_SUCCESS)
    return L"<none>";
  return value;
}

std::wstring ShellFolder(const wchar_t* name) {
  wchar_t value[MAX_PATH * 2] = {};
  DWORD bytes = sizeof value - sizeof(wchar_t);
  // The result is not checked: when the value does not exist, the zeroed buffer gives an empty
  // string.
  RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", name,
               RRF_RT_REG_SZ, nullptr, value, &bytes);
  return value;
}

std::wstring MenuFolder() { return ShellFolder(L"Programs") + L"\\" + Expect().defaultFolderName + L"\\"; }
std::wstring DesktopLink() { return ShellFolder(L"Desktop") + L"\\" + Expect().linkName + L".lnk"; }

// COM must be initialised on the calling thread, or CoCreateInstance fails and the link comes back
// unread. loaded is set only once the file has been read, so test it before the other fields.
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
      // SLGP_RAWPATH gives the path as stored, with environment variables left unexpanded.
      shell->GetPath(text, MAX_PATH * 2, nullptr, SLGP_RAWPATH);
      link.target = text;
      // Cleared before each further read, so that a failing call cannot leave the previous text in
      // the next field.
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

void ListFiles(const std::wstring& folder, const std::wstring& prefix, std::vector<std::wstring>& files) {
  for (const std::wstring& entry : Tree(folder)) {
    // Tree marks folders by a closing backslash; only files are kept.
    if (entry.back() != L'\\') files.push_back(prefix + entry);
  }
  // Sorts the whole vector, including what the caller had in it, so several folders can be
  // gathered one after another.
  std::sort(files.begin(), files.end());
}

std::vector<std::wstring> ProductFiles() {
  std::vector<std::wstring> shipped;
  ListFiles(Env(L"ZX_E2E_PRODUCT"), L"", shipped);
  // The log is not among the shipped files but is expected after an installation. It is added at
  // the end, hence the second sort.
  shipped.push_back(L"Uninstall.log");
  std::sort(shipped.begin(), shipped.end());
  return shipped;
}

namespace {

struct TClassFind {
  const wchar_t* className;
  std::vector<HWND> found;
};

BOOL CALLBACK CollectOfClass(HWND window, LPARAM param) {
  auto* find = reinterpret_cast<TClassFind*>(param);
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  if (IsWindowVisible(window) && lstrcmpiW(name, find->className) == 0) find->found.push_back(window);
  // TRUE keeps EnumWindows going, so that every match is gathered and not just the first.
  return TRUE;
}

}  // namespace

std::vector<HWND> WindowsOfClass(const wchar_t* className) {
  TClassFind find{className, {}};
  // EnumWindows returns only after the last callback, so passing the address of a local is sound.
  EnumWindows(CollectOfClass, reinterpret_cast<LPARAM>(&find));
  return find.found;
}

// Returns the first visible window of the class, or null when none appears within 15 seconds.
HWND WaitDemoWindow() {
  HWND demo = nullptr;
  WaitUntil([&] {
    const auto found = WindowsOfClass(L"TolvaneOCRDemo");
    demo = found.empty() ? nullptr : found[0];
    return demo != nullptr;
  }, 15000);
  return demo;
}

// Failures are kept in fault_, as a constructor returns nothing; the caller has to look there
// before relying on the hook.
TProbeHook::TProbeHook(HWND form, int kind, const char* procedure) {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring probe = self;
  // Keeps the folder with its closing backslash and replaces the program's name by the probe's.
  probe = probe.substr(0, probe.find_last_of(L'\\') + 1) + L"wizard_probe.dll";
  const HMODULE module = LoadLibraryW(probe.c_str());
  if (module == nullptr) {
    fault_ = "no probe beside the program";
    return;
  }
  const auto hook = reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(GetProcAddress(module, procedure)));
  // A hook on another process's thread must live in a DLL, which the system loads into that
  // process. Naming the form's thread leaves other programs alone.
  hook_ = SetWindowsHookExW(kind, hook, module, GetWindowThreadProcessId(form, nullptr));
  if (hook_ == nullptr) fault_ = std::string("the probe's ") + procedure + " was not hooked";
}

TProbeHook::~TProbeHook() {
  if (hook_ != nullptr) UnhookWindowsHookEx(hook_);
}

void UseFontsWithChineseCharacters() {
  NONCLIENTMETRICSW metrics = {};
  metrics.cbSize = sizeof metrics;
  if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) return;
  // The pointers lead into metrics itself, so the new face name lands in the structure written
  // back below; sizes and weights stay as read.
  for (LOGFONTW* font : {&metrics.lfCaptionFont, &metrics.lfSmCaptionFont, &metrics.lfMenuFont,
                         &metrics.lfStatusFont, &metrics.lfMessageFont}) {
    lstrcpynW(font->lfFaceName, L"WenQuanYi Micro Hei", LF_FACESIZE);
  }
  SystemParametersInfoW(SPI_SETNONCLIENTMETRICS, sizeof metrics, &metrics, SPIF_UPDATEINIFILE | SPIF_SENDCHANGE);
}

std::string TWizardRun::StartSetup(const std::wstring& name, bool simplified, bool traditional,
                                   const wchar_t* payload, const std::wstring& arguments) {
  dist_ = Env(L"ZX_E2E_WORK") + L"\\dist-" + name;
  DeleteTree(dist_);
  // A folder that could not be deleted completely still serves: creation then fails, but IsFolder
  // accepts it.
  if (!CreateDirectoryW(dist_.c_str(), nullptr) && !IsFolder(dist_)) return "no distribution folder";
  if (!CopyFileW(Env(L"ZX_E2E_SETUP").c_str(), (dist_ + L"\\setup.exe").c_str(), FALSE))
    return "setup.exe was not copied";
  // Start-up only looks for the archives; their contents matter later.
  if (payload != nullptr) {
    // A payload takes precedence over the simplified flag, whose stub is written only when no
    // payload is named.
    if (!CopyFileW((Env(L"ZX_E2E_PAYLOADS") + L"\\" + payload + L"\\936.dat").c_str(), (dist_ + L"\\936.dat").c_str(),
                   FALSE))
      return "the payload " + WToUtf8(payload) + " was not copied";
  } else if (simplified) {
    WriteBytes(dist_ + L"\\936.dat", "PK\x05\x06");
  }
  if (traditional) WriteBytes(dist_ + L"\\950.dat", "PK\x05\x06");
  WriteBytes(dist_ + L"\\ocr.ini", ocrIni_);
  // Signing follows the writing of the archives and ocr.ini. With no archive at all, nothing is
  // signed.
  if ((payload != nullptr || simplified || traditional) && !SignDistribution(dist_))
    return "the distribution was not signed";
  // Must stay after signing and before the start, so that setup.exe meets a folder that differs
  // from the signed one.
  if (alter_) alter_(dist_);
  if (!setup_.Start(dist_ + L"\\setup.exe", dist_, arguments))
    return "setup.exe did not start (error " + std::to_string(GetLastError()) + ")";
  return "";
}

std::string TWizardRun::AwaitForm() {
  form_ = WaitTopWindow(setup_.Id(), WIZARD_FORM_CLASS);
  if (form_ == nullptr) return "no wizard window";
  if (!WaitUntil([&] { return IsWindowVisible(Control(IDC_BUTTON_NEXT1)) != FALSE; }))
    return "the first page does not show";
  // Keys go to the focused control: wait until the form has given it.
  if (!WaitUntil([&] { return FocusOf(form_) == Control(IDC_BUTTON_NEXT1); }))
    return "the first page's Next button has no focus";
  return "";
}

// Gives the page from 0 to 4 by the one button visible among five, -1 when none is, and -2 when
// two are, as may happen in the middle of a change. WaitPage polls past both.
int TWizardRun::Page() const {
  const int ids[] = {IDC_BUTTON_NEXT1, IDC_BUTTON_NEXT2, IDC_BUTTON_NEXT3, IDC_BUTTON_NEXT4, IDC_BUTTON_FINISH};
  int page = -1;
  for (int i = 0; i < 5; ++i) {
    if (IsWindowVisible(Control(ids[i]))) {
      if (page != -1) return -2;
      page = i;
    }
  }
  return page;
}

bool TWizardRun::WaitPage(int page, DWORD timeoutMs) {
  return WaitUntil([&] { return Page() == page; }, timeoutMs);
}

// #32770 is the system's window class for dialogs; message boxes and the folder picker alike are
// found by it.
HWND TWizardRun::WaitDialog() { return WaitTopWindow(setup_.Id(), L"#32770"); }

bool TWizardRun::NoDialog() { return TopWindows(setup_.Id(), L"#32770").empty(); }

std::wstring TWizardRun::DefaultFolder() const {
  DWORD type = 0;
  GetBinaryTypeW(Env(L"ZX_E2E_SETUP").c_str(), &type);
  BOOL wow64 = FALSE;
  IsWow64Process(GetCurrentProcess(), &wow64);
  // A 32-bit setup on 64-bit Windows sees the 32-bit Program Files.
  const bool emulated = type == SCS_32BIT_BINARY && (sizeof(void*) == 8 || wow64);
  return std::wstring(L"C:\\") + (emulated ? L"Program Files (x86)\\" : L"Program Files\\") +
         Expect().defaultFolderName + L"\\";
}

}  // namespace e2e
