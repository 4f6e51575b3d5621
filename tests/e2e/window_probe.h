// Finding and working the windows of another process, for the end-to-end
// driver: start a program, wait for its windows, read their texts, press
// their buttons and keys the way a user would (posted, so a modal dialog
// opened by a handler does not block the driver).
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace e2e {

// Polls `condition` every 25 ms for up to `timeoutMs`.
bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs = 10000);

// A started program; killed when it is still running at the end.
class TProcess {
 public:
  TProcess() = default;
  ~TProcess();
  TProcess(const TProcess&) = delete;
  TProcess& operator=(const TProcess&) = delete;

  // `arguments` follow the quoted program on the command line.
  bool Start(const std::wstring& program, const std::wstring& workingFolder, const std::wstring& arguments = L"");
  DWORD Id() const { return info_.dwProcessId; }
  bool Running() const;
  // The exit code once the process has ended within `timeoutMs`; -1 when it
  // is still running then.
  long long WaitExit(DWORD timeoutMs = 10000);

 private:
  PROCESS_INFORMATION info_ = {};
};

// Visible top-level windows of process `pid` whose class is `className`.
std::vector<HWND> TopWindows(DWORD pid, const wchar_t* className);
// The first such window appearing within `timeoutMs`, or nullptr.
HWND WaitTopWindow(DWORD pid, const wchar_t* className, DWORD timeoutMs = 15000);

// A window's text through WM_GETTEXT (edit controls of other processes
// included).
std::wstring Text(HWND window);
// The texts of a dialog's static controls, in their order.
std::vector<std::wstring> StaticTexts(HWND dialog);
bool HasIconControl(HWND dialog);

void SetText(HWND window, const std::wstring& text);
void Click(HWND button);                 // BM_CLICK, posted
void PressKey(HWND window, UINT key);    // key down and up, posted
void PressAlt(HWND window, wchar_t letter);  // Alt + letter, posted
// The window that has the keyboard focus in the thread owning `window`.
HWND FocusOf(HWND window);

// Visible and enabled tab stops of `form`, starting from `first` in the
// order Tab walks them, by control identifier.
std::vector<int> TabOrder(HWND form, HWND first);

}  // namespace e2e
