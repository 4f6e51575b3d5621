// What the programs that drive a real setup.exe under Wine share, with no
// test framework: the end-to-end suites (wizard_e2e_driver), the main job's
// walk-through (wizard_walkthrough) and the installation benchmark
// (bench/wizard/timed_install.cpp) each start the setup from a
// distribution folder, work its form page by page and read what the
// installation left: files, record, shortcuts, the saved folder.
//
// The expected texts are written out here on their own, not taken from the
// program's tables. One run covers one system code page; the script
// starting it (run-e2e.sh) sets the locale and tells the expected language
// in ZX_E2E_LANG (1 simplified Chinese, 2 traditional Chinese, 3 English).
//
// Environment: ZX_E2E_SETUP (Windows path of setup.exe), ZX_E2E_LANG,
// ZX_E2E_WORK (a scratch folder, emptied by the script), ZX_E2E_PAYLOADS
// (a folder of payload folders, each holding its 936.dat), ZX_E2E_PRODUCT
// (the files they install), ZX_E2E_SHOTS (when set, a screenshot of every
// page is asked of the script, which answers with a file in ZX_E2E_WORK).
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "e2e_files.h"
#include "window_probe.h"

namespace e2e {

// What the wizard shows in one language.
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

// Simplified Chinese, traditional Chinese, English: the order of ZX_E2E_LANG.
extern const TExpected kExpected[3];
// The values of /LANG= for the same languages.
extern const wchar_t* const kLanguageOptions[3];

// ZX_E2E_LANG, and the texts of that language.
int Language();
const TExpected& Expect();

std::wstring Utf8ToW(const std::string& s);
bool IsFolder(const std::wstring& path);

// Asks the starting script for a screenshot of the screen and waits until it
// has been taken; nothing without ZX_E2E_SHOTS.
void Screenshot(const char* name);

// The user key of the wizard on this system, with edition code 1, without
// the trailing backslash of the wizard's own spelling (the registry does not
// open such a path).
std::wstring UserKeyPath();
void DeleteSavedFolder();
// The saved folder ("InstallPath"); "<none>" when there is none.
std::wstring SavedFolder();

// A folder of the user's shell ("Desktop", "Programs").
std::wstring ShellFolder(const wchar_t* name);
// The product's Start-menu folder and its desktop shortcut.
std::wstring MenuFolder();
std::wstring DesktopLink();

struct TLink {
  bool loaded = false;
  std::wstring target, workingFolder, description;
};
// A shortcut read back through the shell (COM initialised by the caller).
TLink ReadLink(const std::wstring& file);

// Files below `folder`, relative, sorted.
void ListFiles(const std::wstring& folder, const std::wstring& prefix, std::vector<std::wstring>& files);
// What an installation of the product (ZX_E2E_PRODUCT) holds: its files
// and the record, sorted as ListFiles sorts.
std::vector<std::wstring> ProductFiles();

// Top-level windows of a class in any process.
std::vector<HWND> WindowsOfClass(const wchar_t* className);
// The demo product's window once it shows; null when it does not.
HWND WaitDemoWindow();

// A hook of wizard_probe.dll (beside the running program) on the thread of
// `form`, run inside the setup; removed when this ends.
class TProbeHook {
 public:
  TProbeHook(HWND form, int kind, const char* procedure);
  ~TProbeHook();
  TProbeHook(const TProbeHook&) = delete;
  TProbeHook& operator=(const TProbeHook&) = delete;
  // Empty when hooked, else what went wrong.
  const std::string& Fault() const { return fault_; }

 private:
  HHOOK hook_ = nullptr;
  std::string fault_;
};

// Window titles and message boxes in a font with Chinese characters, as a
// Chinese system has (the display settings of the test prefix).
void UseFontsWithChineseCharacters();

// A distribution folder with setup.exe, the chosen archives and ocr.ini
// (edition code 1), the setup started from it, and its form. The steps
// that can fail answer with what went wrong, empty when they did not.
class TWizardRun {
 public:
  // Starts setup from a fresh distribution folder ZX_E2E_WORK\dist-NAME,
  // signed as a vendor signs a folder laid out by hand, then changed by
  // `alter_`. `payload` names a real payload to install (a folder of
  // ZX_E2E_PAYLOADS), else a bare archive stands in for each archive asked.
  std::string StartSetup(const std::wstring& name, bool simplified = true, bool traditional = false,
                         const wchar_t* payload = nullptr, const std::wstring& arguments = L"");
  // Waits for the form of the setup started and its first page's focus.
  std::string AwaitForm();

  HWND Control(int id) const { return GetDlgItem(form_, id); }
  // The page whose Next (or Finish) button is showing; -1 for none, -2 for
  // two at once.
  int Page() const;
  bool WaitPage(int page, DWORD timeoutMs = 10000);
  // The message box of the setup that is showing now.
  HWND WaitDialog();
  bool NoDialog();
  // The folder the wizard proposes, with its trailing backslash.
  std::wstring DefaultFolder() const;

  std::wstring dist_;
  std::string ocrIni_ = "[System]\r\nEdition=1\r\n";
  // What a run changes in the signed folder before the setup starts.
  std::function<void(const std::wstring& dist)> alter_;
  TProcess setup_;
  HWND form_ = nullptr;
};

}  // namespace e2e
