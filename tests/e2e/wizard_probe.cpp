// wizard_probe.dll: loaded into a running setup by the end-to-end suites
// and the walk-through (a message hook on the form's thread), it does what
// only the setup's own process can:
//
// - ZxTextProbe (WH_GETMESSAGE), on the registered message
//   "ZxMeasureTexts" posted to the form: measures every control of the form
//   with the font that control holds and writes one line per control into
//   %ZX_E2E_WORK%\texts-<process id>.txt:
//
//     ID LEFT TOP RIGHT BOTTOM FAULTS
//
//   the place in the form's client area, then what is wrong (nothing when
//   the whole text shows inside the control, the control inside the window
//   and beside every picture of its page).
// - ZxProgressProbe (WH_CALLWNDPROCRET): at the first progress the
//   installing page shows (the bar moves or the status line names a file),
//   the form is drawn, the event "ZxProgressShown-<process id>" set,
//   and the installation held until "ZxProgressSeen-<process id>" is set
//   (at most 30 seconds), so that the installing page is photographed at
//   work however small the payload.
#include <windows.h>

#include <commctrl.h>

#include <string>
#include <utility>
#include <vector>

#include "wizard_win32/control_ids.h"

namespace {

bool IsPicture(int id) {
  return id == IDC_IMAGE1 || id == IDC_IMAGE2 || id == IDC_IMAGE_ICO1 || id == IDC_IMAGE_ICO2 ||
         id == IDC_IMAGE_ICO3 || id == IDC_IMAGE_DIR;
}

int PageOf(int id) { return id / 100 - 10; }

RECT PlaceInForm(HWND form, HWND child) {
  RECT place;
  GetWindowRect(child, &place);
  MapWindowPoints(nullptr, form, reinterpret_cast<POINT*>(&place), 2);
  return place;
}

std::wstring TextOf(HWND window) {
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(window, &text[0], static_cast<int>(text.size()))));
  return text;
}

// The extent of `text` in `font`, on its lines or wrapped at `wrapWidth`,
// as the control draws it.
SIZE Extent(HWND control, HFONT font, const std::wstring& text, int wrapWidth, UINT flags) {
  const HDC dc = GetDC(control);
  const HGDIOBJ previous = SelectObject(dc, font);
  RECT bounds = {0, 0, wrapWidth, 0};
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &bounds,
            DT_CALCRECT | DT_EXPANDTABS | DT_LEFT | (wrapWidth > 0 ? DT_WORDBREAK : 0) | flags);
  SelectObject(dc, previous);
  ReleaseDC(control, dc);
  return SIZE{bounds.right - bounds.left, bounds.bottom - bounds.top};
}

int LineHeight(HWND control, HFONT font) {
  const HDC dc = GetDC(control);
  const HGDIOBJ previous = SelectObject(dc, font);
  TEXTMETRICW metrics = {};
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, previous);
  ReleaseDC(control, dc);
  return metrics.tmHeight;
}

std::string Size(long width, long height) { return std::to_string(width) + "x" + std::to_string(height); }

// What keeps the control's text from showing whole; empty when nothing.
std::string TextFault(HWND child, int dpi) {
  wchar_t className[64] = {};
  GetClassNameW(child, className, 64);
  const std::wstring text = TextOf(child);
  const LONG style = GetWindowLongW(child, GWL_STYLE);
  const bool isStatic = lstrcmpiW(className, L"Static") == 0;
  const bool isButton = lstrcmpiW(className, L"Button") == 0;
  const bool isMemo = lstrcmpiW(className, L"Edit") == 0 && (style & ES_MULTILINE) != 0;
  // The status line draws itself and shortens its path to its width.
  if (text.empty() || !(isStatic || isButton || isMemo) || GetDlgCtrlID(child) == IDC_LABEL_INSTALL2) return "";
  const HFONT font = reinterpret_cast<HFONT>(SendMessageW(child, WM_GETFONT, 0, 0));
  if (font == nullptr) return "no font; ";
  RECT inner;
  GetClientRect(child, &inner);
  if (isStatic) {
    const bool wraps = (style & SS_TYPEMASK) == SS_LEFT;
    const SIZE extent = Extent(child, font, text, wraps ? inner.right : 0, 0);
    if (extent.cx > inner.right || extent.cy > inner.bottom)
      return "text of " + Size(extent.cx, extent.cy) + " in " + Size(inner.right, inner.bottom) + "; ";
  } else if (isButton) {
    const LONG type = style & BS_TYPEMASK;
    const bool checkBox = type == BS_AUTOCHECKBOX || type == BS_CHECKBOX;
    // The box of a check box, or the edge of a push button, comes off.
    const long room = inner.right - MulDiv(checkBox ? 16 : 6, dpi, 96);
    const SIZE extent = Extent(child, font, text, 0, DT_SINGLELINE);
    if (extent.cx > room || extent.cy > inner.bottom)
      return "text of " + Size(extent.cx, extent.cy) + " in " + Size(room, inner.bottom) + "; ";
  } else {
    const long lines = static_cast<long>(SendMessageW(child, EM_GETLINECOUNT, 0, 0));
    const long needed = lines * LineHeight(child, font);
    if (needed > inner.bottom || SendMessageW(child, EM_GETFIRSTVISIBLELINE, 0, 0) != 0)
      return std::to_string(lines) + " lines need " + std::to_string(needed) + " of " + std::to_string(inner.bottom) +
             "; ";
  }
  return "";
}

void Measure(HWND form) {
  RECT client;
  GetClientRect(form, &client);
  using TGetDpiForWindow = UINT(WINAPI*)(HWND);
  const auto getDpi = reinterpret_cast<TGetDpiForWindow>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  const int dpi = getDpi != nullptr ? static_cast<int>(getDpi(form)) : 96;
  std::vector<std::pair<int, RECT>> pictures;
  for (HWND child = GetWindow(form, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    if (IsPicture(GetDlgCtrlID(child))) pictures.emplace_back(GetDlgCtrlID(child), PlaceInForm(form, child));
  }
  std::string report;
  for (HWND child = GetWindow(form, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    const int id = GetDlgCtrlID(child);
    const RECT r = PlaceInForm(form, child);
    std::string fault;
    if (r.left < 0 || r.top < 0 || r.right > client.right || r.bottom > client.bottom) fault += "out of the window; ";
    for (const auto& picture : pictures) {
      RECT common;
      if (picture.first != id && PageOf(picture.first) == PageOf(id) && IntersectRect(&common, &picture.second, &r))
        fault += "under picture " + std::to_string(picture.first) + "; ";
    }
    fault += TextFault(child, dpi);
    report += std::to_string(id) + " " + std::to_string(r.left) + " " + std::to_string(r.top) + " " +
              std::to_string(r.right) + " " + std::to_string(r.bottom) + " " + fault + "\n";
  }
  wchar_t work[MAX_PATH] = {};
  GetEnvironmentVariableW(L"ZX_E2E_WORK", work, MAX_PATH);
  const std::wstring final = std::wstring(work) + L"\\texts-" + std::to_wstring(GetCurrentProcessId()) + L".txt";
  const std::wstring partial = final + L".part";
  const HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, report.data(), static_cast<DWORD>(report.size()), &written, nullptr);
  CloseHandle(file);
  // The driver waits for the whole report under its final name.
  MoveFileExW(partial.c_str(), final.c_str(), MOVEFILE_REPLACE_EXISTING);
}

}  // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK ZxTextProbe(int code, WPARAM removed, LPARAM message) {
  const MSG* posted = reinterpret_cast<const MSG*>(message);
  if (code == HC_ACTION && removed == PM_REMOVE && posted->message == RegisterWindowMessageW(L"ZxMeasureTexts"))
    Measure(posted->hwnd);
  return CallNextHookEx(nullptr, code, removed, message);
}

extern "C" __declspec(dllexport) LRESULT CALLBACK ZxProgressProbe(int code, WPARAM sent, LPARAM message) {
  static bool shown = false;
  const CWPRETSTRUCT* call = reinterpret_cast<const CWPRETSTRUCT*>(message);
  // The first progress: the bar moves, or the status line names the first
  // file being copied (with decoding ahead, a small payload's files may all
  // be written before the bar hears of their bytes).
  const bool progress = code == HC_ACTION && !shown &&
                        ((call->message == PBM_SETPOS && call->wParam > 0 &&
                          GetDlgCtrlID(call->hwnd) == IDC_PROGRESS_BAR1) ||
                         (call->message == WM_SETTEXT && GetDlgCtrlID(call->hwnd) == IDC_LABEL_INSTALL2 &&
                          call->lParam != 0 && reinterpret_cast<const wchar_t*>(call->lParam)[0] != 0));
  if (progress) {
    shown = true;
    const HWND form = GetParent(call->hwnd);
    RedrawWindow(form, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    const std::wstring pid = std::to_wstring(GetCurrentProcessId());
    const HANDLE reached = OpenEventW(EVENT_MODIFY_STATE, FALSE, (L"ZxProgressShown-" + pid).c_str());
    const HANDLE seen = OpenEventW(SYNCHRONIZE, FALSE, (L"ZxProgressSeen-" + pid).c_str());
    if (reached != nullptr && seen != nullptr) {
      SetEvent(reached);
      // Waiting the way a message loop does lets the system bring what was
      // drawn to the screen.
      const DWORD until = GetTickCount() + 30000;
      while (MsgWaitForMultipleObjects(1, &seen, FALSE, 50, 0) != WAIT_OBJECT_0 &&
             static_cast<LONG>(until - GetTickCount()) > 0) {
      }
    }
    if (reached != nullptr) CloseHandle(reached);
    if (seen != nullptr) CloseHandle(seen);
  }
  return CallNextHookEx(nullptr, code, sent, message);
}
