// The message pump, the system message box and the file-open dialog.
#include <windows.h>
#include <commdlg.h>

#include "platform/ui.h"

namespace platform {
namespace {
std::wstring ToWin(const WideString& w) { return std::wstring(w.begin(), w.end()); }
}  // namespace

void ProcessMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // Leave the quit for the program's own loop, which ends on it.
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    // Keyboard navigation of the window the message is for (Tab, Enter,
    // Esc, Alt + mnemonic) keeps working while a long operation pumps.
    const HWND root = msg.hwnd != nullptr ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
    if (root != nullptr && IsDialogMessageW(root, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

int ShowMessageBox(const WideString& text, const WideString& caption, uint32_t flags) {
  return MessageBoxW(GetActiveWindow(), ToWin(text).c_str(), ToWin(caption).c_str(), flags | MB_TASKMODAL);
}

bool PickFileToOpen(const WideString& title, const WideString& filter, const WideString& initialFolder,
                    WideString& chosen) {
  // The filter arrives in "text|pattern|text|pattern" form; the dialog wants
  // NUL separators and a double NUL at the end.
  std::wstring f = ToWin(filter);
  for (auto& c : f)
    if (c == L'|') c = L'\0';
  f.push_back(L'\0');
  f.push_back(L'\0');
  std::wstring t = ToWin(title), dir = ToWin(initialFolder);
  wchar_t file[32768] = {0};
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof(ofn);
  ofn.hwndOwner = GetActiveWindow();
  ofn.lpstrFilter = f.c_str();
  ofn.lpstrFile = file;
  ofn.nMaxFile = static_cast<DWORD>(sizeof(file) / sizeof(file[0]));
  ofn.lpstrInitialDir = dir.c_str();
  ofn.lpstrTitle = t.c_str();
  ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
  if (!GetOpenFileNameW(&ofn)) return false;
  chosen.assign(file, file + wcslen(file));
  return true;
}

}  // namespace platform
