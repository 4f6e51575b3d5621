#include "wizard_win32/installation_guard.h"

namespace wizard_win32 {

namespace {

const wchar_t kFinishedRunsKey[] = L"Software\\Tolvane\\TolvaneOCR\\Finished runs";
// In the global namespace: one for every session on the machine.
const wchar_t kMutexName[] = L"Global\\Tolvane OCR installation";

}  // namespace

bool IsElevatedProcess() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  TOKEN_ELEVATION elevation = {};
  DWORD size = 0;
  const BOOL read = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size);
  CloseHandle(token);
  return read && elevation.TokenIsElevated != 0;
}

HKEY TrustedRoot() {
  static const bool elevated = IsElevatedProcess();
  return elevated ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

const char16_t* TrustedRootName() { return TrustedRoot() == HKEY_LOCAL_MACHINE ? u"HKLM" : u"HKCU"; }

void WriteFinishedRun(const WideString& folderIdentity, const wizard::TRunMark& run) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(TrustedRoot(), kFinishedRunsKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr,
                      &key, nullptr) != ERROR_SUCCESS)
    return;
  WideString text;
  platform::Utf8ToWide(wizard::RunMarkText(run), text);
  RegSetValueExW(key, W(folderIdentity), 0, REG_SZ, reinterpret_cast<const BYTE*>(W(text)),
                 static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
}

bool ReadFinishedRun(const WideString& folderIdentity, wizard::TRunMark& run) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(TrustedRoot(), kFinishedRunsKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
  wchar_t data[128] = {};
  DWORD bytes = sizeof data - sizeof(wchar_t);
  DWORD type = 0;
  const bool read = RegQueryValueExW(key, W(folderIdentity), nullptr, &type, reinterpret_cast<BYTE*>(data), &bytes) ==
                        ERROR_SUCCESS &&
                    type == REG_SZ;
  RegCloseKey(key);
  if (!read) return false;
  data[bytes / sizeof(wchar_t)] = 0;
  return wizard::ParseRunMark(platform::WideToUtf8(FromW(data)), run);
}

wizard::TRecoveryTrust RecoveryTrust() {
  wizard::TRecoveryTrust trust;
  trust.administratorsOnly = TrustedRoot() == HKEY_LOCAL_MACHINE;
  trust.lastFinished = ReadFinishedRun;
  return trust;
}

TInstallationMutex::~TInstallationMutex() { Release(); }

bool TInstallationMutex::Take() {
  if (held_) return true;
  if (handle_ == nullptr) handle_ = CreateMutexW(nullptr, FALSE, kMutexName);
  if (handle_ == nullptr) return false;
  // A run killed while it held the mutex abandons it: taken as free, so
  // that a kill never blocks the next start.
  const DWORD waited = WaitForSingleObject(handle_, 0);
  held_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
  return held_;
}

void TInstallationMutex::Release() {
  if (held_) ReleaseMutex(handle_);
  held_ = false;
  if (handle_ != nullptr) CloseHandle(handle_);
  handle_ = nullptr;
}

}  // namespace wizard_win32
