// What the UnZip targets share: a scratch folder in memory-backed storage
// (one per process), the archive bytes written there for the component,
// which reads archives by name, and the number of decoding threads.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/streams.h"
#include "decoding/crc32.h"
#include "platform/platform.h"
#include "zipextractor.h"

namespace fuzzsupport {

// The bytes as a read-only stream.
class BytesStream : public zipcomp::TStream {
 public:
  BytesStream(const uint8_t* data, size_t size) : data_(data), size_(static_cast<int64_t>(size)) {}
  int64_t Read(void* buffer, int64_t count) override {
    if (pos_ >= size_ || count <= 0) return 0;
    const int64_t n = count < size_ - pos_ ? count : size_ - pos_;
    std::memcpy(buffer, data_ + pos_, static_cast<size_t>(n));
    pos_ += n;
    return n;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, zipcomp::SeekOrigin origin) override {
    const int64_t base = origin == zipcomp::SeekOrigin::Begin ? 0 : origin == zipcomp::SeekOrigin::Current ? pos_ : size_;
    if (offset > 0 && base > INT64_MAX - offset) return -1;
    const int64_t target = base + offset;
    if (target < 0) return -1;
    pos_ = target;
    return pos_;
  }
  int64_t Size() override { return size_; }
  bool SetSize(int64_t) override { return false; }

 private:
  const uint8_t* data_;
  int64_t size_;
  int64_t pos_ = 0;
};

inline const std::filesystem::path& Scratch() {
  static const std::filesystem::path dir = [] {
    // run.sh names the folder and removes it afterwards; left to itself a
    // target takes one per process.
    const char* named = std::getenv("ZX_FUZZ_SCRATCH");
    std::filesystem::path base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
    auto p = named != nullptr ? std::filesystem::path(named) : base / ("zx-fuzz-" + std::to_string(getpid()));
    std::filesystem::create_directories(p);
    // Where the process ends through exit(), the folder goes with it.
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(Scratch(), ec);
    });
    return p;
  }();
  return dir;
}

// The number of threads UnZip decodes on, from ZX_FUZZ_WORKERS (1 to 64);
// 0 when it is not set, which leaves the component's own default. A value
// out of range stops the run at once rather than fuzzing something else
// than was asked for.
inline int Workers() {
  static const int workers = [] {
    const char* text = std::getenv("ZX_FUZZ_WORKERS");
    if (text == nullptr) return 0;
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || n < 1 || n > 64) {
      std::fprintf(stderr, "ZX_FUZZ_WORKERS must be a number from 1 to 64, not \"%s\"\n", text);
      std::exit(2);
    }
    return static_cast<int>(n);
  }();
  return workers;
}

inline platform::WideString Wide(const std::filesystem::path& p) {
  platform::WideString w = p.u16string();
  for (auto& c : w)
    if (c == u'/') c = u'\\';
  return w;
}

// A component path (backslashes) as the system's path.
inline std::filesystem::path SystemPath(platform::WideString w) {
  for (auto& c : w)
    if (c == u'\\') c = u'/';
  return std::filesystem::path(w);
}

// Whether the file an entry reported good holds exactly what the entry
// declares: its uncompressed size, and its CRC-32 where the entry carries
// one (AES entries of the second kind carry none). A catalogue rebuilt from
// local headers must never call a file good on sizes or a CRC it invented.
inline bool GoodFileMatches(const platform::WideString& fname, const zipcomp::TZipHeaderInfo& entry) {
  if (entry.DataEnd != zipcomp::eeKnown) return false;
  std::ifstream in(SystemPath(fname), std::ios::binary);
  if (!in) return false;
  uint32_t crc = zipcomp::kCrc32Initial;
  uint64_t size = 0;
  char buffer[65536];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    const auto n = static_cast<size_t>(in.gcount());
    crc = zipcomp::Crc32Update(crc, buffer, n);
    size += n;
  }
  if (size != entry.UncompressedSize64()) return false;
  return entry.AesStrength != 0 || zipcomp::Crc32Final(crc) == entry.Crc32;
}

inline platform::WideString WriteArchive(const uint8_t* data, size_t size) {
  const auto path = Scratch() / "archive.zip";
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return Wide(path);
}

}  // namespace fuzzsupport
