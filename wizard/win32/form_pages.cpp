// What each page of the wizard form does: start-up (FormCreate), the
// buttons of the pages up to Install and Finish, and the installing page as
// the view of the installation run.
#include "wizard_win32/wizard_form.h"

#include <commctrl.h>

#include <algorithm>

#include "wizard/identity.h"
#include "wizard/install_run.h"
#include "wizard/product_version.h"
#include "wizard/space_check.h"
#include "wizard_win32/control_ids.h"
#include "wizard_win32/dialogs.h"
#include "wizard_win32/distribution.h"
#include "wizard_win32/installed_version.h"
#include "wizard_win32/journal_pointer.h"
#include "wizard_win32/pictures.h"
#include "wizard_win32/product_start.h"
#include "wizard_win32/setup_identity.h"
#include "wizard_win32/system_helpers.h"
#include "wizard_win32/system_install_ops.h"
#include "form_controls.h"

namespace wizard_win32 {

namespace {

WideString ExeTitle() {
  WideString name = wizard::ExtractFileName(ProgramPath());
  const size_t dot = name.rfind(u'.');
  if (dot != WideString::npos) name.erase(dot);
  return name;
}

}  // namespace

// ------------------------------------------------------------------ handlers

void TForm1::FormCreate() {
  const WideString programDir = wizard::ProgramDirOf(ProgramPath());
  const wizard::PayloadChoice payload = wizard::ChoosePayload(programDir, IsExistingFile);
  if (!payload.found) {
    // Before any window shows: the program's own name is the only title.
    ShowMessageBox(nullptr, wizard::kNoPayloadMessage, ExeTitle(), MB_OK, texts_);
    EndProgram();
  }
  // The payload is opened and ocr.ini read once, here; the installation
  // run reads the archive through the handle opened now.
  TDistribution distribution = OpenDistribution(programDir, payload);
  zipExtractor1_.SetZipName(payload.zipName);
  regionKey_ = payload.regionKey;

  const unsigned codePage = GetACP();
  texts_.SetActiveLanguage(language_ != 0 ? language_ : localization::LanguageForCodePage(codePage), *this);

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

  if (!distribution.check.Good()) {
    // Before the first page shows: nothing was made, nothing is installed.
    LogLine(("refused: " + distribution.check.reason + ": ").c_str(), distribution.checkedFile);
    ShowMessageBox(nullptr, wizard::DistributionChangedText(texts_, distribution.checkedFile), applicationTitle_,
                   MB_OK | MB_ICONERROR, texts_);
    EndProgram();
  }
  zipExtractor1_.SetZipFile(std::move(distribution.payload));

  edition_ = ReadEditionSettings(texts_, distribution.settings, title, codePage);
  SetWindowTextW(Control(IDC_EDIT_DIR), W(edition_.proposedFolder));
  laidOut_ = true;
  LayOutTexts();
}

void TForm1::ButtonNext1Click() {
  ShowPage(pages_.Index() + 1);
  MoveFocus(Control(IDC_BUTTON_NEXT2));
}

void TForm1::ButtonCancel1Click() { EndProgram(); }

void TForm1::ButtonPrior2Click() { ShowPage(pages_.Index() - 1); }

void TForm1::ButtonNext2Click() {
  const WideString typed = WindowText(Control(IDC_EDIT_DIR));
  if (!typed.empty() && !allowDowngrade_) {
    // An older version over a newer installation: nothing is made or
    // installed unless the user says so.
    const WideString chosen = wizard::WithTrailingBackslash(typed);
    const std::optional<WideString> installed = ReadInstalledVersion(chosen);
    if (wizard::IsDowngrade(edition_.version, installed)) {
      const bool goOn = Confirm(window_, wizard::DowngradeQuestion(texts_, *installed, edition_.version), texts_);
      LogLine(goOn ? "question: install an older version? answer: yes" : "question: install an older version? answer: no");
      if (!goOn) return;
    }
  }
  const wizard::DestinationOutcome outcome = wizard::LeaveDestinationPage(
      texts_, typed, Caption(u"LabelDestFolder"), [this](const WideString& folder) {
        // The folders made here are the installation's: a run that does
        // not finish removes them when empty.
        return CreateInstallationFolder(folder, madeFolders_);
      });
  if (outcome.folder != typed) SetWindowTextW(Control(IDC_EDIT_DIR), W(outcome.folder));
  if (!outcome.created) throw EWizardError(outcome.error);
  SetCaption(u"MemoInfo", outcome.summary);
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

  // One installation or removal at a time on the machine: while another
  // runs, nothing is changed and the ready page stays.
  if (!oneAtATime_.Take()) {
    LogLine("refused: another installation or removal is running");
    ShowMessageBox(window_, texts_.GetString("sAnotherInstallation"), applicationTitle_, MB_OK | MB_ICONWARNING,
                   texts_);
    return;
  }
  // A run killed in this folder whose journal no pointer named is finished
  // before anything is written.
  const wizard::TRecoveryOutcome recovered = RecoverInterruptedInstallations(Folder());
  if (!recovered.left.empty())
    ShowMessageBox(window_, wizard::LeftAsideText(texts_, wizard::TLeftAside::kEarlierRun, recovered.left),
                   applicationTitle_, MB_OK | MB_ICONWARNING, texts_);

  SetCaption(u"LabelInstall2", WideString());
  ShowPage(pages_.Index() + 1);
  // Only Cancel works on the installing page; the wait text is no place
  // for the focus.
  MoveFocus(Control(IDC_BUTTON_CANCEL4));
  PumpWaitingMessages();
  const wizard::TInstallSettings settings =
      InstallSettingsFor(texts_, productTitle_, edition_, Folder(), madeFolders_);
  LogLine("folder: ", settings.folder);
  try {
    session_.Execute(texts_, settings, SystemInstallOps(settings.folder, zipExtractor1_, texts_), RecordTimeOf);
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
  } catch (const wizard::EWriteFailed& failed) {
    LogLine(std::string("failed: ") + failed.what());
    throw EWizardError(wizard::WriteFailedText(texts_, failed));
  }
  ShowPage(pages_.Index() + 1);
  MoveFocus(Control(IDC_BUTTON_FINISH));
}

void TForm1::ButtonFinishClick() {
  if (SendMessageW(Control(IDC_CHECK_BOX1), BM_GETCHECK, 0, 0) == BST_CHECKED) {
    StartProduct(Folder());
  }
  ShowLogRefusal(window_);
  DestroyWindow(window_);
}

// ------------------------------------------------------------------ installing page

void TForm1::ShowProgress(int percent) {
  SendMessageW(Control(IDC_PROGRESS_BAR1), PBM_SETPOS, static_cast<WPARAM>(percent), 0);
}

void TForm1::ShowStatus(const WideString& outputPath) {
  SetCaption(u"LabelInstall2", wizard::CopyingText(texts_, outputPath));
  UpdateWindow(Control(IDC_LABEL_INSTALL2));
}

bool TForm1::AskRetry(const WideString& file) {
  LogLine("question: retry ", file);
  return Confirm(window_, wizard::RetryQuestion(texts_, file), texts_);
}

void TForm1::Note(const platform::ByteString& line) { LogLine(line); }

void TForm1::LeftBehind(const std::vector<WideString>& left, bool afterUndo) {
  // Each file by its real name: the user must know which of their files
  // is still only under a kept name.
  const WideString text = wizard::LeftAsideText(
      texts_, afterUndo ? wizard::TLeftAside::kAfterUndo : wizard::TLeftAside::kAfterFinish, left);
  ShowMessageBox(window_, text, u"Setup", MB_OK | MB_ICONWARNING, texts_);
}

WideString TForm1::Folder() const { return WindowText(Control(IDC_EDIT_DIR)); }

}  // namespace wizard_win32
