/*
 * Starts a program, finds its windows by process id and class, and reads and works them through
 * window messages. The enumeration callbacks receive their result object through the LPARAM and
 * add to it. Messages that need an answer are sent with a five-second limit, so a hung program
 * cannot hold the driver for good. Clicks and keys are only posted and return before they are
 * handled, so a caller has to wait for their effect, for which WaitUntil serves.
 */
#include "window_probe.h"

namespace e2e {

bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs) {
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  for (;;) {
    // Tested before the deadline, so the condition runs at least once even with a timeout of 0,
    // and once more after the last sleep.
    if (condition()) return true;
    if (GetTickCount64() >= deadline) return false;
    Sleep(25);
  }
}

TProcess::~TProcess() {
  if (info_.hProcess != nullptr) {
    if (Running()) {
      TerminateProcess(info_.hProcess, 99);
      // Termination is asynchronous; the wait gives the process time to be gone before its handles
      // are closed.
      WaitForSingleObject(info_.hProcess, 5000);
    }
    CloseHandle(info_.hProcess);
    CloseHandle(info_.hThread);
  }
}

bool TProcess::Start(const std::wstring& program, const std::wstring& workingFolder, const std::wstring& arguments) {
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  // CreateProcessW may write to the command line, so it gets a modifiable local string. The quotes
  // keep a program path with blanks together as the first argument.
  std::wstring commandLine = L"\"" + program + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
  return CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                        workingFolder.c_str(), &startup, &info_) != 0;
}

bool TProcess::Running() const {
  return info_.hProcess != nullptr && WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT;
}

long long TProcess::WaitExit(DWORD timeoutMs) {
  // A process that was never started also gives -1. The wide return type keeps that apart from
  // real codes: an exit code of 0xFFFFFFFF comes back as 4294967295.
  if (info_.hProcess == nullptr || WaitForSingleObject(info_.hProcess, timeoutMs) != WAIT_OBJECT_0) return -1;
  DWORD code = 0;
  GetExitCodeProcess(info_.hProcess, &code);
  return code;
}

namespace {
struct TFind {
  DWORD pid;
  const wchar_t* className;
  std::vector<HWND> found;
};

// Returns TRUE for skipped windows too, because FALSE would end the enumeration.
BOOL CALLBACK CollectTop(HWND window, LPARAM param) {
  auto* find = reinterpret_cast<TFind*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid != find->pid || !IsWindowVisible(window)) return TRUE;
  wchar_t className[64] = {};
  GetClassNameW(window, className, 64);
  if (lstrcmpiW(className, find->className) == 0) find->found.push_back(window);
  return TRUE;
}

BOOL CALLBACK CollectStatics(HWND window, LPARAM param) {
  wchar_t className[64] = {};
  GetClassNameW(window, className, 64);
  if (lstrcmpiW(className, L"Static") == 0 && IsWindowVisible(window)) {
    const std::wstring text = Text(window);
    if (!text.empty()) reinterpret_cast<std::vector<std::wstring>*>(param)->push_back(text);
  }
  return TRUE;
}

BOOL CALLBACK FindIcon(HWND window, LPARAM param) {
  wchar_t className[64] = {};
  GetClassNameW(window, className, 64);
  // Message boxes keep an icon control even without an icon; it shows only
  // when it has one.
  if (lstrcmpiW(className, L"Static") == 0 && (GetWindowLongW(window, GWL_STYLE) & SS_TYPEMASK) == SS_ICON &&
      IsWindowVisible(window)) {
    DWORD_PTR icon = 0;
    SendMessageTimeoutW(window, STM_GETICON, 0, 0, SMTO_ABORTIFHUNG, 5000, &icon);
    // Only ever sets the flag, so a later control without an icon cannot undo an earlier find.
    if (icon != 0) *reinterpret_cast<bool*>(param) = true;
  }
  return TRUE;
}
}  // namespace

std::vector<HWND> TopWindows(DWORD pid, const wchar_t* className) {
  TFind find{pid, className, {}};
  EnumWindows(CollectTop, reinterpret_cast<LPARAM>(&find));
  return find.found;
}

HWND WaitTopWindow(DWORD pid, const wchar_t* className, DWORD timeoutMs) {
  HWND window = nullptr;
  WaitUntil(
      [&] {
        // Windows are enumerated afresh on each poll, since the wanted one may not exist yet.
        const auto windows = TopWindows(pid, className);
        window = windows.empty() ? nullptr : windows.front();
        return window != nullptr;
      },
      timeoutMs);
  return window;
}

std::wstring Text(HWND window) {
  DWORD_PTR length = 0;
  // A zero return means a timeout or failure, and the marker keeps that apart from an empty text.
  if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length)) return L"<no answer>";
  // WM_GETTEXT counts the terminator in the buffer size but not in its result: for "Next" the
  // buffer holds 5 and copied is 4.
  std::wstring text(length + 1, L'\0');
  DWORD_PTR copied = 0;
  SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(&text[0]), SMTO_ABORTIFHUNG, 5000,
                      &copied);
  text.resize(copied);
  return text;
}

std::vector<std::wstring> StaticTexts(HWND dialog) {
  std::vector<std::wstring> texts;
  EnumChildWindows(dialog, CollectStatics, reinterpret_cast<LPARAM>(&texts));
  return texts;
}

bool HasIconControl(HWND dialog) {
  bool found = false;
  EnumChildWindows(dialog, FindIcon, reinterpret_cast<LPARAM>(&found));
  return found;
}

void SetText(HWND window, const std::wstring& text) {
  DWORD_PTR result = 0;
  SendMessageTimeoutW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), SMTO_ABORTIFHUNG, 5000, &result);
}

void Click(HWND button) { PostMessageW(button, BM_CLICK, 0, 0); }

void PressKey(HWND window, UINT key) {
  const UINT scan = MapVirtualKeyW(key, MAPVK_VK_TO_VSC);
  // Bits 0 to 15 hold the repeat count and bits 16 to 23 the scan code. Enter, with scan code
  // 0x1C, gives 0x001C0001 here and 0xC01C0001 for the release, whose top two bits mark a key that
  // was down and is going up.
  PostMessageW(window, WM_KEYDOWN, key, 1 | (scan << 16));
  PostMessageW(window, WM_KEYUP, key, 1 | (scan << 16) | (1u << 30) | (1u << 31));
}

void PressAlt(HWND window, wchar_t letter) {
  // What the system delivers for Alt + letter: the character as WM_SYSCHAR
  // with the context bit (29) set.
  PostMessageW(window, WM_SYSCHAR, letter, 1 | (1u << 29));
}

HWND FocusOf(HWND window) {
  // GetFocus sees only the calling thread's windows, so the focus of another process is asked for
  // by thread id.
  GUITHREADINFO info = {};
  info.cbSize = sizeof info;
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info)) return nullptr;
  return info.hwndFocus;
}

std::vector<int> TabOrder(HWND form, HWND first) {
  std::vector<int> order;
  HWND control = first;
  // The walk normally ends on returning to the first control; the limit of 64 ends it if that
  // never happens.
  for (int guard = 0; control != nullptr && guard < 64; ++guard) {
    order.push_back(GetDlgCtrlID(control));
    control = GetNextDlgTabItem(form, control, FALSE);
    if (control == first) break;
  }
  return order;
}

}  // namespace e2e
