// The log of a program with administrator rights: opened or created without
// following a link at its name, refused when the file has a second name or
// another owner; and the reason of a write that did not complete.
#include "platform/log_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "temp_dir.h"
#include "zip_writer.h"

namespace {

namespace fs = std::filesystem;
using platform::AppendLog;
using Refusal = AppendLog::Refusal;

std::string Contents(const fs::path& path) {
  const std::vector<uint8_t> bytes = ziptest::ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// Drops the system's text for tests that look only at the refusal; the one that checks the text
// calls AppendLog::Open itself.
std::unique_ptr<AppendLog> Open(const fs::path& path, Refusal& refusal) {
  std::string systemText;
  return AppendLog::Open(ziptest::ComponentPath(path), refusal, systemText);
}

TEST(AppendLog, CreatesThenAppends) {
  ziptest::TempDir dir;
  // Starts at a wrong value, so kNone after the call proves that Open set it.
  Refusal refusal = Refusal::kLink;
  {
    auto log = Open(dir / "setup.log", refusal);
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(refusal, Refusal::kNone);
    EXPECT_TRUE(log->Append("one\r\n"));
  }
  // The first log went out of scope with its block, so this open meets an existing, closed file.
  // It must keep "one" and write behind it.
  auto again = Open(dir / "setup.log", refusal);
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(again->Append("two\r\n"));
  // Closes the log before its contents are read back.
  again.reset();
  EXPECT_EQ(Contents(dir / "setup.log"), "one\r\ntwo\r\n");
}

TEST(AppendLog, ANameWithASecondNameOrNoFileIsRefused) {
  ziptest::TempDir dir;
  dir.Write("elsewhere.txt", ziptest::ToBytes("not a log"));
  fs::create_hard_link(dir / "elsewhere.txt", dir / "linked.log");
  Refusal refusal = Refusal::kNone;
  // A hard link has no target to detect: both names are the same file, and a line appended here
  // would land in elsewhere.txt. Only the file's count of names tells.
  EXPECT_EQ(Open(dir / "linked.log", refusal), nullptr);
  EXPECT_EQ(refusal, Refusal::kSeveralNames);
  fs::create_directory(dir / "folder.log");
  EXPECT_EQ(Open(dir / "folder.log", refusal), nullptr);
  EXPECT_EQ(refusal, Refusal::kNotAFile);
  std::string systemText;
  // The parent folder does not exist, so the system itself fails the open, and its reason must
  // come back in systemText.
  EXPECT_EQ(AppendLog::Open(ziptest::ComponentPath(dir / "missing" / "x.log"), refusal, systemText), nullptr);
  EXPECT_EQ(refusal, Refusal::kCannotOpen);
  EXPECT_FALSE(systemText.empty());
  EXPECT_EQ(Contents(dir / "elsewhere.txt"), "not a log");
}

#ifndef _WIN32
// The dangling link covers creation: an open that followed it would make nothing-yet.txt at the
// far end, although nothing stood there to be overwritten.
TEST(AppendLog, ALinkAtTheNameIsNeverFollowed) {
  ziptest::TempDir dir;
  dir.Write("target.txt", ziptest::ToBytes("not a log"));
  fs::create_symlink(dir / "target.txt", dir / "planted.log");
  fs::create_symlink(dir / "nothing-yet.txt", dir / "dangling.log");
  Refusal refusal = Refusal::kNone;
  EXPECT_EQ(Open(dir / "planted.log", refusal), nullptr);
  EXPECT_EQ(refusal, Refusal::kLink);
  EXPECT_EQ(Open(dir / "dangling.log", refusal), nullptr);
  EXPECT_EQ(refusal, Refusal::kLink);
  EXPECT_EQ(Contents(dir / "target.txt"), "not a log");
  EXPECT_FALSE(fs::exists(dir / "nothing-yet.txt"));
}

TEST(AppendLog, AFileOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  ziptest::TempDir dir;
  const fs::path file = dir.Write("theirs.log", ziptest::ToBytes("theirs"));
  // Root may write to this file whatever its permissions, so the refusal has to come from
  // comparing owners and not from a failed open.
  ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
  Refusal refusal = Refusal::kNone;
  EXPECT_EQ(Open(file, refusal), nullptr);
  EXPECT_EQ(refusal, Refusal::kOtherOwner);
  EXPECT_EQ(Contents(file), "theirs");
}

// Every write to /dev/full fails as on a full disk, so no disk has to be filled.
TEST(WriteFailure, AFullDiskGivesTheSystemsReason) {
  auto full = platform::File::Open(u"/dev/full", platform::kModeWriteShareAll);
  ASSERT_NE(full, nullptr);
  // Takes away a reason left by an earlier write, so the text checked below belongs to this one.
  // Taking also clears, which is why the second call after the failure returns an empty string.
  platform::TakeWriteFailure();
  EXPECT_LT(full->Write("x", 1), 1);
  EXPECT_EQ(platform::TakeWriteFailure(), "No space left on device");
  EXPECT_EQ(platform::TakeWriteFailure(), "");
}
#endif

// A write the system refuses leaves its reason for whoever reports it.
TEST(WriteFailure, ARefusedWriteLeavesItsReason) {
  // The file itself can be written; it is the handle, opened for reading, that makes the system
  // refuse.
  ziptest::TempDir dir;
  dir.Write("read-only.txt", ziptest::ToBytes("x"));
  auto file = platform::File::Open(ziptest::ComponentPath(dir / "read-only.txt"), platform::kModeReadShareAll);
  ASSERT_NE(file, nullptr);
  platform::TakeWriteFailure();
  EXPECT_LT(file->Write("y", 1), 1);
  // Only checked for being there, since the wording differs between systems.
  EXPECT_FALSE(platform::TakeWriteFailure().empty());
  EXPECT_EQ(platform::TakeWriteFailure(), "");
}

}  // namespace
