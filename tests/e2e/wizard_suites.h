// The fixtures of the wizard's end-to-end suites (wizard_e2e_driver), one
// file per suite: the pages (wizard_pages_test.cpp), the layout at other
// display scales and languages (wizard_layout_test.cpp), installations
// through the wizard (installation_test.cpp), unattended runs
// (unattended_test.cpp) and the journals of runs that did not finish
// (journals_test.cpp). Each fixture starts from the one before it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wizard_run.h"

// Readable failure messages for wide texts.
#define EXPECT_WTEXT(actual, expected) EXPECT_EQ(e2e::WToUtf8(actual), e2e::WToUtf8(expected))

namespace e2e {

// Gives a ZIP archive without a comment the comment `text`: still a valid
// archive, with other bytes.
void AppendZipComment(const std::wstring& path, const std::string& text);

// The names in `folder` that match `pattern`.
std::vector<std::wstring> NamesMatching(const std::wstring& folder, const wchar_t* pattern);
// Files an extraction is still writing, under their temporary names.
std::vector<std::wstring> TemporaryFiles(const std::wstring& folder);
// The "reinstall" payload's large file is being written into `folder`: it
// is new there, so under a temporary name where a worker writes it ahead,
// else under its own name at once.
bool LargeFileBeingWritten(const std::wstring& folder);
// Names of the setup's own in `folder`: its journal folders.
std::vector<std::wstring> JournalFolders(const std::wstring& folder);
// What a folder holds: every file with its bytes, attributes and time.
std::vector<std::string> FolderState(const std::wstring& folder);

// A setup started from a distribution folder named after the test.
class Wizard : public ::testing::Test, protected TWizardRun {
 protected:
  void SetUp() override;

  void Start(bool simplified = true, bool traditional = false, const wchar_t* payload = nullptr,
             const std::wstring& arguments = L"");
  void SignDistribution();
  // Starts setup and waits for the wizard form.
  void StartForm(bool simplified = true, bool traditional = false, const wchar_t* payload = nullptr,
                 const std::wstring& arguments = L"");
  void WaitForm();
  // Answers the confirmation dialog that Cancel shows.
  void AnswerCancelQuestion(bool yes);
};

// Installations through the wizard, and what they leave.
class Installation : public Wizard {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::wstring Folder(const wchar_t* name) const { return Env(L"ZX_E2E_WORK") + L"\\" + name + L"\\"; }
  // From the welcome page to Install, with `folder` typed on the way.
  void WalkToInstall(const std::wstring& folder);
  // The product's files and the record, sorted, once it is checked that
  // `folder` holds these and nothing else.
  std::vector<std::wstring> ExpectProductInstalled(const std::wstring& folder) const;
  // The record a fresh installation of the payload into `folder` writes.
  std::vector<std::string> ExpectedRecord(const std::wstring& folder) const;
};

// Runs with /S, and the shortcuts they leave.
class Unattended : public Installation {
 protected:
  // Runs setup.exe with `arguments` from a distribution folder holding
  // `payload`; its exit code, waiting at most `timeoutMs`.
  long long Run(const std::wstring& arguments, const wchar_t* payload = L"good", DWORD timeoutMs = 60000);
  void RemoveShortcuts();
  // An unattended reinstallation of `folder` killed while its large file is
  // written (as a deployment tool's time-out would), its journal left.
  void KillWhileWriting(const std::wstring& folder);
};

}  // namespace e2e
