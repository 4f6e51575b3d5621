// Writes the seeds of one method-library fuzz target into the folder given,
// in that target's input format (methods_fuzz.cpp), with the libraries'
// encoders. Built once per FUZZ_METHOD, as the targets are.
//
// usage: fuzz_bzip2_seeds FOLDER (likewise fuzz_lzma_seeds, ...)
#include <filesystem>
#include <fstream>
#include <string>

#include "method_encoders.h"

namespace {

using methodtest::Bytes;

Bytes Text(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>("abcab 144\x90 xyz\n"[(i * 7 + i / 11) % 15]);
  return b;
}

void Save(const std::filesystem::path& dir, int n, uint8_t flags, size_t declared, const Bytes& stored) {
  Bytes input{flags, static_cast<uint8_t>(declared), static_cast<uint8_t>(declared >> 8),
              static_cast<uint8_t>(declared >> 16)};
  input.insert(input.end(), stored.begin(), stored.end());
  std::ofstream out(dir / ("seed-" + std::to_string(n)), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::filesystem::path dir = argv[1];
  int n = 0;
  for (size_t size : {1, 200, 3000, 40000}) {
    const Bytes plain = Text(size);
#if FUZZ_METHOD == 12
    Save(dir, n++, 0, size, methodtest::Bzip2(plain));
#elif FUZZ_METHOD == 14
    Save(dir, n++, 2, size, methodtest::Lzma(plain, true));
    Save(dir, n++, 0, size, methodtest::Lzma(plain, false));
#elif FUZZ_METHOD == 93
    Save(dir, n++, 0, size, methodtest::Zstd(plain, 1));
    Save(dir, n++, 0, size, methodtest::Zstd(plain, 19));
#else
    Save(dir, n++, 0, size, methodtest::Xz(plain));
#endif
  }
  return 0;
}
