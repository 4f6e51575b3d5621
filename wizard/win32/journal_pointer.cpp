// The registry values that point the setup to the journals of runs that did
// not end.
#include "wizard_win32/journal_pointer.h"

#include <windows.h>

#include <utility>
#include <vector>

#include "wizard_win32/installation_guard.h"
#include "wizard_win32/setup_identity.h"

namespace wizard_win32 {

namespace {

HKEY OpenJournals(HKEY root, REGSAM access, bool create) {
  HKEY key = nullptr;
  const WideString path = wizard::kJournalsKey;
  const LONG status = create ? RegCreateKeyExW(root, W(path), 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr,
                                               &key, nullptr)
                             : RegOpenKeyExW(root, W(path), 0, access, &key);
  return status == ERROR_SUCCESS ? key : nullptr;
}

// The value's name: the journal folder's name, which is unique.
std::vector<std::pair<WideString, WideString>> ReadPointers(HKEY root) {
  std::vector<std::pair<WideString, WideString>> pointers;
  HKEY key = OpenJournals(root, KEY_QUERY_VALUE, false);
  if (key == nullptr) return pointers;
  for (DWORD index = 0;; ++index) {
    wchar_t name[256];
    // Set again on each pass, because the call replaces it with the length of the name it found.
    DWORD nameLength = 256;
    wchar_t data[4096];
    // One character is held back for the zero added below, as registry text may be stored without
    // one: at most 8190 bytes arrive, so the zero lands at index 4095 at the latest.
    DWORD dataBytes = sizeof data - sizeof(wchar_t);
    DWORD type = 0;
    const LONG status = RegEnumValueW(key, index, name, &nameLength, nullptr, &type, reinterpret_cast<BYTE*>(data),
                                      &dataBytes);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS || type != REG_SZ) continue;
    data[dataBytes / sizeof(wchar_t)] = 0;
    pointers.emplace_back(FromW(name, nameLength), FromW(data));
  }
  RegCloseKey(key);
  return pointers;
}

void DeletePointer(HKEY root, const WideString& name) {
  HKEY key = OpenJournals(root, KEY_SET_VALUE, false);
  if (key == nullptr) return;
  RegDeleteValueW(key, W(name));
  RegCloseKey(key);
}

}  // namespace

// Elevated, the pointers are the machine's only: the user's own part of the
// registry is the user's to write, and could name any folder.
void SetJournalPointer(const WideString& folder, const WideString& journalFolderName) {
  const HKEY root = TrustedRoot();
  HKEY key = OpenJournals(root, KEY_SET_VALUE, true);
  bool written = false;
  if (key != nullptr) {
    written = RegSetValueExW(key, W(journalFolderName), 0, REG_SZ, reinterpret_cast<const BYTE*>(W(folder)),
                             static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    RegCloseKey(key);
  }
  if (written) {
    LogLine(root == HKEY_LOCAL_MACHINE ? "journal pointer: HKLM\\" : "journal pointer: HKCU\\",
            WideString(wizard::kJournalsKey) + u"\\" + journalFolderName + u" = " + folder);
    return;
  }
  LogLine("journal pointer not written: ", journalFolderName);
}

void ClearJournalPointer(const WideString&, const WideString& journalFolderName) {
  DeletePointer(TrustedRoot(), journalFolderName);
  // The key holds the pointers of runs under way only: none left, it goes.
  RemoveKeyIfEmpty(TrustedRoot(), wizard::kJournalsKey);
}

wizard::TRecoveryOutcome RecoverInterruptedInstallations(const WideString& alsoFolder) {
  wizard::TRecoveryOutcome all;
  const auto note = [](const platform::ByteString& line) { LogLine("recovery: " + line); };
  const wizard::TRecoveryTrust trust = RecoveryTrust();
  // Each folder once, however its paths spell it.
  std::vector<WideString> done;
  const auto recover = [&](const WideString& folder) {
    WideString identity;
    if (auto opened = platform::GuardedFolder::Open(folder)) identity = opened->Identity();
    for (const WideString& seen : done) {
      if (platform::CompareTextIgnoreCase(seen, folder) == 0 || (!identity.empty() && seen == identity)) return;
    }
    done.push_back(folder);
    if (!identity.empty()) done.push_back(identity);
    const wizard::TRecoveryOutcome one = wizard::RecoverInterruptedRuns(folder, note, wizard::UndoPatience(), trust);
    all.journals += one.journals;
    all.left.insert(all.left.end(), one.left.begin(), one.left.end());
    all.stillThere.insert(all.stillThere.end(), one.stillThere.begin(), one.stillThere.end());
  };
  const HKEY root = TrustedRoot();
  for (const auto& pointer : ReadPointers(root)) {
    if (!wizard::IsJournalFolderName(pointer.first)) continue;
    recover(pointer.second);
    WideString folder = pointer.second;
    while (!folder.empty() && folder.back() == u'\\') folder.pop_back();
    // A pointer goes once nothing is left at its journal's place.
    if (platform::GetPathKind(folder + u"\\" + pointer.first) == platform::PathKind::None) {
      DeletePointer(root, pointer.first);
    }
  }
  RemoveKeyIfEmpty(root, wizard::kJournalsKey);
  if (!alsoFolder.empty()) recover(alsoFolder);
  if (all.journals > 0)
    LogLine("recovery: " + std::to_string(all.journals) + " journal(s), " + std::to_string(all.left.size()) +
            " thing(s) left");
  return all;
}

}  // namespace wizard_win32
