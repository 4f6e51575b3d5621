// One decoder of the method library through the pipeline, built once per
// method (FUZZ_METHOD 12: BZip2, 14: LZMA, 93: Zstandard, 95: XZ, 98:
// PPMd).
//   byte 0: the entry's bit flags (for LZMA, bit 1: an end marker)
//   bytes 1-3: uncompressed size, little-endian
//   the rest: the entry's compressed data
// The output must never pass the declared size; damaged data must end the
// entry, not raise.
#include <cstdint>
#include <vector>

#include "base/discard_stream.h"
#include "decoding/pipeline.h"
#include "memory_stream.h"
#include "zipextractor.h"
#include "zipmethods.h"

#ifndef FUZZ_METHOD
#error "FUZZ_METHOD: the method number"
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
  static const bool registered = (zipmethods::RegisterAll(), true);
  (void)registered;
  static zipcomp::TDecodePipeline pipeline;
  zipcomp::TDecodeEntry entry;
  entry.method = FUZZ_METHOD;
  entry.bitFlags = data[0];
  const uint32_t declared = data[1] | (data[2] << 8) | (static_cast<uint32_t>(data[3]) << 16);
  entry.uncompressedSize = declared;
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
