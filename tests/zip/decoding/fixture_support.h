// Helpers of the decoding tests. ReadFirstEntry reads the first entry of a
// small archive made by a real tool, just enough to reach its stored bytes:
// the central record's values and the bytes after the local header. Not a
// catalogue; it trusts its input, which comes from the fixture scripts.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "zlib_inflater.h"
#include "test_paths.h"

namespace decodingtest {

using Bytes = std::vector<uint8_t>;

// The password of every archive the fixture script makes.
// Bytes that do not compress: a xorshift stream from the seed.
inline std::vector<uint8_t> Noise(size_t n, uint32_t seed = 7) {
  std::vector<uint8_t> b(n);
  uint32_t x = seed;
  for (auto& c : b) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    c = static_cast<uint8_t>(x);
  }
  return b;
}

inline const char* FixturePassword() { return "Tolvane-2020"; }

inline std::string FixtureDir() { return testpaths::FixturesDir() + "/decoding/"; }

inline Bytes FromHex(const std::string& hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// The whole of a raw Deflate stream, through zlib;
// empty on any error.
inline Bytes InflateAll(const Bytes& compressed) {
  zipcomp::TZlibInflater inflater;
  if (inflater.Begin() != zipcomp::TZlibInflater::kOk) return {};
  inflater.SetInput(compressed.data(), static_cast<uint32_t>(compressed.size()));
  Bytes out;
  std::vector<uint8_t> buffer(32768);
  for (;;) {
    inflater.SetOutput(buffer.data(), static_cast<uint32_t>(buffer.size()));
    const int r = inflater.Inflate();
    out.insert(out.end(), buffer.begin(), buffer.end() - inflater.OutputLeft());
    if (r == zipcomp::TZlibInflater::kStreamEnd) break;
    if (r < 0) return {};
  }
  return out;
}

struct FirstEntry {
  bool found = false;
  uint16_t flags = 0;
  uint16_t method = 0;
  uint32_t modifiedDateTime = 0;  // DOS time in the low half, date in the high
  uint32_t crc32 = 0;
  int aesStrength = 0;       // from the 0x9901 extra field, 0 without one
  uint16_t aesVersion = 0;   // 1 = AE-1, 2 = AE-2
  uint16_t actualMethod = 0;
  uint64_t uncompressedSize = 0;
  std::vector<uint8_t> stored;  // everything the compressed size covers
};

inline std::vector<uint8_t> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline uint32_t Le(const std::vector<uint8_t>& d, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | d.at(at + i);
  return v;
}

inline FirstEntry ReadFirstEntry(const std::string& path) {
  FirstEntry e;
  const std::vector<uint8_t> d = ReadWholeFile(path);
  if (d.size() < 22) return e;
  size_t end = d.size() - 22;
  while (end > 0 && Le(d, end, 4) != 0x06054b50u) --end;
  if (Le(d, end, 4) != 0x06054b50u) return e;
  const size_t c = Le(d, end + 16, 4);
  if (Le(d, c, 4) != 0x02014b50u) return e;
  e.flags = static_cast<uint16_t>(Le(d, c + 8, 2));
  e.method = static_cast<uint16_t>(Le(d, c + 10, 2));
  e.modifiedDateTime = Le(d, c + 12, 4);
  e.crc32 = Le(d, c + 16, 4);
  const uint32_t compressed = Le(d, c + 20, 4);
  e.uncompressedSize = Le(d, c + 24, 4);
  const size_t nameLength = Le(d, c + 28, 2), extraLength = Le(d, c + 30, 2);
  const size_t local = Le(d, c + 42, 4);
  for (size_t x = c + 46 + nameLength; x + 4 <= c + 46 + nameLength + extraLength;) {
    const uint32_t id = Le(d, x, 2), size = Le(d, x + 2, 2);
    if (id == 0x9901 && size >= 7) {
      e.aesVersion = static_cast<uint16_t>(Le(d, x + 4, 2));
      e.aesStrength = d.at(x + 8);
      e.actualMethod = static_cast<uint16_t>(Le(d, x + 9, 2));
    }
    x += 4 + size;
  }
  const size_t data = local + 30 + Le(d, local + 26, 2) + Le(d, local + 28, 2);
  if (data + compressed > d.size()) return e;
  e.stored.assign(d.begin() + data, d.begin() + data + compressed);
  e.found = true;
  return e;
}

}  // namespace decodingtest
