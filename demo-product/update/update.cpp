// Update.exe of the demo product: one window that names the product and
// tells where it runs from, so a person (and the end-to-end driver) can see
// that the setup started it, and from which folder.
#include <windows.h>

#include <string>

namespace {

constexpr wchar_t kWindowClass[] = L"TolvaneOCRDemo";
constexpr int kTextId = 100;
constexpr DWORD kWindowStyle = WS_OVERLAPPEDWINDOW;

// The window's layout in pixels of a 96 pixels-per-inch display.
constexpr int kLayoutDpi = 96;
constexpr RECT kWindowPlace = {120, 120, 120 + 560, 120 + 220};
constexpr RECT kTextPlace = {12, 12, 12 + 520, 12 + 150};

// The text's font, made again whenever the scale changes.
class TTextFont {
 public:
  ~TTextFont() { Reset(nullptr); }
  void Reset(HFONT font) {
    if (font_ != nullptr) DeleteObject(font_);
    font_ = font;
  }

 private:
  HFONT font_ = nullptr;
};
TTextFont textFont;

int Scaled(int length, int dpi) { return MulDiv(length, dpi, kLayoutDpi); }

// The monitor's scale where Windows tells it per window (Windows 10 1607
// on), else the system's, which is then the one the program is shown at.
int DpiOf(HWND window) {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  const HMODULE user32 = GetModuleHandleW(L"user32.dll");
  const auto getDpiForWindow = user32 == nullptr ? nullptr
                                                 : reinterpret_cast<GetDpiForWindowFn>(reinterpret_cast<void*>(
                                                       GetProcAddress(user32, "GetDpiForWindow")));
  if (getDpiForWindow != nullptr) {
    const UINT dpi = getDpiForWindow(window);
    if (dpi != 0) return static_cast<int>(dpi);
  }
  const HDC dc = GetDC(window);
  const int dpi = dc == nullptr ? kLayoutDpi : GetDeviceCaps(dc, LOGPIXELSY);
  if (dc != nullptr) ReleaseDC(window, dc);
  return dpi > 0 ? dpi : kLayoutDpi;
}

// The system's dialog font at `dpi`: its stock object is made for the
// system's scale.
HFONT MakeTextFont(int dpi) {
  LOGFONTW font = {};
  GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof font, &font);
  const HDC dc = GetDC(nullptr);
  const int systemDpi = dc == nullptr ? kLayoutDpi : GetDeviceCaps(dc, LOGPIXELSY);
  if (dc != nullptr) ReleaseDC(nullptr, dc);
  if (systemDpi > 0) font.lfHeight = MulDiv(font.lfHeight, dpi, systemDpi);
  return CreateFontIndirectW(&font);
}

// Lays the text out for `dpi`, with a font made for it.
void ApplyDpi(HWND window, int dpi) {
  const HWND label = GetDlgItem(window, kTextId);
  const HFONT font = MakeTextFont(dpi);
  SetWindowPos(label, nullptr, Scaled(kTextPlace.left, dpi), Scaled(kTextPlace.top, dpi),
               Scaled(kTextPlace.right - kTextPlace.left, dpi), Scaled(kTextPlace.bottom - kTextPlace.top, dpi),
               SWP_NOZORDER | SWP_NOACTIVATE);
  SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  textFont.Reset(font);
}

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
  if (message == 0x02E0 /* WM_DPICHANGED */) {
    const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
    SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                 suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
    ApplyDpi(window, LOWORD(wParam));
    return 0;
  }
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

  const HWND window = CreateWindowExW(0, kWindowClass, L"Tolvane OCR", kWindowStyle, kWindowPlace.left,
                                      kWindowPlace.top, kWindowPlace.right - kWindowPlace.left,
                                      kWindowPlace.bottom - kWindowPlace.top, nullptr, nullptr, instance, nullptr);
  if (window == nullptr) return 1;
  // Made at the layout's size, then sized for the display it opened on.
  const int dpi = DpiOf(window);
  SetWindowPos(window, nullptr, Scaled(kWindowPlace.left, dpi), Scaled(kWindowPlace.top, dpi),
               Scaled(kWindowPlace.right - kWindowPlace.left, dpi), Scaled(kWindowPlace.bottom - kWindowPlace.top, dpi),
               SWP_NOZORDER | SWP_NOACTIVATE);
  const std::wstring text = L"Tolvane OCR (demo product)\r\n\r\nInstalled in: " + ModuleFolder() +
                            L"\r\nCommand line: " + GetCommandLineW() + L"\r\nWorking folder: " + WorkingFolder();
  CreateWindowExW(0, L"Static", text.c_str(), WS_CHILD | WS_VISIBLE | SS_LEFT, 0, 0, 0, 0, window,
                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(kTextId)), instance, nullptr);
  ApplyDpi(window, dpi);
  ShowWindow(window, showCommand);
  UpdateWindow(window);

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}
