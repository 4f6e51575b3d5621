// What the seed makers of the decoder targets share: a text of repeats,
// and one seed file in the input format of decode_fuzz.h.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

namespace fuzzseeds {

inline std::vector<uint8_t> Text(size_t n) {
  std::vector<uint8_t> b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>("abcab 144\x90 xyz\n"[(i * 7 + i / 11) % 15]);
  return b;
}

inline void Save(const std::filesystem::path& dir, int n, uint8_t flags, size_t declared,
                 const std::vector<uint8_t>& stored) {
  std::vector<uint8_t> input{flags, static_cast<uint8_t>(declared), static_cast<uint8_t>(declared >> 8),
                             static_cast<uint8_t>(declared >> 16)};
  input.insert(input.end(), stored.begin(), stored.end());
  std::ofstream out(dir / ("seed-" + std::to_string(n)), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
}

// The seed maker's main: `save(dir, n, plain)` writes the seeds of one
// text (each of the sizes), counting them in n.
template <class SaveSeeds>
int WriteSeeds(int argc, char** argv, std::initializer_list<size_t> sizes, SaveSeeds save) {
  if (argc != 2) return 2;
  const std::filesystem::path dir = argv[1];
  int n = 0;
  for (size_t size : sizes) save(dir, n, Text(size));
  return 0;
}

}  // namespace fuzzseeds
