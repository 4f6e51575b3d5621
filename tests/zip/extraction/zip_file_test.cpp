// SetZipFile: an archive the caller opened (and checked) is the one read to
// the end, whatever its name leads to meanwhile; the decoding threads read
// it too.
#include <gtest/gtest.h>

#include <filesystem>

#include "temp_dir.h"
#include "zip_writer.h"
#include "zipextractor.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

namespace fs = std::filesystem;
using ziptest::ComponentPath;

ziptest::Bytes Archive(const std::string& prefix) {
  ziptest::ZipBuilder zip;
  for (int i = 0; i < 12; ++i) {
    const std::string name = prefix + std::to_string(i) + ".txt";
    zip.Add(ziptest::Deflated(name, ziptest::ToBytes(std::string(40000 + i, static_cast<char>('a' + i)) + name)));
  }
  return zip.Build();
}

TEST(ZipFile, ReadsTheOpenFileWhateverItsNameLeadsToLater) {
  for (int workers : {1, 3}) {
    ziptest::TempDir dir;
    const fs::path archive = dir.Write("936.dat", Archive("original"));
    const fs::path planted = dir.Write("planted.dat", Archive("planted"));
    zipcomp::TZipExtractor z;
    z.SetZipName(ComponentPath(archive));
    z.SetZipFile(platform::File::Open(ComponentPath(archive), platform::kModeReadShareRead));
#ifdef _WIN32
    // Opened sharing reading only: the name cannot be taken over.
    EXPECT_FALSE(MoveFileExW(planted.wstring().c_str(), archive.wstring().c_str(), MOVEFILE_REPLACE_EXISTING));
#else
    fs::rename(planted, archive);
#endif
    z.SetDestDir(ComponentPath(dir / "out"));
    z.SetDoAll(true);
    z.SetDoProcessMessages(false);
    z.SetOverwriteMode(zipcomp::Always);
    z.SetWorkers(workers);
    EXPECT_EQ(z.UnZip(), 12) << workers;
    for (int i = 0; i < 12; ++i) {
      const std::string name = "original" + std::to_string(i) + ".txt";
      const std::vector<uint8_t> bytes = ziptest::ReadFileBytes(dir / "out" / name);
      EXPECT_EQ(std::string(bytes.begin(), bytes.end()), std::string(40000 + i, static_cast<char>('a' + i)) + name);
      EXPECT_FALSE(fs::exists(dir / "out" / ("planted" + std::to_string(i) + ".txt")));
    }
    // Read again (a second run opens the archive anew): still the same file.
    z.SetOverwriteMode(zipcomp::Always);
    EXPECT_EQ(z.UnZip(), 12) << workers;
  }
}

}  // namespace
