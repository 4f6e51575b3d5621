// Attributes as the component applies them: only the read-only meaning, and
// on POSIX never in a way that would stop a folder from taking new files.
#include <gtest/gtest.h>

#include <filesystem>

#include "temp_dir.h"
#include "zip_writer.h"

namespace {

namespace fs = std::filesystem;

TEST(Attributes, ReadOnlyFilesAndFolders) {
  ziptest::TempDir dir;
  const fs::path file = dir.Write("f.txt", ziptest::ToBytes("x"));
  const fs::path folder = dir / "sub";
  fs::create_directory(folder);

  ASSERT_TRUE(platform::SetAttributes(ziptest::ComponentPath(file), platform::kAttrReadOnly | platform::kAttrArchive));
  EXPECT_TRUE(platform::GetAttributes(ziptest::ComponentPath(file)) & platform::kAttrReadOnly);
  ASSERT_TRUE(platform::SetAttributes(ziptest::ComponentPath(file), platform::kAttrArchive));
  EXPECT_FALSE(platform::GetAttributes(ziptest::ComponentPath(file)) & platform::kAttrReadOnly);

  // An archive's folder entry marked read-only (0x11) must not lock out the
  // files that follow it.
  platform::SetAttributes(ziptest::ComponentPath(folder), platform::kAttrReadOnly | platform::kAttrDirectory);
#ifndef _WIN32
  EXPECT_NE(fs::status(folder).permissions() & fs::perms::owner_write, fs::perms::none);
  // Set-user-ID and executable bits never come from an archive's value.
  platform::SetAttributes(ziptest::ComponentPath(file), 0xFFFF0000u | platform::kAttrArchive);
  EXPECT_EQ(fs::status(file).permissions() & (fs::perms::set_uid | fs::perms::owner_exec), fs::perms::none);
#endif
  EXPECT_TRUE(platform::IsExistingFolder(ziptest::ComponentPath(folder)));
}

}  // namespace
