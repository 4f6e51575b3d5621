// How the decoder tests run a method: one entry's stored bytes through a
// decoding pipeline of its own, behind a local header of zeros, with the
// component's legacy decoders and whatever decoders the process
// registered; and a text to compress.
#pragma once

#include <cstdint>
#include <vector>

#include "../../zip/src/decoding/pipeline.h"
#include "memory_stream.h"

namespace ziptest {

// Words in a pseudo-random order: text that compresses as text does.
inline std::vector<uint8_t> WordText(size_t n, uint32_t seed = 1) {
  static const char* words[] = {"the ", "quick ", "brown ", "fox ", "jumps ", "over ", "lazy ", "dog ", "\n", "0123 "};
  std::vector<uint8_t> b;
  uint32_t x = seed;
  while (b.size() < n) {
    x = x * 1103515245u + 12345u;
    const char* w = words[(x >> 16) % 10];
    while (*w && b.size() < n) b.push_back(static_cast<uint8_t>(*w++));
  }
  return b;
}

struct DecodedEntry {
  zipcomp::TDecodeEnd end;
  std::vector<uint8_t> out;
  uint32_t crc;
  int noDecoder;  // how often the pipeline found no decoder
};

inline DecodedEntry DecodeOne(uint16_t method, const std::vector<uint8_t>& stored, uint64_t declared,
                              uint16_t bitFlags = 0) {
  struct Host : zipcomp::TDecodeHost {
    void BeforeInputBlock() override {}
    void BlockWritten(uint32_t, uint64_t) override {}
    bool NextDisk(zipcomp::TStream*&) override { return false; }
    void NoDecoder(uint16_t) override { ++noDecoder; }
    int noDecoder = 0;
  } host;
  MemoryStream archive;
  archive.data = std::vector<uint8_t>(30, 0);
  archive.data.insert(archive.data.end(), stored.begin(), stored.end());
  zipcomp::TDecodeEntry entry;
  entry.method = method;
  entry.bitFlags = bitFlags;
  entry.compressedSize = static_cast<int64_t>(stored.size());
  entry.uncompressedSize = declared;
  MemoryStream output;
  zipcomp::TDecodePipeline p;
  p.SetLegacyDecoder(&zipcomp::LegacyMethods());
  zipcomp::TStream* s = &archive;
  const zipcomp::TDecodeEnd end = p.Decode(s, entry, output, false, host);
  return {end, output.data, p.Crc(), host.noDecoder};
}

}  // namespace ziptest
