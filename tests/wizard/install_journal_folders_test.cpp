// The folders a run made for the installation belong to its journal: it
// alone removes them, when empty, whether the run ended before its journal
// started, was undone, or is recovered at the next start.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "temp_dir.h"
#include "wizard/install_journal.h"

namespace {

namespace fs = std::filesystem;
using wizard::WideString;

// The setup's destination page: the missing levels of `folder` are made
// and handed to the run.
std::vector<WideString> MakeFolder(const fs::path& folder) {
  const std::vector<WideString> missing = wizard::MissingFolders(ziptest::ComponentPath(folder));
  fs::create_directories(folder);
  return missing;
}

TEST(InstallJournalFolders, TheMissingLevelsAreNamedOutermostFirst) {
  ziptest::TempDir dir;
  const std::vector<WideString> missing = wizard::MissingFolders(ziptest::ComponentPath(dir / "A" / "B") + u"\\");
  EXPECT_EQ(missing, (std::vector<WideString>{ziptest::ComponentPath(dir / "A"), ziptest::ComponentPath(dir / "A" / "B")}));
  EXPECT_TRUE(wizard::MissingFolders(ziptest::ComponentPath(dir.Path())).empty());
}

TEST(InstallJournalFolders, ARunEndedBeforeItsJournalStartedRemovesTheFoldersMadeForIt) {
  ziptest::TempDir dir;
  const fs::path folder = dir / "A" / "B";
  const std::vector<WideString> made = MakeFolder(folder);
  {
    wizard::TInstallJournal journal(ziptest::ComponentPath(folder), made, wizard::TJournalHooks());
    EXPECT_TRUE(journal.Undo().complete());
  }
  EXPECT_FALSE(fs::exists(dir / "A"));
  EXPECT_TRUE(fs::exists(dir.Path()));

  // A folder the user filled meanwhile stays, and the folders above it.
  const std::vector<WideString> again = MakeFolder(folder);
  std::ofstream(folder / "mine.txt") << "the user's";
  wizard::TInstallJournal journal(ziptest::ComponentPath(folder), again, wizard::TJournalHooks());
  journal.EndNow(true);
  EXPECT_TRUE(fs::exists(folder / "mine.txt"));
}

// The destination page makes the folders again after an undo removed them
// (too little space, another try): the journal names each once, so that a
// killed run's journal still reads as ours and its folders go.
TEST(InstallJournalFolders, FoldersMadeAgainAreTheRunsOnceAndRecovered) {
  ziptest::TempDir dir;
  const fs::path folder = dir / "A" / "B";
  std::vector<WideString> made = MakeFolder(folder);
  fs::remove_all(dir / "A");
  const std::vector<WideString> again = MakeFolder(folder);
  made.insert(made.end(), again.begin(), again.end());
  {
    wizard::TInstallJournal journal(ziptest::ComponentPath(folder), made, wizard::TJournalHooks());
    journal.Start({});
    // Killed: the journal stays for the next start.
    journal.EndNow(false);
  }
  std::vector<platform::ByteString> notes;
  const wizard::TRecoveryOutcome recovered = wizard::RecoverInterruptedRuns(
      ziptest::ComponentPath(folder), [&notes](const platform::ByteString& line) { notes.push_back(line); },
      {1});
  EXPECT_EQ(recovered.journals, 1);
  EXPECT_TRUE(recovered.stillThere.empty());
  EXPECT_FALSE(fs::exists(dir / "A"));
  int removed = 0;
  for (const auto& line : notes) removed += line.rfind("removed folder: ", 0) == 0 ? 1 : 0;
  EXPECT_EQ(removed, 2);
}

}  // namespace
