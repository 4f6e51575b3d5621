// The unattended installation (/S), with no window, and the options box.
#include "wizard_win32/unattended.h"

#include <vector>

#include "wizard/identity.h"
#include "wizard/install_session.h"
#include "wizard/product_version.h"
#include "wizard/system_rules.h"
#include "wizard_win32/dialogs.h"
#include "wizard_win32/distribution.h"
#include "wizard_win32/installation_guard.h"
#include "wizard_win32/installed_version.h"
#include "wizard_win32/journal_pointer.h"
#include "wizard_win32/no_controls.h"
#include "wizard_win32/setup_identity.h"
#include "wizard_win32/system_helpers.h"
#include "wizard_win32/system_install_ops.h"

namespace wizard_win32 {

namespace {

// The run's view when nobody watches: progress goes nowhere, the log gets
// every line, a file that cannot be made is tried again a few times and
// then fails the run.
class TUnattendedView : public wizard::TInstallView {
 public:
  void ShowProgress(int) override {}
  void ShowStatus(const WideString& outputPath) override { LogLine("file: ", outputPath); }
  bool AskRetry(const WideString& file) override {
    LogLine("question: retry ", file);
    return retry_.Ask(file);
  }
  // There is no window from which a stop could be asked for.
  bool StopRequested() override { return false; }
  void Note(const platform::ByteString& line) override { LogLine(line); }

 private:
  wizard::TPatientRetry retry_;
};

// "X:\..." or "\\server\share\...": a folder that names its volume.
bool IsAbsoluteFolder(const WideString& folder) {
  // "C:docs" and "\docs" are turned away, because they depend on the current directory or drive.
  if (folder.size() >= 3 && folder[1] == u':' && folder[2] == u'\\') {
    const char16_t d = folder[0];
    return (d >= u'A' && d <= u'Z') || (d >= u'a' && d <= u'z');
  }
  return folder.size() > 2 && folder[0] == u'\\' && folder[1] == u'\\';
}

int Finish(int code) {
  LogLine("end, exit code " + std::to_string(code));
  return code;
}

int RunUnattended(const wizard::TCommandLine& options) {
  const WideString programDir = wizard::ProgramDirOf(ProgramPath());
  const wizard::PayloadChoice payload = wizard::ChoosePayload(programDir, IsExistingFile);
  if (!payload.found) {
    LogLine("no payload beside the setup");
    return Finish(wizard::ecFailed);
  }
  LogLine("payload: ", payload.zipName);
  // Read once, here. A distribution that fails its check is trusted in
  // nothing, its settings neither: a killed run is still put back, then
  // the run ends without any change.
  TDistribution distribution = OpenDistribution(programDir, payload);
  if (!distribution.check.Good()) {
    TInstallationMutex oneAtATime;
    if (oneAtATime.Take())
      RecoverInterruptedInstallations(options.folderGiven ? wizard::WithTrailingBackslash(options.folder)
                                                          : WideString());
    LogLine(("refused: " + distribution.check.reason + ": ").c_str(), distribution.checkedFile);
    return Finish(wizard::ecFailed);
  }
  const unsigned codePage = GetACP();
  localization::TTranslation texts;
  TNoControls noControls;
  texts.SetActiveLanguage(wizard::ChosenLanguage(options, codePage), noControls);
  const WideString title = wizard::ProductTitle(texts, payload.regionKey);
  const TEditionSettings edition = ReadEditionSettings(texts, distribution.settings, title, codePage);

  WideString folder = options.folder;
  if (!options.folderGiven) {
    // The saved value is the user's to change: taken only where ordinary
    // users cannot write.
    const wizard::TUnattendedFolder choice =
        wizard::UnattendedFolder(edition.savedFolder, edition.defaultFolder, ProgramFilesFolders());
    if (choice.savedTaken) {
      LogLine("the saved InstallPath, below Program Files: ", choice.folder);
    } else if (choice.savedRefused) {
      LogLine("the saved InstallPath is not below Program Files, not taken: ", *edition.savedFolder);
      LogLine("the proposed folder instead: ", choice.folder);
    } else {
      LogLine("no saved InstallPath; the proposed folder: ", choice.folder);
    }
    folder = choice.folder;
  }
  folder = wizard::WithTrailingBackslash(folder);
  LogLine("folder: ", folder);
  if (!IsAbsoluteFolder(folder)) {
    LogLine("refused: the folder is not a full path");
    return Finish(wizard::ecCancelled);
  }
  // One run at a time, from here to the end, the recovery included.
  TInstallationMutex oneAtATime;
  if (!oneAtATime.Take()) {
    LogLine("refused: another installation or removal is running");
    return Finish(wizard::ecAnotherRun);
  }
  // A run that did not end before (killed, power cut) is finished first,
  // before this one changes anything.
  RecoverInterruptedInstallations(folder);
  // An older version over a newer installation installs nothing, unless
  // the administrator asks for it.
  const std::optional<WideString> installed = ReadInstalledVersion(folder);
  if (wizard::IsDowngrade(edition.version, installed) && !options.allowDowngrade) {
    LogLine("refused: version " + platform::WideToUtf8(*installed) + " is installed in the folder, this setup has " +
            platform::WideToUtf8(wizard::EffectiveVersion(edition.version)) + " (/ALLOWDOWNGRADE installs it)");
    return Finish(wizard::ecOlderVersion);
  }
  std::vector<WideString> made;
  if (!CreateInstallationFolder(folder, made)) {
    LogLine("refused: the folder cannot be made");
    return Finish(wizard::ecCancelled);
  }

  zipcomp::TZipExtractor extractor;
  extractor.SetZipName(payload.zipName);
  extractor.SetZipFile(std::move(distribution.payload));
  extractor.SetDoProcessMessages(false);
  TUnattendedView view;
  wizard::TInstallSession session(extractor, view);
  ApplyWorkersSetting(extractor);
  const wizard::TInstallSettings settings = InstallSettingsFor(texts, title, edition, folder, made);
  int code = wizard::ecInstalled;
  try {
    session.Execute(texts, settings, SystemInstallOps(folder, extractor, texts), RecordTimeOf);
  } catch (const wizard::EInstallCancelled& stop) {
    LogLine(std::string("cancelled: ") + stop.what());
    code = wizard::ecCancelled;
  } catch (const std::exception& error) {
    LogLine(std::string("failed: ") + error.what());
    code = wizard::ecFailed;
  }
  if (code != wizard::ecInstalled && session.UndoIncomplete()) {
    LogLine("the undo could not put everything back; the next start of the setup finishes it");
    code = wizard::ecUndoIncomplete;
  }
  // The folders this run made are its journal's: an undo removed them when empty.
  if (code == wizard::ecInstalled) LogLine("installed into ", folder);
  return Finish(code);
}

}  // namespace

int RunCommandLineOptions(const wizard::TCommandLine& options) {
  const bool logged = options.log;
  if (logged) {
    WideString file = options.logFile;
    if (file.empty()) {
      wchar_t temporary[MAX_PATH + 1] = {};
      const DWORD length = GetTempPathW(MAX_PATH + 1, temporary);
      localization::TTranslation texts;
      TNoControls noControls;
      texts.SetActiveLanguage(wizard::ChosenLanguage(options, GetACP()), noControls);
      file = wizard::DefaultLogFile(FromW(temporary, length), wizard::ProductShortName(texts));
    }
    OpenSetupLog(file);
    LogLine("start: ", ProgramPath());
    LogLine(std::string("options:") + (options.silent ? " /S" : "") + (options.help ? " /?" : "") +
            (options.log ? " /LOG" : "") + (options.allowDowngrade ? " /ALLOWDOWNGRADE" : ""));
    if (options.language != 0) LogLine("option /LANG=", wizard::LanguageCode(options.language));
    if (options.folderGiven) LogLine("option /D=", options.folder);
  }
  const wizard::TExitCode refused = wizard::ecCancelled;
  if (!options.unknown.empty()) {
    LogLine("unknown option: ", options.unknown);
    if (!options.silent)
      ShowMessageBox(nullptr, u"Unknown option: " + options.unknown + u"\r\n\r\n" + wizard::OptionsText(), u"Setup",
                     MB_OK | MB_ICONWARNING, localization::TTranslation());
    return Finish(refused);
  }
  if (options.help) {
    ShowMessageBox(nullptr, wizard::OptionsText(), u"Setup", MB_OK | MB_ICONINFORMATION, localization::TTranslation());
    return Finish(wizard::ecInstalled);
  }
  if (options.silent) return RunUnattended(options);
  return -1;
}

}  // namespace wizard_win32
