// The main job's walk-through (scripts/run.sh): the distribution folder it
// laid out (ZX_E2E_DIST: setup.exe with its payload and ocr.ini, started
// where it lies; without it, the demo product's payload of ZX_E2E_PAYLOADS)
// walked page by page and every page photographed, the installing page at
// the first progress it shows (the bar or the file being copied), where the
// probe holds the installation for the picture; the product installed into
// the proposed folder, and what was made printed. Exit code 0 only when the
// installation is complete.
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <string>
#include <vector>

#include "wizard_run.h"
#include "wizard_win32/control_ids.h"

using namespace e2e;

namespace {

// What went wrong so far; a step that cannot go on without the one before
// returns at once.
int faults = 0;

bool Check(bool ok, const char* what) {
  if (!ok) {
    ++faults;
    std::fprintf(stderr, "walk-through: %s\n", what);
    std::fflush(stderr);
  }
  return ok;
}

bool Check(const std::string& fault) { return fault.empty() || Check(false, fault.c_str()); }

// The walk from the welcome page to the product started; false when it
// stopped on the way.
bool Walk(TWizardRun& run, std::wstring& folder) {
  DeleteSavedFolder();
  const std::wstring dist = Env(L"ZX_E2E_DIST");
  if (dist.empty()) {
    if (!Check(run.StartSetup(L"walkthrough", true, false, L"good"))) return false;
  } else if (!Check(run.setup_.Start(dist + L"\\setup.exe", dist), "setup.exe did not start")) {
    return false;
  }
  if (!Check(run.AwaitForm())) return false;
  Screenshot("welcome");
  Click(run.Control(IDC_BUTTON_NEXT1));
  if (!Check(run.WaitPage(1), "no destination page")) return false;
  folder = Text(run.Control(IDC_EDIT_DIR));
  Screenshot("destination");
  Click(run.Control(IDC_BUTTON_NEXT2));
  if (!Check(run.WaitPage(2), "no ready page")) return false;
  Screenshot("ready");
  const std::wstring pid = std::to_wstring(run.setup_.Id());
  const HANDLE shown = CreateEventW(nullptr, TRUE, FALSE, (L"ZxProgressShown-" + pid).c_str());
  const HANDLE seen = CreateEventW(nullptr, TRUE, FALSE, (L"ZxProgressSeen-" + pid).c_str());
  {
    const TProbeHook hold(run.form_, WH_CALLWNDPROCRET, "ZxProgressProbe");
    Check(hold.Fault());
    Click(run.Control(IDC_BUTTON_NEXT3));
    Check(WaitForSingleObject(shown, 60000) == WAIT_OBJECT_0, "the installing page showed no progress");
    Check(run.Page() == 3, "no installing page");
    // The setup answers no message while it is held.
    Screenshot("installing");
    Check(run.Page() == 3, "the installation went on before its picture was taken");
    SetEvent(seen);
  }
  CloseHandle(shown);
  CloseHandle(seen);
  if (!Check(run.WaitPage(4, 120000), "the installation did not finish")) return false;
  Screenshot("finish");
  Click(run.Control(IDC_BUTTON_FINISH));
  Check(run.setup_.WaitExit() == 0, "the setup did not end with exit code 0");
  const HWND demo = WaitDemoWindow();
  if (!Check(demo != nullptr, "the product did not start")) return false;
  Screenshot("product");
  PostMessageW(demo, WM_CLOSE, 0, 0);
  return true;
}

// Prints what the installation into `folder` made.
void PrintInstallation(const std::wstring& folder) {
  std::printf("installed into %s\n", WToUtf8(folder).c_str());
  std::vector<std::wstring> files;
  ListFiles(folder.substr(0, folder.size() - 1), L"", files);
  for (const auto& file : files) std::printf("  %s\n", WToUtf8(file).c_str());
  std::printf("Uninstall.log:\n%s\n", ReadAll(folder + L"Uninstall.log").c_str());
  std::printf("shortcuts:\n");
  std::vector<std::wstring> links;
  ListFiles(MenuFolder().substr(0, MenuFolder().size() - 1), L"", links);
  for (const auto& link : links) {
    const TLink read = ReadLink(MenuFolder() + link);
    std::printf("  %s -> %s\n", WToUtf8(MenuFolder() + link).c_str(), WToUtf8(read.target).c_str());
  }
  std::printf("  %s -> %s\n", WToUtf8(DesktopLink()).c_str(), WToUtf8(ReadLink(DesktopLink()).target).c_str());
  std::printf("InstallPath: %s\n", WToUtf8(SavedFolder()).c_str());
  std::fflush(stdout);
  Check(links.size() == 3, "the Start menu does not hold the product's three shortcuts");
  Check(SavedFolder() == folder, "InstallPath is not the folder installed into");
  Check(Exists(folder + L"Update.exe"), "the product's program is not installed");
}

}  // namespace

int main() {
  if (!Check(Language() >= 1 && Language() <= 3, "ZX_E2E_LANG is not 1, 2 or 3")) return 1;
  if (!Check(GetACP() == Expect().codePage, "the locale does not give the expected code page")) return 1;
  UseFontsWithChineseCharacters();
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  TWizardRun run;
  std::wstring folder;
  if (Walk(run, folder)) PrintInstallation(folder);
  CoUninitialize();
  std::printf(faults == 0 ? "walk-through complete\n" : "walk-through failed\n");
  return faults == 0 ? 0 : 1;
}
