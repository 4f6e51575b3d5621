// The wizard form: one fixed window with five pages of standard controls,
// switched without tabs by the buttons of each page. TForm1 is defined in
// form_window.cpp (the window, its messages, captions and pages),
// form_controls.cpp (its controls and fonts), form_text_layout.cpp (every
// text whole in its room) and form_pages.cpp (what each page does).
//
// The form is built in the designed language (simplified Chinese) and then
// switched to the language of the system's code page by the translation, so
// captions the program reads back (the welcome line, the wizard name, the
// installing title) are already in the active language when the start-up
// texts are composed from them.
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <vector>

#include "localization/translation.h"
#include "installation_guard.h"
#include "setup_identity.h"
#include "wide.h"
#include "wizard/display_scale.h"
#include "wizard/install_session.h"
#include "wizard/page_flow.h"
#include "wizard/text_fit.h"
#include "zipextractor.h"

namespace wizard_win32 {

// An error a handler raises to end itself; the form shows its text in the
// error box titled with the application title.
class EWizardError : public platform::Exception {
 public:
  explicit EWizardError(const WideString& text) : platform::Exception("wizard error"), text_(text) {}
  const WideString& Text() const { return text_; }

 private:
  WideString text_;
};

// Owns one GDI font.
class TFontHandle {
 public:
  TFontHandle() = default;
  explicit TFontHandle(HFONT font) : font_(font) {}
  ~TFontHandle() { Reset(); }
  TFontHandle(const TFontHandle&) = delete;
  TFontHandle& operator=(const TFontHandle&) = delete;
  HFONT Get() const { return font_; }
  // Hands the font over to the caller, who deletes it.
  HFONT Release() {
    const HFONT font = font_;
    font_ = nullptr;
    return font;
  }
  void Reset(HFONT font = nullptr) {
    if (font_ != nullptr) DeleteObject(font_);
    font_ = font;
  }

 private:
  HFONT font_ = nullptr;
};

// A font as the form describes it: face name, character height in pixels,
// weight and character set.
struct TFontStyle {
  WideString face;
  int height = 13;
  bool bold = false;
  BYTE charset = DEFAULT_CHARSET;
};

class TForm1 : public localization::TControlTexts, private wizard::TInstallView {
 public:
  explicit TForm1(HINSTANCE instance);
  ~TForm1() override;
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  // The language of /LANG=, before Create; without it the code page
  // chooses.
  void ChooseLanguage(int language) { language_ = language; }
  // Whether to ask before an older version replaces a newer one in the
  // chosen folder (/ALLOWDOWNGRADE: not).
  void AllowDowngrade(bool allowed) { allowDowngrade_ = allowed; }
  // Creates the (hidden) window with its controls and runs FormCreate, which
  // ends the process when there is no payload archive. False when the
  // window could not be made.
  bool Create();
  // The folder of /D= on the command line, proposed instead of the saved or
  // default one.
  void ProposeFolder(const WideString& folder);
  void Show(int showCommand);
  HWND Handle() const { return window_; }

  // Runs the window messages until the form is gone; the program's result.
  int RunMessageLoop();

  // localization::TControlTexts
  bool HasControl(const WideString& name) const override;
  WideString Caption(const WideString& name) const override;
  void SetCaption(const WideString& name, const WideString& text) override;
  void SetFontName(const WideString& name, const WideString& fontName) override;

  // What start-up settled, for the installation run.
  const localization::TTranslation& Texts() const { return texts_; }
  zipcomp::TZipExtractor& ZipExtractor1() { return zipExtractor1_; }
  const WideString& RegionKey() const { return regionKey_; }
  const WideString& EditionLabel() const { return edition_.editionLabel; }
  const WideString& UserKeyPath() const { return edition_.userKeyPath; }
  const WideString& ApplicationTitle() const { return applicationTitle_; }
  HWND Control(int id) const { return GetDlgItem(window_, id); }
  int PageIndex() const { return pages_.Index(); }
  void ShowPage(int index);

  // Handlers, as the form binds them.
  void FormCreate();
  void ButtonNext1Click();
  void ButtonCancel1Click();
  void ButtonPrior2Click();
  void ButtonNext2Click();
  void ButtonCancel2Click();
  void ButtonChgDirClick();
  void ButtonPrior3Click();
  void ButtonNext3Click();
  void ButtonFinishClick();

 private:
  enum class Kind { Label, FixedLabel, Memo, BorderedMemo, Edit, Button, CheckBox, ProgressBar, Picture, Rule };

  struct TControl {
    WideString name;
    int id = 0;
    int page = 0;
    Kind kind = Kind::Label;
    HWND window = nullptr;
    // Its place in the form's client area at 96 pixels per inch.
    wizard::TLayoutRect layout;
    // A control either follows the form's font or has its own.
    bool parentFont = true;
    TFontStyle fontStyle;
    std::shared_ptr<TFontHandle> ownFont;
    // Where the text layout put it (96 pixels per inch), and the font it
    // was given there (`placedStep`) and at the form's scale (`fitStep`):
    // so many pixels smaller than its own, held in `fittedFont` when smaller.
    wizard::TLayoutRect placed;
    bool wrapped = false;
    int placedStep = 0;
    int fitStep = 0;
    std::shared_ptr<TFontHandle> fittedFont;
  };
  struct TSheet {
    WideString name;
    WideString caption;
    int defaultButton = 0;
  };

  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void Dispatch(int id);
  void ShowError(const WideString& text);

  void BuildControls();
  HWND AddControl(int page, int id, const char16_t* name, Kind kind, int x, int y, int width, int height,
                  const TFontStyle* ownFont = nullptr);
  void AddButtonRow(int page, int priorId, const char16_t* prior, int nextId, const char16_t* next, int cancelId,
                    const char16_t* cancel);
  void LoadPictures();
  HFONT FontFor(const TControl& control) const;
  void ApplyFormFont();
  void FitLabel(const TControl& control);
  // The text layout (form_text_layout.cpp): every text whole in its room.
  TFontStyle StyleOf(const TControl& control) const;
  wizard::TTextExtent MeasureText(const TControl& control, int step, int dpi, int wrapWidth) const;
  void PlaceLabels(int page);
  int FittingStep(const TControl& control) const;
  void LayOutTexts();
  // The form's window rectangle, frame included, at `dpi`.
  wizard::TLayoutRect FormRectAt(int dpi) const;
  void ChangeDpi(int dpi, const RECT& suggested);
  void AllowFormSize(MINMAXINFO& limits) const;
  const TControl* FindControl(const WideString& name) const;
  const TControl* FindControl(HWND window) const;
  int SheetIndex(const WideString& name) const;

  // The installation folder F as the destination page left it.
  WideString Folder() const;

  // wizard::TInstallView: the installing page during the run.
  void ShowProgress(int percent) override;
  void ShowStatus(const WideString& outputPath) override;
  bool AskRetry(const WideString& file) override;
  // Cancel was confirmed, or the window is being closed, while the run is
  // on: it stops at its next step and undoes what it did.
  bool StopRequested() override { return stopRequested_; }
  void Note(const platform::ByteString& line) override;
  void LeftBehind(const std::vector<WideString>& left, bool afterUndo) override;

  void DrawStatusLine(const DRAWITEMSTRUCT& item);
  void MoveFocus(HWND target);
  void UpdateDefaultButton(HWND focus);
  void PumpWaitingMessages();

  HINSTANCE instance_;
  HWND window_ = nullptr;
  HWND savedFocus_ = nullptr;
  localization::TTranslation texts_;
  wizard::TPageFlow pages_;
  std::vector<TControl> controls_;
  std::map<WideString, size_t> byName_;
  TSheet sheets_[wizard::kPageCount];
  int defaultId_ = 0;
  // The display scale the form is laid out for, in pixels per inch.
  int dpi_ = wizard::kLayoutDpi;

  TFontStyle formFontStyle_;
  TFontHandle formFont_;
  // Start-up has set every text: from then on a new text lays the page out
  // again.
  bool laidOut_ = false;
  int language_ = 0;
  bool allowDowngrade_ = false;

  // The extraction component; start-up only names the payload archive.
  zipcomp::TZipExtractor zipExtractor1_;
  WideString regionKey_;
  TEditionSettings edition_;
  WideString applicationTitle_;
  WideString productTitle_;
  std::vector<WideString> madeFolders_;  // made by the destination page, outermost first
  // The installing page's work; true while Install runs.
  wizard::TInstallSession session_{zipExtractor1_, *this};
  bool installing_ = false;
  // Taken at Install and held to the end of the program.
  TInstallationMutex oneAtATime_;
  // Cancel confirmed or the window closed while Install runs: the run stops
  // at its next step, undoes its work, and the program ends.
  bool stopRequested_ = false;
};

}  // namespace wizard_win32
