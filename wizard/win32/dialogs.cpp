// The wizard's message boxes, with their buttons in the wizard's language,
// and the folder picker.
#include "wizard_win32/dialogs.h"

#include <shlobj.h>

#include "wizard/text_rules.h"

namespace wizard_win32 {

namespace {

// The captions the next message box of this thread gets, and the hook that
// puts them in when the box is activated. Message boxes are modal, so one
// slot per thread is enough.
struct TButtonCaptions {
  HHOOK hook = nullptr;
  const localization::TTranslation* texts = nullptr;
  HWND owner = nullptr;
};
thread_local TButtonCaptions pendingCaptions;

// A box with an owner opens over the middle of it, kept on the owner's
// monitor; without an owner the system's own place stays.
void CentreOnOwner(HWND box, HWND owner) {
  if (owner == nullptr || !IsWindowVisible(owner)) return;
  RECT ownerFrame, boxFrame;
  if (!GetWindowRect(owner, &ownerFrame) || !GetWindowRect(box, &boxFrame)) return;
  const int width = boxFrame.right - boxFrame.left;
  const int height = boxFrame.bottom - boxFrame.top;
  int left = ownerFrame.left + (ownerFrame.right - ownerFrame.left - width) / 2;
  int top = ownerFrame.top + (ownerFrame.bottom - ownerFrame.top - height) / 2;
  MONITORINFO monitor = {};
  monitor.cbSize = sizeof monitor;
  if (GetMonitorInfoW(MonitorFromWindow(owner, MONITOR_DEFAULTTONEAREST), &monitor)) {
    const RECT& work = monitor.rcWork;
    // The right and bottom edges are corrected first, the left and top last. A box larger than the
    // work area therefore keeps its top left corner in view.
    if (left + width > work.right) left = work.right - width;
    if (top + height > work.bottom) top = work.bottom - height;
    if (left < work.left) left = work.left;
    if (top < work.top) top = work.top;
  }
  SetWindowPos(box, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CALLBACK CaptionButtons(int code, WPARAM wParam, LPARAM lParam) {
  const HHOOK hook = pendingCaptions.hook;
  if (code == HCBT_ACTIVATE && pendingCaptions.texts != nullptr) {
    const HWND box = reinterpret_cast<HWND>(wParam);
    wchar_t className[16] = {};
    GetClassNameW(box, className, 16);
    // "#32770" is the window class of system dialogs. Activation of another kind of window passes
    // through and leaves the slot filled for the box.
    if (lstrcmpW(className, L"#32770") == 0) {
      static const struct {
        int id;
        const char16_t* key;
      } kButtons[] = {{IDOK, u"OK"},       {IDCANCEL, u"Cancel"}, {IDYES, u"Yes"},      {IDNO, u"No"},
                      {IDABORT, u"Abort"}, {IDRETRY, u"Retry"},   {IDIGNORE, u"Ignore"}};
      for (const auto& button : kButtons) {
        const HWND control = GetDlgItem(box, button.id);
        // A box holds only the buttons its flags ask for, so most of these lookups can come back
        // null.
        if (control != nullptr) SetWindowTextW(control, W(pendingCaptions.texts->DialogCaption(button.key)));
      }
      CentreOnOwner(box, pendingCaptions.owner);
      // Emptying this makes the work happen once per box: a later activation neither relabels it
      // nor pulls it back after the user has moved it.
      pendingCaptions.texts = nullptr;
    }
  }
  return CallNextHookEx(hook, code, wParam, lParam);
}

}  // namespace

int ShowMessageBox(HWND owner, const WideString& text, const WideString& caption, UINT flags,
                   const localization::TTranslation& texts) {
  pendingCaptions.texts = &texts;
  pendingCaptions.owner = owner;
  // The slot is filled before this call because the hook reads it. If the hook can't be set, the
  // box still opens, with the system's captions and place.
  pendingCaptions.hook = SetWindowsHookExW(WH_CBT, CaptionButtons, nullptr, GetCurrentThreadId());
  const int answer = MessageBoxW(owner, W(text), W(caption), flags);
  if (pendingCaptions.hook != nullptr) UnhookWindowsHookEx(pendingCaptions.hook);
  pendingCaptions = TButtonCaptions();
  return answer;
}

bool Confirm(HWND owner, const WideString& text, const localization::TTranslation& texts) {
  return ShowMessageBox(owner, text, texts.DialogCaption(u"Confirm"), MB_YESNO | MB_ICONQUESTION, texts) == IDYES;
}

bool BrowseForFolder(HWND owner, const WideString& title, WideString& path) {
  // Cleared first, so a cancelled pick does not leave the caller's earlier folder in place.
  path.clear();
  try {
    BROWSEINFOW info = {};
    info.hwndOwner = owner;
    info.pidlRoot = nullptr;
    info.lpszTitle = W(title);
    info.ulFlags = BIF_RETURNONLYFSDIRS;
    PIDLIST_ABSOLUTE item = SHBrowseForFolderW(&info);
    if (item == nullptr) return false;
    wchar_t buffer[MAX_PATH + 1] = {};
    const BOOL named = SHGetPathFromIDListW(item, buffer);
    // The item list belongs to the caller of the picker and is freed once its path has been copied
    // to the buffer.
    CoTaskMemFree(item);
    if (named) path = wizard::WithTrailingBackslash(FromW(buffer));
    return true;
  } catch (...) {
    // The picker runs shell extensions; whatever they throw means no choice.
    return false;
  }
}

}  // namespace wizard_win32
