// Writes the seeds of one legacy-method fuzz target into the folder given,
// in that target's input format (legacy_fuzz.cpp), with the tests' writers
// of the older methods. Built once per LEGACY_METHOD, as the targets are.
//
// usage: fuzz_unshrink_seeds FOLDER (likewise fuzz_unreduce_seeds, fuzz_explode_seeds)
#include <filesystem>
#include <fstream>
#include <string>

#include "legacy_writers.h"

namespace {

using ziptest::Bytes;

Bytes Text(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>("abcab 144\x90 xyz\n"[(i * 7 + i / 11) % 15]);
  return b;
}

void Save(const std::filesystem::path& dir, int n, uint8_t variant, size_t declared, const Bytes& stored) {
  Bytes input{variant, static_cast<uint8_t>(declared), static_cast<uint8_t>(declared >> 8),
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
  for (size_t size : {1, 200, 3000}) {
    const Bytes plain = Text(size);
#if LEGACY_METHOD == 1
    Save(dir, n++, 0, size, ziptest::Shrink(plain));
    Save(dir, n++, 0, size, ziptest::Shrink(plain, {40, false}));
#elif LEGACY_METHOD == 2
    for (uint8_t f = 0; f < 4; ++f) Save(dir, n++, f, size, ziptest::Reduce(plain, f + 1, f * 20));
#else
    for (uint8_t flags : {0, 2, 4, 6}) Save(dir, n++, flags, size, ziptest::Implode(plain, flags));
#endif
  }
  return 0;
}
