// The program bench/install-wine.sh times the setup with: the payload
// "bench" (a folder of ZX_E2E_PAYLOADS) installed through the wizard into a
// fresh folder, and the time from the click on Install to the finish page
// printed for the script as "@@BENCH seconds=S files=N workers=W" (the
// threads setting setup.exe was given), only when the installation is
// complete; exit code 0 then, else 1.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <string>
#include <vector>

#include "wizard_run.h"
#include "wizard_win32/control_ids.h"

using namespace e2e;

namespace {

int Fail(const std::string& why) {
  std::fprintf(stderr, "timed installation: %s\n", why.c_str());
  return 1;
}

}  // namespace

int main() {
  if (Language() < 1 || Language() > 3) return Fail("ZX_E2E_LANG is not 1, 2 or 3");
  if (GetACP() != Expect().codePage) return Fail("the locale does not give the expected code page");
  UseFontsWithChineseCharacters();
  TWizardRun run;
  const std::wstring folder = Env(L"ZX_E2E_WORK") + L"\\timed\\";
  DeleteTree(folder.substr(0, folder.size() - 1));
  DeleteSavedFolder();
  std::string fault = run.StartSetup(L"timed", true, false, L"bench");
  if (fault.empty()) fault = run.AwaitForm();
  if (!fault.empty()) return Fail(fault);
  Click(run.Control(IDC_BUTTON_NEXT1));
  if (!run.WaitPage(1)) return Fail("no destination page");
  SetText(run.Control(IDC_EDIT_DIR), folder);
  Click(run.Control(IDC_BUTTON_NEXT2));
  if (!run.WaitPage(2)) return Fail("no ready page");
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  Click(run.Control(IDC_BUTTON_NEXT3));
  if (!run.WaitPage(4, 400000)) return Fail("the installation did not finish");
  QueryPerformanceCounter(&end);
  const double seconds = static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);

  // A run that left files out would be no measurement.
  const std::vector<std::wstring> files = ProductFiles();
  std::vector<std::wstring> installed;
  ListFiles(folder.substr(0, folder.size() - 1), L"", installed);
  if (installed != files) return Fail("the folder does not hold the product's files and the record, only them");
  if (SendMessageW(run.Control(IDC_PROGRESS_BAR1), PBM_GETPOS, 0, 0) != 100) return Fail("the bar did not reach 100");
  Click(run.Control(IDC_CHECK_BOX1));
  Click(run.Control(IDC_BUTTON_FINISH));
  if (run.setup_.WaitExit() != 0) return Fail("the setup did not end with exit code 0");
  DeleteTree(folder.substr(0, folder.size() - 1));

  const std::wstring workers = Env(L"ZX_SETUP_WORKERS");
  std::printf("@@BENCH seconds=%.3f files=%u workers=%s\n", seconds, static_cast<unsigned>(files.size()),
              workers.empty() ? "default" : WToUtf8(workers).c_str());
  std::fflush(stdout);
  return 0;
}
