// setup.exe: initialise the application, create the wizard form, run it.
#include <windows.h>

#include <commctrl.h>
#include <ole2.h>

#include <string>

#include "wizard/page_flow.h"
#include "wizard_win32/installation_guard.h"
#include "wizard_win32/journal_pointer.h"
#include "wizard_win32/no_controls.h"
#include "wizard_win32/setup_identity.h"
#include "wizard_win32/unattended.h"
#include "wizard_win32/wizard_form.h"

namespace {

// The common controls are no known system DLL: imported by name they would
// be looked for beside setup.exe first (a downloads folder). Loaded here
// from the system's folder (the manifest's version 6 still applies).
void InitCommonControlsFromSystem() {
  const HMODULE controls = LoadLibraryExW(L"comctl32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (controls == nullptr) return;
  using InitFn = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
  const auto init =
      reinterpret_cast<InitFn>(reinterpret_cast<void*>(GetProcAddress(controls, "InitCommonControlsEx")));
  INITCOMMONCONTROLSEX classes = {sizeof classes, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
  if (init != nullptr) init(&classes);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR arguments, int showCommand) {
  // Before anything can load a library: from the system's folder only,
  // never from beside this program.
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  // Single-threaded COM for the shell's link object, the folder picker and
  // the imaging component.
  const HRESULT ole = OleInitialize(nullptr);
  InitCommonControlsFromSystem();

  // Started without options, the wizard runs as it always did; options
  // may end the program here (the options box, the unattended run).
  const wizard::TCommandLine options =
      wizard::ParseCommandLine(arguments != nullptr ? wizard_win32::FromW(arguments) : wizard::WideString());
  const int ended = wizard_win32::RunCommandLineOptions(options);
  if (ended >= 0) {
    if (SUCCEEDED(ole)) OleUninitialize();
    return ended;
  }

  // An installation that did not end before (killed, logged off, a power
  // cut) is put back first, before any page: a wizard cancelled on its
  // first page then leaves everything as it was before that run.
  // Under the machine's one-run mutex, released again while the pages are
  // read; while another run holds it, its journal is its own.
  wizard::TRecoveryOutcome recovered;
  {
    wizard_win32::TInstallationMutex oneAtATime;
    if (oneAtATime.Take()) {
      recovered = wizard_win32::RecoverInterruptedInstallations();
    } else {
      wizard_win32::LogLine("another installation or removal is running: no recovery at the start");
    }
  }
  if (!recovered.left.empty()) {
    localization::TTranslation texts;
    wizard_win32::TNoControls noControls;
    texts.SetActiveLanguage(wizard::ChosenLanguage(options, GetACP()), noControls);
    const wizard::WideString text = wizard::LeftAsideText(texts, wizard::TLeftAside::kEarlierRun, recovered.left);
    MessageBoxW(nullptr, wizard_win32::W(text), L"Setup", MB_OK | MB_ICONWARNING);
  }

  int result = 0;
  {
    wizard_win32::TForm1 form(instance);
    form.ChooseLanguage(options.language);
    form.AllowDowngrade(options.allowDowngrade);
    if (form.Create()) {
      if (options.folderGiven) form.ProposeFolder(options.folder);
      form.Show(showCommand);
      result = form.RunMessageLoop();
    }
  }
  wizard_win32::LogLine("end, exit code " + std::to_string(result));
  wizard_win32::ShowLogRefusal(nullptr);
  if (SUCCEEDED(ole)) OleUninitialize();
  return result;
}
