// A fresh folder per test, removed afterwards, and conversions between the
// paths of the test (std::filesystem) and the component's wide paths with
// backslash separators. Under Wine the folder is a Windows path.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace ziptest {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path operator/(const std::string& utf8Name) const;
  // Writes the bytes to a file in the folder; returns its path.
  std::filesystem::path Write(const std::string& utf8Name, const std::vector<uint8_t>& bytes) const;

 private:
  std::filesystem::path path_;
};

// The component's form of a path: UTF-16 with backslashes.
platform::WideString ComponentPath(const std::filesystem::path& path);
std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path);

}  // namespace ziptest
