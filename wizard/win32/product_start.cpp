// Starting the installed product through the shell, so that it runs with
// the signed-in user's rights rather than the setup's.
#include "wizard_win32/product_start.h"

#include <exdisp.h>
#include <shldisp.h>
#include <shlobj.h>
#include <shobjidl.h>

#include "wizard/install_run.h"
#include "wizard_win32/com_ptr.h"
#include "wizard_win32/installation_guard.h"
#include "wizard_win32/system_helpers.h"

namespace wizard_win32 {

namespace {

// A BSTR variant that frees itself.
struct TBstrVariant {
  VARIANT value;
  explicit TBstrVariant(const WideString& text) {
    VariantInit(&value);
    value.vt = VT_BSTR;
    value.bstrVal = SysAllocStringLen(W(text), static_cast<UINT>(text.size()));
  }
  ~TBstrVariant() { VariantClear(&value); }
  // A copy would free the same string twice.
  TBstrVariant(const TBstrVariant&) = delete;
  TBstrVariant& operator=(const TBstrVariant&) = delete;
};

}  // namespace

bool IsElevated() { return IsElevatedProcess(); }

// Each step needs the object from the step before. At the first one that fails, for instance when
// no shell is running, the function returns false with nothing launched. COM must be initialized
// on the calling thread.
bool StartAsShellUser(const WideString& program, const WideString& folder) {
  // The desktop's view, found among the shell's windows, leads to the
  // shell's automation object, whose ShellExecute runs in the shell's
  // process with the shell's token.
  TComPtr<IShellWindows> windows;
  if (FAILED(CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_LOCAL_SERVER, IID_IShellWindows,
                              windows.OutVoid())))
    return false;
  VARIANT location;
  VariantInit(&location);
  VARIANT root;
  VariantInit(&root);
  long desktopWindow = 0;
  TComPtr<IDispatch> desktop;
  // A search that finds nothing returns S_FALSE, which SUCCEEDED would accept, so the result is
  // compared with S_OK itself. SWFO_NEEDDISPATCH asks for the object as well as the window.
  if (windows->FindWindowSW(&location, &root, SWC_DESKTOP, &desktopWindow, SWFO_NEEDDISPATCH, desktop.Out()) != S_OK ||
      !desktop)
    return false;
  TComPtr<IServiceProvider> services;
  if (FAILED(desktop->QueryInterface(IID_IServiceProvider, services.OutVoid()))) return false;
  TComPtr<IShellBrowser> browser;
  if (FAILED(services->QueryService(SID_STopLevelBrowser, IID_IShellBrowser, browser.OutVoid()))) return false;
  TComPtr<IShellView> view;
  if (FAILED(browser->QueryActiveShellView(view.Out())) || !view) return false;
  TComPtr<IDispatch> background;
  if (FAILED(view->GetItemObject(SVGIO_BACKGROUND, IID_IDispatch, background.OutVoid()))) return false;
  TComPtr<IShellFolderViewDual> folderView;
  if (FAILED(background->QueryInterface(IID_IShellFolderViewDual, folderView.OutVoid()))) return false;
  TComPtr<IDispatch> application;
  if (FAILED(folderView->get_Application(application.Out())) || !application) return false;
  TComPtr<IShellDispatch2> shell;
  if (FAILED(application->QueryInterface(IID_IShellDispatch2, shell.OutVoid()))) return false;

  BSTR file = SysAllocStringLen(W(program), static_cast<UINT>(program.size()));
  TBstrVariant arguments{WideString()};
  TBstrVariant directory(folder);
  TBstrVariant operation{WideString()};
  // A VT_I4 variant owns no memory, so unlike the three strings above it needs no clearing.
  VARIANT show;
  VariantInit(&show);
  show.vt = VT_I4;
  show.lVal = SW_SHOWNORMAL;
  const HRESULT started = shell->ShellExecute(file, arguments.value, directory.value, operation.value, show);
  SysFreeString(file);
  // Success means the shell took the request. No process handle comes back, so the caller cannot
  // wait for the program or learn its exit code.
  return SUCCEEDED(started);
}

bool StartProduct(const WideString& folder) {
  wizard::TProductStartOps ops;
  ops.isElevated = IsElevated;
  ops.startAsShellUser = StartAsShellUser;
  // RunCommandLine has a second parameter for the process handles. The lambda leaves it out, and
  // the handles are closed at once.
  ops.runCommandLine = [](const WideString& commandLine) { return RunCommandLine(commandLine); };
  return wizard::StartProduct(folder, ops);
}

}  // namespace wizard_win32
