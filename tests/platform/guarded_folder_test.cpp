// Held folders: every act stays in the folder that was opened, whatever links
// stand on the way or at the name, and names with separators or dots never
// reach another folder.
#include "platform/guarded_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "temp_dir.h"
#include "zip_writer.h"

namespace {

namespace fs = std::filesystem;
using platform::File;
using platform::GuardedFolder;
using platform::PathKind;
using platform::SeekOrigin;
using platform::WideString;

TEST(GuardedFolder, NamesThatLeaveTheFolderAreRefused) {
  ziptest::TempDir dir;
  fs::create_directories(dir / "in" / "sub");
  dir.Write("out.txt", ziptest::ToBytes("outside"));
  auto in = GuardedFolder::Open(ziptest::ComponentPath(dir / "in"));
  ASSERT_NE(in, nullptr);
  for (const char16_t* name : {u"..", u".", u"", u"..\\out.txt", u"sub\\..\\..\\out.txt", u"a/b"}) {
    EXPECT_FALSE(in->RemoveFile(name));
    EXPECT_EQ(in->Kind(name), PathKind::None);
  }
  EXPECT_EQ(in->Sub(u".."), nullptr);
  EXPECT_EQ(in->Sub(u"sub\\.."), nullptr);
  EXPECT_NE(in->Sub(u"sub"), nullptr);
  EXPECT_TRUE(fs::exists(dir / "out.txt"));
}

#ifndef _WIN32
// Links below the folder: never entered, never written through; a link at a
// name goes as a link, its target stays.
TEST(GuardedFolder, LinksAreNeverFollowed) {
  ziptest::TempDir dir;
  fs::create_directories(dir / "in");
  fs::create_directories(dir / "outside");
  const fs::path target = dir.Write("outside/o.txt", ziptest::ToBytes("outside"));
  fs::create_directory_symlink(dir / "outside", dir / "in" / "folder-link");
  fs::create_symlink(target, dir / "in" / "file-link");
  dir.Write("in/mine.txt", ziptest::ToBytes("mine"));
  auto in = GuardedFolder::Open(ziptest::ComponentPath(dir / "in"));
  ASSERT_NE(in, nullptr);

  EXPECT_EQ(in->Kind(u"folder-link"), PathKind::Link);
  EXPECT_EQ(in->Kind(u"file-link"), PathKind::Link);
  EXPECT_EQ(in->Sub(u"folder-link"), nullptr);
  EXPECT_FALSE(in->RemoveEmptyFolder(u"folder-link"));
  // Attributes are not set through a link.
  in->SetAttributes(u"file-link", platform::kAttrReadOnly);
  EXPECT_NE(fs::status(target).permissions() & fs::perms::owner_write, fs::perms::none);
  // A move onto a link replaces the link.
  EXPECT_TRUE(in->Move(u"mine.txt", *in, u"file-link", true));
  EXPECT_FALSE(fs::is_symlink(dir / "in" / "file-link"));
  EXPECT_EQ(ziptest::ReadFileBytes(target), ziptest::ToBytes("outside"));
  fs::create_symlink(target, dir / "in" / "file-link2");
  // A new file never opens a link planted at its name; a file to read is
  // never a link.
  EXPECT_EQ(in->CreateNewFile(u"file-link2"), nullptr);
  EXPECT_EQ(in->OpenToRead(u"file-link2"), nullptr);
  EXPECT_EQ(ziptest::ReadFileBytes(target), ziptest::ToBytes("outside"));
  EXPECT_TRUE(in->RemoveFile(u"file-link2"));
  EXPECT_FALSE(fs::is_symlink(dir / "in" / "file-link2"));
  EXPECT_TRUE(fs::exists(target));

  // A folder held before it was swapped for a link keeps meaning the folder
  // that was opened.
  fs::create_directories(dir / "in" / "made");
  dir.Write("in/made/m.txt", ziptest::ToBytes("made"));
  auto made = in->Sub(u"made");
  ASSERT_NE(made, nullptr);
  fs::rename(dir / "in" / "made", dir / "moved-away");
  fs::create_directory_symlink(dir / "outside", dir / "in" / "made");
  EXPECT_EQ(made->Kind(u"o.txt"), PathKind::None);
  EXPECT_TRUE(made->RemoveFile(u"m.txt"));
  EXPECT_FALSE(fs::exists(dir / "moved-away" / "m.txt"));
  EXPECT_TRUE(fs::exists(target));
  EXPECT_EQ(in->Sub(u"made"), nullptr);
}
#endif

TEST(GuardedFolder, KeepsASecondNameOrACopyAndMovesItBack) {
  ziptest::TempDir dir;
  fs::create_directories(dir / "in" / "kept");
  dir.Write("in/a.txt", ziptest::ToBytes("older"));
  auto in = GuardedFolder::Open(ziptest::ComponentPath(dir / "in"));
  ASSERT_NE(in, nullptr);
  auto kept = in->Sub(u"kept");
  ASSERT_NE(kept, nullptr);
  for (const bool copy : {false, true}) {
    bool copied = !copy;
    ASSERT_TRUE(in->Keep(u"a.txt", *kept, u"1", copy, copied));
    EXPECT_EQ(copied, copy);
    // The file at the name is replaced, as the extraction does.
    fs::remove(dir / "in" / "a.txt");
    dir.Write("in/a.txt", ziptest::ToBytes("newer"));
    ASSERT_TRUE(kept->Move(u"1", *in, u"a.txt", true));
    EXPECT_EQ(ziptest::ReadFileBytes(dir / "in" / "a.txt"), ziptest::ToBytes("older"));
    EXPECT_EQ(kept->Kind(u"1"), PathKind::None);
  }
  // Without replacing, a name that is taken stays.
  dir.Write("in/kept/2", ziptest::ToBytes("two"));
  EXPECT_FALSE(kept->Move(u"2", *in, u"a.txt", false));
  EXPECT_EQ(ziptest::ReadFileBytes(dir / "in" / "a.txt"), ziptest::ToBytes("older"));
}

// A file opened relative to a held folder (the journal's) is the same kind
// of file as one opened by name (the extraction's): it reads and writes at
// its own position, gives a second handle, and sets and tells its times.
TEST(GuardedFolder, AHeldFileAnswersEveryCallAsAFileOpenedByName) {
  ziptest::TempDir dir;
  auto in = GuardedFolder::Open(ziptest::ComponentPath(dir.Path()));
  ASSERT_NE(in, nullptr);
  struct TWay {
    const char* name;
    std::function<std::unique_ptr<File>(const WideString& leaf)> create, read;
  };
  const auto named = [&](const WideString& leaf) { return ziptest::ComponentPath(dir.Path()) + u"\\" + leaf; };
  const TWay ways[] = {
      {"by name", [&](const WideString& leaf) { return File::Open(named(leaf), platform::kModeCreateNew); },
       [&](const WideString& leaf) { return File::Open(named(leaf), platform::kModeReadShareRead); }},
      {"held", [&](const WideString& leaf) { return in->CreateNewFile(leaf); },
       [&](const WideString& leaf) { return in->OpenToRead(leaf); }},
  };
  // More than one chunk of the system's calls, in one call.
  std::vector<uint8_t> bytes(3 << 20);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + (i >> 11));
  const int64_t size = static_cast<int64_t>(bytes.size());
  // 2021-06-15 12:34:56 local, a time no zone skips or repeats.
  constexpr uint32_t kDos = (41u << 25) | (6u << 21) | (15u << 16) | (12u << 11) | (34u << 5) | 28u;
  platform::FileTimes times;
  times.hasModified = true;
  times.modified = 1577836800LL * 10000000;  // 2020-01-01 00:00 UTC
  uint32_t fromMetadata[2] = {};
  for (size_t w = 0; w < 2; ++w) {
    SCOPED_TRACE(ways[w].name);
    const WideString leaf = w == 0 ? u"named.bin" : u"held.bin";
    auto file = ways[w].create(leaf);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(file->Write(bytes.data(), size), size);
    EXPECT_EQ(file->Size(), size);
    auto second = file->ReopenForReading();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(file->Seek(-3, SeekOrigin::End), size - 3);
    uint8_t some[4] = {};
    EXPECT_EQ(second->Read(some, 4), 4);
    EXPECT_TRUE(std::equal(some, some + 4, bytes.begin()));
    EXPECT_EQ(file->Read(some, 4), 3);
    EXPECT_TRUE(std::equal(some, some + 3, bytes.end() - 3));
    second.reset();

    EXPECT_TRUE(file->SetMetadata(-1, times));
    EXPECT_TRUE(file->LastWriteDosTime(fromMetadata[w]));
    EXPECT_TRUE(file->SetLastWriteDosTime(kDos));
    uint32_t dos = 0;
    EXPECT_TRUE(file->LastWriteDosTime(dos));
    EXPECT_EQ(dos, kDos);
    file.reset();

    auto again = ways[w].read(leaf);
    ASSERT_NE(again, nullptr);
    std::vector<uint8_t> back(bytes.size());
    EXPECT_EQ(again->Read(back.data(), size), size);
    EXPECT_TRUE(back == bytes);
    dos = 0;
    EXPECT_TRUE(again->LastWriteDosTime(dos));
    EXPECT_EQ(dos, kDos);
  }
  EXPECT_NE(fromMetadata[0], 0u);
  EXPECT_EQ(fromMetadata[1], fromMetadata[0]);
}

}  // namespace
