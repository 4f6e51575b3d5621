// What the UnZip targets share: a scratch folder in memory-backed storage
// (one per process) and the archive bytes written there for the component,
// which reads archives by name.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/platform.h"

namespace fuzzsupport {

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

inline platform::WideString Wide(const std::filesystem::path& p) {
  platform::WideString w = p.u16string();
  for (auto& c : w)
    if (c == u'/') c = u'\\';
  return w;
}

inline platform::WideString WriteArchive(const uint8_t* data, size_t size) {
  const auto path = Scratch() / "archive.zip";
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return Wide(path);
}

}  // namespace fuzzsupport
