// The form's windows, controls and fonts, made from the 96 pixels-per-inch
// layout scaled to the display.
#include "form_controls.h"

#include <commctrl.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "wizard_win32/control_ids.h"
#include "wizard_win32/display_dpi.h"
#include "wizard_win32/pictures.h"

namespace wizard_win32 {

namespace {

// "Default" as a font name stands for the system's message font.
WideString ResolveFace(const WideString& face) {
  if (localization::CompareKeys(face, u"Default") != 0) return face;
  NONCLIENTMETRICSW metrics = {};
  metrics.cbSize = sizeof metrics;
  if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) return u"MS Shell Dlg 2";
  return FromW(metrics.lfMessageFont.lfFaceName);
}

}  // namespace

HFONT MakeFont(const TFontStyle& style, int dpi) {
  LOGFONTW font = {};
  font.lfHeight = -wizard::ScaleFontHeight(style.height, dpi);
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

WideString DesignedCaption(const WideString& name) {
  for (const auto& row : localization::SectionRows(localization::Section::stCaptions)) {
    if (localization::CompareKeys(row.key, name) == 0) return row.text[localization::kSimplifiedChinese - 1];
  }
  return WideString();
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

  // The window is made at the layout's size and then placed and sized for
  // the display it opened on, which only the window itself can tell; it is
  // hidden until start-up shows it.
  const wizard::TLayoutRect frame = FrameAtDpi(kFormStyle, 0, wizard::kLayoutDpi);
  window_ = CreateWindowExW(0, WIZARD_FORM_CLASS, W(DesignedCaption(u"TForm1")), kFormStyle, kFormLeft, kFormTop,
                            kClientWidth - frame.left + frame.right, kClientHeight - frame.top + frame.bottom,
                            nullptr, nullptr, instance_, this);
  if (window_ == nullptr) return false;
  dpi_ = DpiOfWindow(window_);
  const wizard::TLayoutRect place = FormRectAt(dpi_);
  SetWindowPos(window_, nullptr, place.left, place.top, place.Width(), place.Height(),
               SWP_NOZORDER | SWP_NOACTIVATE);
  BuildControls();
  FormCreate();
  return true;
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
    control.ownFont = std::make_shared<TFontHandle>(MakeFont(*ownFont, dpi_));
  }
  // A label fitted to its text keeps only its place from the layout.
  control.layout = wizard::RectOfSize(kSheetLeft + x, kSheetTop + y, width, height);
  const wizard::TLayoutRect shown = wizard::ScaleRect(control.layout, dpi_);
  control.window = CreateWindowExW(exStyle, className, W(DesignedCaption(name)), style, shown.left, shown.top,
                                   shown.Width(), shown.Height(), window_,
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
  formFont_.Reset(MakeFont(formFontStyle_, dpi_));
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
  if (control.fittedFont) return control.fittedFont->Get();
  return control.parentFont ? formFont_.Get() : control.ownFont->Get();
}

// A new form font reaches every control that follows it.
void TForm1::ApplyFormFont() {
  formFont_.Reset(MakeFont(formFontStyle_, dpi_));
  SendMessageW(window_, WM_SETFONT, reinterpret_cast<WPARAM>(formFont_.Get()), FALSE);
  for (const TControl& control : controls_) {
    if (!control.parentFont) continue;
    SendMessageW(control.window, WM_SETFONT, reinterpret_cast<WPARAM>(FontFor(control)), TRUE);
    FitLabel(control);
  }
  if (laidOut_) LayOutTexts();
}

// Until start-up has set every text, labels size themselves to their text,
// one line per line break, without wrapping (the status line stopping at
// the page's edge); then the text layout places them.
void TForm1::FitLabel(const TControl& control) {
  if (control.kind != Kind::Label) return;
  const bool statusLine = (GetWindowLongPtrW(control.window, GWL_STYLE) & SS_TYPEMASK) == SS_OWNERDRAW;
  if (laidOut_) return;
  const WideString text = WindowText(control.window);
  const HDC dc = GetDC(control.window);
  const HGDIOBJ previous = SelectObject(dc, FontFor(control));
  RECT bounds = {0, 0, 0, 0};
  const WideString measured = text.empty() ? WideString(u" ") : text;
  DrawTextW(dc, W(measured), static_cast<int>(measured.size()), &bounds, DT_CALCRECT | DT_EXPANDTABS | DT_LEFT);
  SelectObject(dc, previous);
  ReleaseDC(control.window, dc);
  LONG width = text.empty() ? 0 : bounds.right;
  if (statusLine) {
    // A label that shortens its path stops at the page's inner edge.
    RECT frame;
    GetWindowRect(control.window, &frame);
    MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&frame), 2);
    const LONG innerEdge = wizard::ScaleLength(kClientWidth - kPageMargin, dpi_);
    width = std::min<LONG>(width, std::max<LONG>(0, innerEdge - frame.left));
  }
  SetWindowPos(control.window, nullptr, 0, 0, width, bounds.bottom, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// ------------------------------------------------------------------ display scale

wizard::TLayoutRect TForm1::FormRectAt(int dpi) const {
  const wizard::TLayoutRect frame = FrameAtDpi(kFormStyle, 0, dpi);
  const wizard::TLayoutRect place = wizard::ScaleRect(wizard::RectOfSize(kFormLeft, kFormTop, 0, 0), dpi);
  return wizard::FormRectAfterDpiChange(place, kClientWidth, kClientHeight, dpi, frame);
}

// The system moved the form to a display of another scale: every font is
// made again at the new scale and every control placed where the layout
// puts it there, then the form takes the place the system suggests.
void TForm1::ChangeDpi(int dpi, const RECT& suggested) {
  dpi = wizard::UsableDpi(dpi, dpi_);
  const wizard::TLayoutRect place = wizard::FormRectAfterDpiChange(
      wizard::TLayoutRect{suggested.left, suggested.top, suggested.right, suggested.bottom}, kClientWidth,
      kClientHeight, dpi, FrameAtDpi(kFormStyle, 0, dpi));
  dpi_ = dpi;
  SetWindowPos(window_, nullptr, place.left, place.top, place.Width(), place.Height(),
               SWP_NOZORDER | SWP_NOACTIVATE);
  // The fonts of the old scale go only once no control holds them.
  const TFontHandle previousFormFont(formFont_.Release());
  std::vector<std::shared_ptr<TFontHandle>> previousFonts;
  formFont_.Reset(MakeFont(formFontStyle_, dpi_));
  SendMessageW(window_, WM_SETFONT, reinterpret_cast<WPARAM>(formFont_.Get()), FALSE);
  for (TControl& control : controls_) {
    if (!control.parentFont) {
      previousFonts.push_back(control.ownFont);
      control.ownFont = std::make_shared<TFontHandle>(MakeFont(control.fontStyle, dpi_));
    }
    const wizard::TLayoutRect shown = wizard::ScaleRect(control.layout, dpi_);
    SetWindowPos(control.window, nullptr, shown.left, shown.top, shown.Width(), shown.Height(),
                 SWP_NOZORDER | SWP_NOACTIVATE);
    SendMessageW(control.window, WM_SETFONT, reinterpret_cast<WPARAM>(FontFor(control)), FALSE);
    FitLabel(control);
  }
  if (laidOut_) LayOutTexts();
  RedrawWindow(window_, nullptr, nullptr, RDW_ERASE | RDW_FRAME | RDW_INVALIDATE | RDW_ALLCHILDREN);
}

// The system keeps a window within the screen's size unless told otherwise;
// at a large scale on a small screen that would cut off the button row.
void TForm1::AllowFormSize(MINMAXINFO& limits) const {
  const wizard::TLayoutRect place = FormRectAt(dpi_);
  limits.ptMaxTrackSize.x = std::max<LONG>(limits.ptMaxTrackSize.x, place.Width());
  limits.ptMaxTrackSize.y = std::max<LONG>(limits.ptMaxTrackSize.y, place.Height());
  limits.ptMaxSize.x = std::max<LONG>(limits.ptMaxSize.x, place.Width());
  limits.ptMaxSize.y = std::max<LONG>(limits.ptMaxSize.y, place.Height());
}

}  // namespace wizard_win32
