// One decoder of the older methods through the pipeline, built once per
// method family (LEGACY_METHOD 1: Shrunk, 2: Reduced, 6: Imploded).
//   byte 0: Reduced: the factor (low 2 bits + 1); Imploded: the entry's
//           bit flags (bits 1 and 2 count)
//   bytes 1-3: uncompressed size, little-endian
//   the rest: the entry's compressed data
// The output must never pass the declared size; damaged data must end the
// entry, not raise.
#include <cstdint>
#include <vector>

#include "base/discard_stream.h"
#include "decoding/legacy.h"
#include "memory_stream.h"
#include "zipextractor.h"

#ifndef LEGACY_METHOD
#error "LEGACY_METHOD: 1, 2 or 6"
#endif

namespace {

struct QuietHost : zipcomp::TDecodeHost {
  void BeforeInputBlock() override {}
  void BlockWritten(uint32_t, uint64_t) override {}
  bool NextDisk(zipcomp::TStream*&) override { return false; }
  void NoDecoder(uint16_t) override { __builtin_trap(); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  static zipcomp::TDecodePipeline pipeline;
  pipeline.SetLegacyDecoder(&zipcomp::LegacyMethods());
  zipcomp::TDecodeEntry entry;
  entry.method = LEGACY_METHOD == 2 ? static_cast<uint16_t>(2 + (data[0] & 3)) : LEGACY_METHOD;
  entry.bitFlags = data[0];
  const uint32_t declared = data[1] | (data[2] << 8) | (static_cast<uint32_t>(data[3]) << 16);
  entry.uncompressedSize = declared;
  // A local header of zeros in front of the data.
  std::vector<uint8_t> archive(30, 0);
  archive.insert(archive.end(), data + 4, data + size);
  ziptest::MemoryStream stream(archive);
  entry.compressedSize = static_cast<int64_t>(size - 4);
  zipcomp::TDiscardStream sink;
  QuietHost host;
  zipcomp::TStream* s = &stream;
  pipeline.Decode(s, entry, sink, false, host);
  if (sink.Size() > static_cast<int64_t>(declared)) __builtin_trap();
  return 0;
}
