// The wizard form as a window: its message loop and the messages it
// answers, the captions the translation reads and sets, the switch between
// pages, the focus and the default button. The window and its controls are
// made in form_controls.cpp, what each page does is in form_pages.cpp.
#include "wizard_win32/wizard_form.h"

#include <commctrl.h>

#include <algorithm>

#include "wizard/identity.h"
#include "wizard_win32/control_ids.h"
#include "wizard_win32/dialogs.h"
#include "wizard_win32/pictures.h"
#include "wizard_win32/setup_identity.h"
#include "wizard_win32/system_helpers.h"
#include "wizard_win32/system_install_ops.h"
#include "form_controls.h"

namespace wizard_win32 {

namespace {

const COLORREF kCompanyColour = RGB(0, 0, 255);

bool IsPushButton(HWND window) {
  wchar_t className[16] = {};
  GetClassNameW(window, className, 16);
  if (lstrcmpiW(className, L"Button") != 0) return false;
  const LONG_PTR type = GetWindowLongPtrW(window, GWL_STYLE) & BS_TYPEMASK;
  return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON;
}

}  // namespace

TForm1::TForm1(HINSTANCE instance) : instance_(instance) {
  for (int i = 0; i < wizard::kPageCount; ++i) {
    const WideString name = u"TabSheet" + WideString(1, static_cast<char16_t>(u'1' + i));
    sheets_[i].name = name;
    sheets_[i].caption = DesignedCaption(name);
  }
  formFontStyle_.face = u"宋体";
  formFontStyle_.height = 13;
  ApplyWorkersSetting(zipExtractor1_);
}

TForm1::~TForm1() {
  if (window_ != nullptr) DestroyWindow(window_);
}

void TForm1::ProposeFolder(const WideString& folder) { SetWindowTextW(Control(IDC_EDIT_DIR), W(folder)); }

void TForm1::Show(int showCommand) {
  ShowWindow(window_, showCommand);
  UpdateWindow(window_);
  MoveFocus(Control(sheets_[pages_.Index()].defaultButton));
}

int TForm1::RunMessageLoop() {
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (window_ != nullptr && IsDialogMessageW(window_, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}

// ------------------------------------------------------------------ captions

const TForm1::TControl* TForm1::FindControl(const WideString& name) const {
  for (const auto& entry : byName_) {
    if (localization::CompareKeys(entry.first, name) == 0) return &controls_[entry.second];
  }
  return nullptr;
}

const TForm1::TControl* TForm1::FindControl(HWND window) const {
  for (const TControl& control : controls_) {
    if (control.window == window) return &control;
  }
  return nullptr;
}

int TForm1::SheetIndex(const WideString& name) const {
  for (int i = 0; i < wizard::kPageCount; ++i) {
    if (localization::CompareKeys(sheets_[i].name, name) == 0) return i;
  }
  return -1;
}

bool TForm1::HasControl(const WideString& name) const {
  return localization::CompareKeys(name, u"TForm1") == 0 || SheetIndex(name) >= 0 || FindControl(name) != nullptr;
}

WideString TForm1::Caption(const WideString& name) const {
  if (localization::CompareKeys(name, u"TForm1") == 0) return WindowText(window_);
  const int sheet = SheetIndex(name);
  if (sheet >= 0) return sheets_[sheet].caption;
  const TControl* control = FindControl(name);
  return control == nullptr ? WideString() : WindowText(control->window);
}

void TForm1::SetCaption(const WideString& name, const WideString& text) {
  if (localization::CompareKeys(name, u"TForm1") == 0) {
    SetWindowTextW(window_, W(text));
    return;
  }
  const int sheet = SheetIndex(name);
  if (sheet >= 0) {
    sheets_[sheet].caption = text;
    return;
  }
  const TControl* control = FindControl(name);
  if (control == nullptr) return;
  SetWindowTextW(control->window, W(text));
  FitLabel(*control);
  if (laidOut_ && control->id != IDC_LABEL_INSTALL2) LayOutTexts();
}

void TForm1::SetFontName(const WideString& name, const WideString& fontName) {
  if (localization::CompareKeys(name, u"TForm1") == 0) {
    formFontStyle_.face = fontName;
    ApplyFormFont();
    return;
  }
  auto found = byName_.end();
  for (auto entry = byName_.begin(); entry != byName_.end(); ++entry) {
    if (localization::CompareKeys(entry->first, name) == 0) found = entry;
  }
  if (found == byName_.end()) return;
  TControl& control = controls_[found->second];
  if (control.parentFont) return;
  control.fontStyle.face = fontName;
  control.ownFont->Reset(MakeFont(control.fontStyle, dpi_));
  SendMessageW(control.window, WM_SETFONT, reinterpret_cast<WPARAM>(FontFor(control)), TRUE);
  FitLabel(control);
  if (laidOut_) LayOutTexts();
}

// ------------------------------------------------------------------ pages

void TForm1::ShowPage(int index) {
  pages_.Show(index);
  // Focus on a control of another page is lost with it (the system hands it
  // to the form itself): it goes to the new page's default button, or to its
  // first control that takes focus.
  const TControl* focused = FindControl(GetFocus());
  const bool focusLost = focused == nullptr || focused->page != pages_.Index();
  // Switching off redrawing works through the visible style, so it would
  // show a form that start-up has not shown yet.
  const bool shown = IsWindowVisible(window_) != FALSE;
  if (shown) SendMessageW(window_, WM_SETREDRAW, FALSE, 0);
  for (const TControl& control : controls_) {
    ShowWindow(control.window, control.page == pages_.Index() ? SW_SHOWNA : SW_HIDE);
  }
  if (shown) {
    SendMessageW(window_, WM_SETREDRAW, TRUE, 0);
    RedrawWindow(window_, nullptr, nullptr, RDW_ERASE | RDW_FRAME | RDW_INVALIDATE | RDW_ALLCHILDREN);
  }
  if (focusLost && shown) {
    HWND target = Control(sheets_[pages_.Index()].defaultButton);
    if (!IsWindowEnabled(target)) target = GetNextDlgTabItem(window_, nullptr, FALSE);
    MoveFocus(target);
  } else {
    UpdateDefaultButton(GetFocus());
  }
}

// The status line: the whole text when it fits, else its path shortened in
// the middle, so that the file being copied stays in sight.
void TForm1::DrawStatusLine(const DRAWITEMSTRUCT& item) {
  const TControl* control = FindControl(item.hwndItem);
  if (control == nullptr) return;
  const HDC dc = item.hDC;
  FillRect(dc, &item.rcItem, GetSysColorBrush(COLOR_BTNFACE));
  const HGDIOBJ previous = SelectObject(dc, FontFor(*control));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  const auto measure = [dc](const WideString& text) {
    SIZE size = {};
    GetTextExtentPoint32W(dc, W(text), static_cast<int>(text.size()), &size);
    return static_cast<int>(size.cx);
  };
  const WideString shown =
      wizard::ShortenedPathText(WindowText(item.hwndItem), item.rcItem.right - item.rcItem.left, measure);
  RECT box = item.rcItem;
  DrawTextW(dc, W(shown), static_cast<int>(shown.size()), &box, DT_LEFT | DT_SINGLELINE | DT_EXPANDTABS);
  SelectObject(dc, previous);
}

void TForm1::MoveFocus(HWND target) {
  if (target == nullptr) return;
  SetFocus(target);
  UpdateDefaultButton(target);
}

// The default button is the focused push button, else the page's own; it
// is what Enter presses and what is drawn with the heavy frame.
void TForm1::UpdateDefaultButton(HWND focus) {
  int wanted = sheets_[pages_.Index()].defaultButton;
  const TControl* focused = FindControl(focus);
  if (focused != nullptr && focused->page == pages_.Index() && IsPushButton(focus)) wanted = focused->id;
  if (wanted == defaultId_) return;
  if (defaultId_ != 0) SendMessageW(Control(defaultId_), BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
  SendMessageW(Control(wanted), BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
  defaultId_ = wanted;
}

void TForm1::PumpWaitingMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    if (IsDialogMessageW(window_, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

// ------------------------------------------------------------------ messages

LRESULT CALLBACK TForm1::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    auto* form = static_cast<TForm1*>(create->lpCreateParams);
    form->window_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
  }
  auto* form = reinterpret_cast<TForm1*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (form == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  // Nothing may unwind through the system's dispatcher: a handler's error
  // ends the handler and is shown here.
  try {
    return form->HandleMessage(window, message, wParam, lParam);
  } catch (const EWizardError& error) {
    form->ShowError(error.Text());
  } catch (const std::exception& error) {
    WideString text;
    if (!platform::Utf8ToWide(error.what(), text)) text = platform::Widen(error.what());
    form->ShowError(text);
  }
  return 0;
}

LRESULT TForm1::HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      const int code = HIWORD(wParam);
      if (lParam != 0 && (code == BN_SETFOCUS || code == EN_SETFOCUS)) {
        UpdateDefaultButton(reinterpret_cast<HWND>(lParam));
      } else if (lParam != 0 && code == BN_CLICKED) {
        Dispatch(id);
      } else if (lParam == 0 && id == IDCANCEL) {
        // Esc, through the dialog manager: the Cancel of the pages that ask
        // before they end.
        const int page = pages_.Index();
        if (page >= wizard::kDestinationPage && page <= wizard::kInstallingPage) ButtonCancel2Click();
      }
      return 0;
    }
    case DM_GETDEFID:
      return defaultId_ != 0 ? MAKELRESULT(defaultId_, DC_HASDEFID) : 0;
    case WM_NEXTDLGCTL: {
      // The dialog manager asks the form to move the focus (Tab, mnemonics).
      HWND target = LOWORD(lParam) ? reinterpret_cast<HWND>(wParam)
                                   : GetNextDlgTabItem(window_, GetFocus(), wParam != 0);
      if (target != nullptr) {
        MoveFocus(target);
        if (SendMessageW(target, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) SendMessageW(target, EM_SETSEL, 0, -1);
      }
      return 0;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT: {
      const HDC dc = reinterpret_cast<HDC>(wParam);
      const HWND control = reinterpret_cast<HWND>(lParam);
      // The one-line folder edit keeps the window colour; labels, memos and
      // the check box sit on the button face.
      if (control == Control(IDC_EDIT_DIR)) break;
      SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
      SetTextColor(dc, control == Control(IDC_LABEL_COMPANY_ALL1) ? kCompanyColour : GetSysColor(COLOR_WINDOWTEXT));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    case WM_DRAWITEM:
      if (wParam == IDC_LABEL_INSTALL2) {
        DrawStatusLine(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return TRUE;
      }
      break;
    case WM_PAINT: {
      // The page control's frame around the pages.
      PAINTSTRUCT paint;
      const HDC dc = BeginPaint(window_, &paint);
      RECT frame;
      GetClientRect(window_, &frame);
      DrawEdge(dc, &frame, EDGE_RAISED, BF_RECT);
      EndPaint(window_, &paint);
      return 0;
    }
    case WM_DPICHANGED:
      ChangeDpi(LOWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
      return 0;
    case WM_GETMINMAXINFO:
      AllowFormSize(*reinterpret_cast<MINMAXINFO*>(lParam));
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(wParam) == WA_INACTIVE) {
        savedFocus_ = GetFocus();
      } else if (savedFocus_ != nullptr && IsWindowVisible(savedFocus_)) {
        MoveFocus(savedFocus_);
        return 0;
      }
      break;
    case WM_CLOSE:
      // The handler of Install is still on the stack below the message
      // processing of the extraction: the form must not go away under it.
      // Closing stops the run, which undoes its work and ends the program,
      // as a confirmed Cancel does.
      if (installing_) {
        stopRequested_ = true;
        return 0;
      }
      break;
    case WM_QUERYENDSESSION:
      // Logoff or shutdown during the run: it stops, and is undone when the
      // session really ends.
      if (installing_) {
        stopRequested_ = true;
        LogLine("the session is ending during the installation");
      }
      return TRUE;
    case WM_ENDSESSION:
      if (wParam != 0 && installing_) {
        // A critical end does not wait for us: the journal is left for the
        // next start. Otherwise the run is undone now, one try per step.
        const bool wait = (static_cast<UINT>(lParam) & ENDSESSION_CRITICAL) == 0;
        const wizard::TUndoOutcome undone = session_.EndNow(wait);
        LogLine(wait ? (undone.complete() ? "undone at the end of the session"
                                          : "undone in part at the end of the session; the rest at the next start")
                     : "the journal is left for the next start");
      }
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case WM_NCDESTROY:
      window_ = nullptr;
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

void TForm1::Dispatch(int id) {
  switch (id) {
    case IDC_BUTTON_NEXT1:
      ButtonNext1Click();
      break;
    case IDC_BUTTON_CANCEL1:
      ButtonCancel1Click();
      break;
    case IDC_BUTTON_PRIOR2:
      ButtonPrior2Click();
      break;
    case IDC_BUTTON_NEXT2:
      ButtonNext2Click();
      break;
    case IDC_BUTTON_CANCEL2:
    case IDC_BUTTON_CANCEL3:
    case IDC_BUTTON_CANCEL4:
      ButtonCancel2Click();
      break;
    case IDC_BUTTON_CHG_DIR:
      ButtonChgDirClick();
      break;
    case IDC_BUTTON_PRIOR3:
      ButtonPrior3Click();
      break;
    case IDC_BUTTON_NEXT3:
      ButtonNext3Click();
      break;
    case IDC_BUTTON_FINISH:
      ButtonFinishClick();
      break;
  }
}

void TForm1::ShowError(const WideString& text) {
  ShowMessageBox(window_, text, applicationTitle_, MB_OK | MB_ICONERROR, texts_);
}

}  // namespace wizard_win32
