#include "wizard_win32/wizard_form.h"

#include <commctrl.h>

#include <algorithm>

#include "wizard/identity.h"
#include "wizard/install_run.h"
#include "wizard/password.h"
#include "wizard/space_check.h"
#include "wizard_win32/control_ids.h"
#include "wizard_win32/dialogs.h"
#include "wizard_win32/pictures.h"
#include "wizard_win32/product_start.h"
#include "wizard_win32/setup_identity.h"
#include "wizard_win32/system_helpers.h"

namespace wizard_win32 {

namespace {

// The form's client area, all of it the page control.
constexpr int kClientWidth = 628;
constexpr int kClientHeight = 368;
constexpr int kFormLeft = 67;
constexpr int kFormTop = 48;
constexpr DWORD kFormStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
// Where a page sits inside the page control's frame.
constexpr int kSheetLeft = 4;
constexpr int kSheetTop = 4;
// The gap between a page's content and the page control's right edge.
constexpr int kPageMargin = 24;

// The button row shared by the pages.
constexpr int kRowTop = 312;
constexpr int kPriorLeft = 296;
constexpr int kNextLeft = 392;
constexpr int kCancelLeft = 488;
constexpr int kButtonWidth = 81;
constexpr int kButtonHeight = 25;

const COLORREF kCompanyColour = RGB(0, 0, 255);

// The designed caption of a control: the first column of its caption row.
WideString DesignedCaption(const WideString& name) {
  for (const auto& row : localization::SectionRows(localization::Section::stCaptions)) {
    if (localization::CompareKeys(row.key, name) == 0) return row.text[localization::kSimplifiedChinese - 1];
  }
  return WideString();
}

// "Default" as a font name stands for the system's message font.
WideString ResolveFace(const WideString& face) {
  if (localization::CompareKeys(face, u"Default") != 0) return face;
  NONCLIENTMETRICSW metrics = {};
  metrics.cbSize = sizeof metrics;
  if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) return u"MS Shell Dlg 2";
  return FromW(metrics.lfMessageFont.lfFaceName);
}

HFONT MakeFont(const TFontStyle& style) {
  LOGFONTW font = {};
  font.lfHeight = -style.height;
  font.lfWeight = style.bold ? FW_BOLD : FW_NORMAL;
  font.lfCharSet = style.charset;
  font.lfOutPrecision = OUT_DEFAULT_PRECIS;
  font.lfClipPrecision = CLIP_DEFAULT_PRECIS;
  font.lfQuality = DEFAULT_QUALITY;
  font.lfPitchAndFamily = DEFAULT_PITCH | FF_DONTCARE;
  const WideString face = ResolveFace(style.face);
  lstrcpynW(font.lfFaceName, W(face), LF_FACESIZE);
  return CreateFontIndirectW(&font);
}

WideString ExeTitle() {
  WideString name = wizard::ExtractFileName(ProgramPath());
  const size_t dot = name.rfind(u'.');
  if (dot != WideString::npos) name.erase(dot);
  return name;
}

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
}

TForm1::~TForm1() {
  if (window_ != nullptr) DestroyWindow(window_);
}

bool TForm1::Create() {
  WNDCLASSEXW windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = instance_;
  windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512) /* IDC_ARROW */);
  windowClass.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  windowClass.lpszClassName = WIZARD_FORM_CLASS;
  windowClass.hIcon = LoadIconW(instance_, MAKEINTRESOURCEW(IDI_SETUP));
  RegisterClassExW(&windowClass);
  RegisterPictureClasses(instance_);

  RECT frame = {0, 0, kClientWidth, kClientHeight};
  AdjustWindowRectEx(&frame, kFormStyle, FALSE, 0);
  window_ = CreateWindowExW(0, WIZARD_FORM_CLASS, W(DesignedCaption(u"TForm1")), kFormStyle, kFormLeft, kFormTop,
                            frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr, instance_, this);
  if (window_ == nullptr) return false;
  BuildControls();
  FormCreate();
  return true;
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

// ------------------------------------------------------------------ building

HWND TForm1::AddControl(int page, int id, const char16_t* name, Kind kind, int x, int y, int width, int height,
                        const TFontStyle* ownFont) {
  const wchar_t* className = L"Static";
  DWORD style = WS_CHILD;
  DWORD exStyle = 0;
  switch (kind) {
    case Kind::Label:
    case Kind::FixedLabel:
      style |= SS_LEFTNOWORDWRAP;
      break;
    case Kind::Memo:
    case Kind::BorderedMemo:
      className = L"Edit";
      style |= WS_TABSTOP | ES_MULTILINE | ES_READONLY;
      if (kind == Kind::BorderedMemo) exStyle |= WS_EX_CLIENTEDGE;
      break;
    case Kind::Edit:
      className = L"Edit";
      style |= WS_TABSTOP | ES_AUTOHSCROLL;
      exStyle |= WS_EX_CLIENTEDGE;
      break;
    case Kind::Button:
      className = L"Button";
      style |= WS_TABSTOP | BS_PUSHBUTTON | BS_NOTIFY;
      break;
    case Kind::CheckBox:
      className = L"Button";
      style |= WS_TABSTOP | BS_AUTOCHECKBOX | BS_NOTIFY;
      break;
    case Kind::ProgressBar:
      className = PROGRESS_CLASSW;
      break;
    case Kind::Picture:
      className = kPictureClass;
      break;
    case Kind::Rule:
      className = kRuleClass;
      break;
  }
  TControl control;
  control.name = name;
  control.id = id;
  control.page = page;
  control.kind = kind;
  if (ownFont != nullptr) {
    control.parentFont = false;
    control.fontStyle = *ownFont;
    control.ownFont = std::make_shared<TFontHandle>(MakeFont(*ownFont));
  }
  control.window = CreateWindowExW(exStyle, className, W(DesignedCaption(name)), style, kSheetLeft + x,
                                   kSheetTop + y, width, height, window_,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance_, nullptr);
  SendMessageW(control.window, WM_SETFONT, reinterpret_cast<WPARAM>(FontFor(control)), FALSE);
  FitLabel(control);
  byName_[control.name] = controls_.size();
  controls_.push_back(control);
  return control.window;
}

void TForm1::AddButtonRow(int page, int priorId, const char16_t* prior, int nextId, const char16_t* next,
                          int cancelId, const char16_t* cancel) {
  AddControl(page, priorId, prior, Kind::Button, kPriorLeft, kRowTop, kButtonWidth, kButtonHeight);
  AddControl(page, nextId, next, Kind::Button, kNextLeft, kRowTop, kButtonWidth, kButtonHeight);
  AddControl(page, cancelId, cancel, Kind::Button, kCancelLeft, kRowTop, kButtonWidth, kButtonHeight);
  sheets_[page].defaultButton = nextId;
}

// Controls are made page by page in reading order, which is also the order
// Tab walks them in.
void TForm1::BuildControls() {
  using wizard::kDestinationPage;
  using wizard::kFinishPage;
  using wizard::kInstallingPage;
  using wizard::kReadyPage;
  using wizard::kWelcomePage;
  const TFontStyle pageTitle{u"宋体", 16, true, DEFAULT_CHARSET};
  const TFontStyle welcome{u"黑体", 16, true, DEFAULT_CHARSET};
  const TFontStyle finish{u"黑体", 19, true, DEFAULT_CHARSET};
  const TFontStyle company{u"华文行楷", 16, false, GB2312_CHARSET};
  formFont_.Reset(MakeFont(formFontStyle_));
  SendMessageW(window_, WM_SETFONT, reinterpret_cast<WPARAM>(formFont_.Get()), FALSE);

  AddControl(kWelcomePage, IDC_IMAGE1, u"Image1", Kind::Picture, 0, 0, 249, 358);
  AddControl(kWelcomePage, IDC_LABEL_WELCOME, u"LabelWelcome", Kind::Label, 253, 16, 0, 0, &welcome);
  AddControl(kWelcomePage, IDC_MEMO1, u"Memo1", Kind::Memo, 258, 72, 324, 153);
  AddControl(kWelcomePage, IDC_LABEL_COMPANY_ALL1, u"LabelCompanyAll1", Kind::FixedLabel, 256, 256, 361, 20,
             &company);
  AddButtonRow(kWelcomePage, IDC_BUTTON_PRIOR1, u"ButtonPrior1", IDC_BUTTON_NEXT1, u"ButtonNext1",
               IDC_BUTTON_CANCEL1, u"ButtonCancel1");
  EnableWindow(Control(IDC_BUTTON_PRIOR1), FALSE);

  AddControl(kDestinationPage, IDC_LABEL_DEST_FOLDER, u"LabelDestFolder", Kind::Label, 22, 8, 0, 0,
             &pageTitle);
  AddControl(kDestinationPage, IDC_IMAGE_ICO1, u"ImageIco1", Kind::Picture, 532, 7, 45, 33);
  AddControl(kDestinationPage, IDC_LABEL4, u"Label4", Kind::Label, 24, 32, 0, 0);
  AddControl(kDestinationPage, IDC_PANEL2, u"Panel2", Kind::Rule, 22, 48, 553, 3);
  AddControl(kDestinationPage, IDC_IMAGE_DIR, u"ImageDir", Kind::Picture, 21, 63, 47, 42);
  AddControl(kDestinationPage, IDC_LABEL_DIR, u"LabelDir", Kind::Label, 91, 64, 0, 0);
  AddControl(kDestinationPage, IDC_EDIT_DIR, u"EditDir", Kind::Edit, 91, 80, 406, 21);
  AddControl(kDestinationPage, IDC_BUTTON_CHG_DIR, u"ButtonChgDir", Kind::Button, 499, 77, 75, 25);
  AddControl(kDestinationPage, IDC_LABEL_INSTALLATION_GUIDES, u"LabelInstallationGuides", Kind::Label, 20, 280, 0,
             0);
  AddControl(kDestinationPage, IDC_PANEL1, u"Panel1", Kind::Rule, 22, 297, 549, 2);
  AddButtonRow(kDestinationPage, IDC_BUTTON_PRIOR2, u"ButtonPrior2", IDC_BUTTON_NEXT2, u"ButtonNext2",
               IDC_BUTTON_CANCEL2, u"ButtonCancel2");

  AddControl(kReadyPage, IDC_LABEL5, u"Label5", Kind::Label, 20, 8, 0, 0, &pageTitle);
  AddControl(kReadyPage, IDC_IMAGE_ICO2, u"ImageIco2", Kind::Picture, 526, 7, 45, 33);
  AddControl(kReadyPage, IDC_LABEL6, u"Label6", Kind::Label, 22, 32, 0, 0);
  AddControl(kReadyPage, IDC_PANEL3, u"Panel3", Kind::Rule, 22, 48, 551, 3);
  AddControl(kReadyPage, IDC_LABEL7, u"Label7", Kind::Label, 21, 62, 0, 0);
  AddControl(kReadyPage, IDC_LABEL8, u"Label8", Kind::Label, 21, 91, 0, 0);
  AddControl(kReadyPage, IDC_MEMO_INFO, u"MemoInfo", Kind::BorderedMemo, 20, 112, 553, 169);
  AddControl(kReadyPage, IDC_PANEL4, u"Panel4", Kind::Rule, 20, 297, 555, 2);
  AddButtonRow(kReadyPage, IDC_BUTTON_PRIOR3, u"ButtonPrior3", IDC_BUTTON_NEXT3, u"ButtonNext3", IDC_BUTTON_CANCEL3,
               u"ButtonCancel3");

  AddControl(kInstallingPage, IDC_LABELINSTALL, u"Labelinstall", Kind::Label, 29, 16, 0, 0, &pageTitle);
  AddControl(kInstallingPage, IDC_IMAGE_ICO3, u"ImageIco3", Kind::Picture, 518, 7, 45, 33);
  AddControl(kInstallingPage, IDC_LABEL10, u"Label10", Kind::Label, 31, 40, 0, 0);
  AddControl(kInstallingPage, IDC_PANEL5, u"Panel5", Kind::Rule, 29, 56, 535, 3);
  // Not read-only, as designed: the wait text is the only thing in it.
  const HWND memoInstall = AddControl(kInstallingPage, IDC_MEMO_INSTALL, u"MemoInstall", Kind::Memo, 29, 72, 497, 37);
  SendMessageW(memoInstall, EM_SETREADONLY, FALSE, 0);
  AddControl(kInstallingPage, IDC_LABEL11, u"Label11", Kind::Label, 104, 112, 0, 0);
  // The status line ends at the page's edge; a longer path loses folders
  // in its middle, never the name of the file being copied.
  // It draws itself (WM_DRAWITEM); its text stays the whole path.
  const HWND status = AddControl(kInstallingPage, IDC_LABEL_INSTALL2, u"LabelInstall2", Kind::Label, 104, 134, 0, 0);
  SetWindowLongPtrW(status, GWL_STYLE, (GetWindowLongPtrW(status, GWL_STYLE) & ~SS_TYPEMASK) | SS_OWNERDRAW);
  const HWND progress =
      AddControl(kInstallingPage, IDC_PROGRESS_BAR1, u"ProgressBar1", Kind::ProgressBar, 104, 152, 361, 17);
  SendMessageW(progress, PBM_SETRANGE32, 0, 100);
  AddControl(kInstallingPage, IDC_PANEL6, u"Panel6", Kind::Rule, 30, 305, 538, 2);
  AddButtonRow(kInstallingPage, IDC_BUTTON_PRIOR4, u"ButtonPrior4", IDC_BUTTON_NEXT4, u"ButtonNext4",
               IDC_BUTTON_CANCEL4, u"ButtonCancel4");
  EnableWindow(Control(IDC_BUTTON_PRIOR4), FALSE);
  EnableWindow(Control(IDC_BUTTON_NEXT4), FALSE);

  AddControl(kFinishPage, IDC_IMAGE2, u"Image2", Kind::Picture, 0, 0, 297, 358);
  AddControl(kFinishPage, IDC_LABEL9, u"Label9", Kind::Label, 308, 16, 0, 0, &finish);
  AddControl(kFinishPage, IDC_MEMO2, u"Memo2", Kind::Memo, 309, 80, 274, 73);
  const HWND checkBox = AddControl(kFinishPage, IDC_CHECK_BOX1, u"CheckBox1", Kind::CheckBox, 311, 183, 162, 17);
  SendMessageW(checkBox, BM_SETCHECK, BST_CHECKED, 0);
  AddControl(kFinishPage, IDC_BUTTON_FINISH, u"ButtonFinish", Kind::Button, kNextLeft, kRowTop, kButtonWidth,
             kButtonHeight);
  sheets_[kFinishPage].defaultButton = IDC_BUTTON_FINISH;

  for (const TSheet& sheet : sheets_) {
    SendMessageW(Control(sheet.defaultButton), BM_SETSTYLE, BS_DEFPUSHBUTTON, FALSE);
  }
  LoadPictures();
}

void TForm1::LoadPictures() {
  SetPicture(Control(IDC_IMAGE1), LoadJpegResource(instance_, IDR_WELCOME_JPEG));
  SetPicture(Control(IDC_IMAGE_ICO1), LoadJpegResource(instance_, IDR_PRODUCT_JPEG));
  SetPicture(Control(IDC_IMAGE_DIR), LoadJpegResource(instance_, IDR_FOLDER_JPEG));
}

HFONT TForm1::FontFor(const TControl& control) const {
  return control.parentFont ? formFont_.Get() : control.ownFont->Get();
}

// A new form font reaches every control that follows it.
void TForm1::ApplyFormFont() {
  formFont_.Reset(MakeFont(formFontStyle_));
  SendMessageW(window_, WM_SETFONT, reinterpret_cast<WPARAM>(formFont_.Get()), FALSE);
  for (const TControl& control : controls_) {
    if (!control.parentFont) continue;
    SendMessageW(control.window, WM_SETFONT, reinterpret_cast<WPARAM>(formFont_.Get()), TRUE);
    FitLabel(control);
  }
}

// Labels size themselves to their text, one line per line break, without
// wrapping; a fixed-size label keeps its size.
void TForm1::FitLabel(const TControl& control) {
  if (control.kind != Kind::Label) return;
  const WideString text = WindowText(control.window);
  const HDC dc = GetDC(control.window);
  const HGDIOBJ previous = SelectObject(dc, FontFor(control));
  RECT bounds = {0, 0, 0, 0};
  const WideString measured = text.empty() ? WideString(u" ") : text;
  DrawTextW(dc, W(measured), static_cast<int>(measured.size()), &bounds, DT_CALCRECT | DT_EXPANDTABS | DT_LEFT);
  SelectObject(dc, previous);
  ReleaseDC(control.window, dc);
  LONG width = text.empty() ? 0 : bounds.right;
  if ((GetWindowLongPtrW(control.window, GWL_STYLE) & SS_TYPEMASK) == SS_OWNERDRAW) {
    // A label that shortens its path stops at the page's inner edge.
    RECT frame;
    GetWindowRect(control.window, &frame);
    MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&frame), 2);
    width = std::min<LONG>(width, std::max<LONG>(0, kClientWidth - kPageMargin - frame.left));
  }
  SetWindowPos(control.window, nullptr, 0, 0, width, bounds.bottom, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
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
  control.ownFont->Reset(MakeFont(control.fontStyle));
  SendMessageW(control.window, WM_SETFONT, reinterpret_cast<WPARAM>(control.ownFont->Get()), TRUE);
  FitLabel(control);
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
      RECT frame = {0, 0, kClientWidth, kClientHeight};
      DrawEdge(dc, &frame, EDGE_RAISED, BF_RECT);
      EndPaint(window_, &paint);
      return 0;
    }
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
        const wizard::TUndoOutcome undone = installRun_.EndSession(wait);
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

// ------------------------------------------------------------------ handlers

void TForm1::FormCreate() {
  const WideString programDir = wizard::ProgramDirOf(ProgramPath());
  const wizard::PayloadChoice payload = wizard::ChoosePayload(programDir, IsExistingFile);
  if (!payload.found) {
    // Before any window shows: the program's own name is the only title.
    ShowMessageBox(nullptr, wizard::kNoPayloadMessage, ExeTitle(), MB_OK, texts_);
    EndProgram();
  }
  // Naming the archive only records the path; the installation run opens it.
  zipExtractor1_.SetZipName(payload.zipName);
  regionKey_ = payload.regionKey;

  const unsigned codePage = GetACP();
  texts_.SetActiveLanguage(localization::LanguageForCodePage(codePage), *this);

  ShowPage(wizard::kWelcomePage);
  SetPicture(Control(IDC_IMAGE2), GetPicture(Control(IDC_IMAGE1)));
  SetPicture(Control(IDC_IMAGE_ICO2), GetPicture(Control(IDC_IMAGE_ICO1)));
  SetPicture(Control(IDC_IMAGE_ICO3), GetPicture(Control(IDC_IMAGE_ICO1)));

  const WideString title = wizard::ProductTitle(texts_, regionKey_);
  productTitle_ = title;
  const wizard::StartupTexts startup = wizard::ComposeStartupTexts(
      texts_, title, {Caption(u"LabelWelcome"), Caption(u"LabelInstallationGuides"), Caption(u"Labelinstall")});
  applicationTitle_ = startup.applicationTitle;
  SetCaption(u"TForm1", startup.formCaption);
  SetCaption(u"LabelWelcome", startup.labelWelcome);
  SetCaption(u"Memo1", startup.memo1);
  SetCaption(u"LabelCompanyAll1", startup.labelCompanyAll1);
  SetCaption(u"LabelDir", startup.labelDir);
  SetCaption(u"Memo2", startup.memo2);
  SetCaption(u"Labelinstall", startup.labelinstall);
  SetCaption(u"MemoInstall", startup.memoInstall);

  const TEditionSettings edition = ReadEditionSettings(texts_, programDir, title, codePage);
  editionLabel_ = edition.editionLabel;
  userKeyPath_ = edition.userKeyPath;
  registerProduct_ = edition.registerProduct;
  productVersion_ = edition.version;
  const WideString& proposed = edition.proposedFolder;
  SetWindowTextW(Control(IDC_EDIT_DIR), W(proposed));
}

void TForm1::ButtonNext1Click() {
  ShowPage(pages_.Index() + 1);
  MoveFocus(Control(IDC_BUTTON_NEXT2));
}

void TForm1::ButtonCancel1Click() { EndProgram(); }

void TForm1::ButtonPrior2Click() { ShowPage(pages_.Index() - 1); }

void TForm1::ButtonNext2Click() {
  const WideString typed = WindowText(Control(IDC_EDIT_DIR));
  const wizard::DestinationOutcome outcome = wizard::LeaveDestinationPage(
      texts_, typed, Caption(u"LabelDestFolder"), [this](const WideString& folder) {
        // The folders made here are the installation's: a run that does
        // not finish removes them when empty.
        std::vector<WideString> missing;
        for (WideString path = folder; path.size() > 3;) {
          while (path.size() > 3 && path.back() == u'\\') path.pop_back();
          if (IsExistingFolder(path)) break;
          missing.insert(missing.begin(), path);
          const size_t slash = path.find_last_of(u'\\');
          if (slash == WideString::npos) break;
          path.erase(slash + 1);
        }
        const bool made = CreateFolderTree(folder);
        if (made) madeFolders_.insert(madeFolders_.end(), missing.begin(), missing.end());
        return made;
      });
  if (outcome.folder != typed) SetWindowTextW(Control(IDC_EDIT_DIR), W(outcome.folder));
  if (!outcome.created) throw EWizardError(outcome.error);
  SetWindowTextW(Control(IDC_MEMO_INFO), W(outcome.summary));
  ShowPage(pages_.Index() + 1);
  MoveFocus(Control(IDC_BUTTON_NEXT3));
}

void TForm1::ButtonCancel2Click() {
  const bool yes = Confirm(window_, wizard::CancelQuestion(texts_), texts_);
  LogLine(yes ? "question: cancel? answer: yes" : "question: cancel? answer: no");
  if (!yes) return;
  // During the extraction the run itself ends the program, once it has put
  // the folder back as it was.
  if (installing_) {
    stopRequested_ = true;
    return;
  }
  EndProgram();
}

void TForm1::ButtonChgDirClick() {
  WideString picked;
  if (BrowseForFolder(window_, texts_.GetString("sBrowse"), picked)) {
    SetWindowTextW(Control(IDC_EDIT_DIR), W(wizard::BrowsedInstallFolder(texts_, picked)));
  }
}

void TForm1::ButtonPrior3Click() { ShowPage(pages_.Index() - 1); }

void TForm1::ButtonNext3Click() {
  if (installing_) return;
  installing_ = true;
  // An error ends the handler on the installing page; closing the form is
  // then an ordinary close again.
  struct TInstallingFlag {
    bool& flag;
    ~TInstallingFlag() { flag = false; }
  } installingFlag{installing_};

  SetCaption(u"LabelInstall2", WideString());
  ShowPage(pages_.Index() + 1);
  // Only Cancel works on the installing page; the wait text is no place
  // for the focus.
  MoveFocus(Control(IDC_BUTTON_CANCEL4));
  PumpWaitingMessages();
  wizard::TInstallSettings settings;
  settings.folder = Folder();
  settings.productTitle = productTitle_;
  settings.editionLabel = editionLabel_;
  settings.userKeyPath = userKeyPath_;
  settings.password = wizard::UnscrambleText(wizard::StoredArchivePassword());
  settings.registerProduct = registerProduct_;
  settings.publisher = texts_.GetString("sCompanyAll1");
  settings.version = productVersion_;
  settings.madeFolders = madeFolders_;
  LogLine("folder: ", settings.folder);
  try {
    installRun_.Execute(settings);
  } catch (const wizard::EInsufficientSpace& error) {
    // Nothing was written: back to the folder's page, where another folder
    // can be chosen.
    LogLine("too little space: ", settings.folder);
    ShowPage(wizard::kDestinationPage);
    MoveFocus(Control(IDC_EDIT_DIR));
    ShowMessageBox(window_, error.Text(), applicationTitle_, MB_OK | MB_ICONWARNING, texts_);
    return;
  } catch (const wizard::EInstallCancelled&) {
    // Cancel, No to the retry question or the window closed: the folder
    // is as it was before Install.
    EndProgram();
  }
  ShowPage(pages_.Index() + 1);
  MoveFocus(Control(IDC_BUTTON_FINISH));
}

void TForm1::ButtonFinishClick() {
  if (SendMessageW(Control(IDC_CHECK_BOX1), BM_GETCHECK, 0, 0) == BST_CHECKED) {
    StartProduct(Folder());
  }
  DestroyWindow(window_);
}

// ------------------------------------------------------------------ installing page

void TForm1::ShowProgress(int percent) {
  SendMessageW(Control(IDC_PROGRESS_BAR1), PBM_SETPOS, static_cast<WPARAM>(percent), 0);
}

void TForm1::ShowStatus(const WideString& text) {
  SetCaption(u"LabelInstall2", text);
  UpdateWindow(Control(IDC_LABEL_INSTALL2));
}

WideString TForm1::Folder() const { return WindowText(Control(IDC_EDIT_DIR)); }

}  // namespace wizard_win32
