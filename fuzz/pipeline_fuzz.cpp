// The decoding pipeline alone, fast: one entry whose method, encryption and
// declared size come from the first bytes of the input, the rest being its
// stored data.
//   byte 0: method (0 and 8 most of the time, any value otherwise)
//   byte 1: bit 0 encrypted, bit 1 AES, bits 2-3 AES strength, bit 4 password given
//   bytes 2-5: uncompressed size, little-endian
#include <cstdint>
#include <cstring>
#include <vector>

#include "decoding/pipeline.h"
#include "base/discard_stream.h"
#include "memory_stream.h"
#include "zipextractor.h"

namespace {

struct QuietHost : zipcomp::TDecodeHost {
  void BeforeInputBlock() override {}
  void BlockWritten(uint32_t, uint64_t) override {}
  bool NextDisk(zipcomp::TStream*&) override { return false; }
  void NoDecoder(uint16_t) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  static zipcomp::TDecodePipeline pipeline;
  zipcomp::TDecodeEntry entry;
  entry.method = data[0] < 128 ? 8 : data[0] < 192 ? 0 : data[0];
  entry.encrypted = data[1] & 1;
  entry.aesStrength = (data[1] & 2) ? static_cast<uint8_t>(1 + ((data[1] >> 2) & 3) % 3) : 0;
  const bool passwordGiven = data[1] & 16;
  uint32_t declared;
  std::memcpy(&declared, data + 2, 4);
  entry.uncompressedSize = declared;
  // A local header of zeros in front of the data.
  std::vector<uint8_t> archive(30, 0);
  archive.insert(archive.end(), data + 6, data + size);
  ziptest::MemoryStream stream(archive);
  entry.compressedSize = static_cast<int64_t>(size - 6);
  stream.position = 30;
  if (entry.encrypted) {
    if (entry.aesStrength != 0) {
      pipeline.CheckAesPassword(stream, entry.aesStrength, "pw");
      entry.compressedSize -= 12 + 4 * entry.aesStrength + 4;
    } else {
      pipeline.CheckTraditionalHeader(stream, "pw");
      entry.compressedSize -= 12;
    }
  }
  zipcomp::TDiscardStream sink;
  QuietHost host;
  zipcomp::TStream* s = &stream;
  try {
    pipeline.Decode(s, entry, sink, passwordGiven, host);
    if (entry.aesStrength != 0) pipeline.AesCodeMatches(stream);
  } catch (const platform::Exception&) {
  }
  if (sink.Size() > static_cast<int64_t>(declared)) __builtin_trap();
  return 0;
}
