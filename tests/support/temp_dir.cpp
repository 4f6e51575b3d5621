/*
 * Makes a uniquely named folder below the system's temporary directory, fills it with files for a
 * test and deletes the whole tree when its object is destroyed. It also reads files back as bytes
 * and turns native paths into the component's UTF-16 form.
 */
#include "temp_dir.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace ziptest {

namespace fs = std::filesystem;

TempDir::TempDir() {
  static std::atomic<unsigned> counter{0};
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate = fs::temp_directory_path() /
                               ("zx-test-" + std::to_string(stamp) + "-" + std::to_string(counter++));
    // False means the name already exists, so the next counter value is tried; other failures
    // throw at once.
    if (fs::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
  // With an error code, a failed removal does not throw out of the destructor.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

fs::path TempDir::operator/(const std::string& utf8Name) const { return path_ / fs::u8path(utf8Name); }

fs::path TempDir::Write(const std::string& utf8Name, const std::vector<uint8_t>& bytes) const {
  const fs::path p = *this / utf8Name;
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + p.u8string());
  return p;
}

platform::WideString ComponentPath(const fs::path& path) {
  platform::WideString w = path.u16string();
  for (auto& c : w) {
#ifndef _WIN32
    // This must come before the slash conversion; afterwards a backslash inside a name would look
    // like a separator.
    if (c == u'\\') c = platform::kLiteralBackslash;
#endif
    if (c == u'/') c = u'\\';
  }
  return w;
}

std::vector<uint8_t> ReadFileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace ziptest
