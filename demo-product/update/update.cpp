// Update.exe of the demo product: one window that names the product and
// tells where it runs from, so a person (and the end-to-end driver) can see
// that the setup started it, and from which folder.
#include <windows.h>

#include <string>

namespace {

constexpr wchar_t kWindowClass[] = L"TolvaneOCRDemo";
constexpr int kTextId = 100;

std::wstring ModuleFolder() {
  wchar_t path[MAX_PATH * 2] = {};
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH * 2);
  std::wstring folder(path, length);
  const size_t slash = folder.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : folder.substr(0, slash + 1);
}

std::wstring WorkingFolder() {
  wchar_t path[MAX_PATH * 2] = {};
  const DWORD length = GetCurrentDirectoryW(MAX_PATH * 2, path);
  return std::wstring(path, length < MAX_PATH * 2 ? length : 0);
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
  // Before anything can load a library: from the system's folder only,
  // never from beside this program.
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  WNDCLASSEXW windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
  windowClass.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  windowClass.lpszClassName = kWindowClass;
  RegisterClassExW(&windowClass);

  const HWND window = CreateWindowExW(0, kWindowClass, L"Tolvane OCR", WS_OVERLAPPEDWINDOW, 120, 120, 560, 220,
                                      nullptr, nullptr, instance, nullptr);
  if (window == nullptr) return 1;
  const std::wstring text = L"Tolvane OCR (demo product)\r\n\r\nInstalled in: " + ModuleFolder() +
                            L"\r\nCommand line: " + GetCommandLineW() + L"\r\nWorking folder: " + WorkingFolder();
  const HWND label = CreateWindowExW(0, L"Static", text.c_str(), WS_CHILD | WS_VISIBLE | SS_LEFT, 12, 12, 520, 150,
                                     window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kTextId)), instance,
                                     nullptr);
  SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
  ShowWindow(window, showCommand);
  UpdateWindow(window);

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}
