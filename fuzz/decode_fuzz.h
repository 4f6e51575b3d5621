// What the decoder targets share: their input format and the run of one
// entry through the pipeline.
//   byte 0: the entry's bit flags (the legacy target also takes its
//           Reduced factor from them)
//   bytes 1-3: uncompressed size, little-endian
//   the rest: the entry's compressed data
// The output must never pass the declared size; damaged data must end the
// entry, not raise.
#pragma once

#include <cstdint>
#include <vector>

#include "base/discard_stream.h"
#include "decoding/pipeline.h"
#include "memory_stream.h"

namespace fuzzsupport {

inline void DecodeInput(zipcomp::TDecodePipeline& pipeline, uint16_t method, const uint8_t* data, size_t size) {
  struct QuietHost : zipcomp::TDecodeHost {
    void BeforeInputBlock() override {}
    void BlockWritten(uint32_t, uint64_t) override {}
    bool NextDisk(zipcomp::TStream*&) override { return false; }
    void NoDecoder(uint16_t) override { __builtin_trap(); }
  } host;
  zipcomp::TDecodeEntry entry;
  entry.method = method;
  entry.bitFlags = data[0];
  const uint32_t declared = data[1] | (data[2] << 8) | (static_cast<uint32_t>(data[3]) << 16);
  entry.uncompressedSize = declared;
  // A local header of zeros in front of the data.
  std::vector<uint8_t> archive(30, 0);
  archive.insert(archive.end(), data + 4, data + size);
  ziptest::MemoryStream stream(archive);
  entry.compressedSize = static_cast<int64_t>(size - 4);
  zipcomp::TDiscardStream sink;
  zipcomp::TStream* s = &stream;
  pipeline.Decode(s, entry, sink, false, host);
  if (sink.Size() > static_cast<int64_t>(declared)) __builtin_trap();
}

}  // namespace fuzzsupport
