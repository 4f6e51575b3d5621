// LZMA (method 14) and XZ (method 95) through liblzma.
//
// An LZMA entry's data starts with its own header: the version of the
// writer's LZMA code (two bytes, not looked at), the length of the
// properties that follow (two bytes, little-endian, at least 5) and the
// properties: one byte lc + 9 * (lp + 5 * pb), the dictionary size
// (four bytes, little-endian). The raw LZMA data follows. Bit 1 of the
// entry's flags says that an end marker closes the data; without it the
// data ends at the entry's uncompressed size, where an end marker is taken
// as well.
#include <lzma.h>

#include <algorithm>
#include <cstring>

#include "library_decoders.h"
#include "stream_driver.h"
#include "zipextractor.h"

namespace zipmethods {

namespace {

constexpr uint32_t kLzmaMinimumDictionary = 4096;
// XZ data names its own dictionary size. The decoder may take what the
// presets of the tools need, or twice the entry's declared size, whichever
// is more: a dictionary larger than the data is never used.
constexpr uint64_t kXzMemoryFloor = 96u << 20;

struct TLzmaStream {
  lzma_stream s = LZMA_STREAM_INIT;
  ~TLzmaStream() { lzma_end(&s); }
};

// The library's verdict on one call.
TStep StepOf(lzma_ret r) {
  switch (r) {
    case LZMA_OK: return TStep::More;
    case LZMA_STREAM_END: return TStep::End;
    case LZMA_MEM_ERROR: throw zipcomp::EOutOfMemory();
    // No progress was possible: with the input at its end, the driver
    // takes that as data cut short.
    case LZMA_BUF_ERROR: return TStep::More;
    default: return TStep::Damaged;
  }
}

zipcomp::TDecodeEnd Run(zipcomp::TDecodePipeline& pipeline, lzma_stream& s, const uint8_t* in, size_t inLength) {
  return DriveDecoder(
      pipeline,
      [&s](const uint8_t*& in, size_t& inLength, uint8_t*& out, size_t& outLength, bool ended) {
        s.next_in = in;
        s.avail_in = inLength;
        s.next_out = out;
        s.avail_out = outLength;
        const lzma_ret r = lzma_code(&s, ended ? LZMA_FINISH : LZMA_RUN);
        in = s.next_in;
        inLength = s.avail_in;
        out = s.next_out;
        outLength = s.avail_out;
        return StepOf(r);
      },
      in, inLength);
}

class TLzmaDecoder final : public zipcomp::TMethodDecoder {
 public:
  zipcomp::TDecodeEnd Decode(zipcomp::TDecodePipeline& pipeline, uint16_t) override {
    // The header, wherever the input's blocks cut it.
    uint8_t header[9];
    const uint8_t* in = nullptr;
    size_t inLength = 0;
    auto take = [&](uint8_t* to, size_t n) {
      while (n > 0) {
        if (inLength == 0 && !pipeline.TakeInput(in, inLength)) return false;
        const size_t k = std::min(n, inLength);
        if (to != nullptr) {
          std::memcpy(to, in, k);
          to += k;
        }
        in += k;
        inLength -= k;
        n -= k;
      }
      return true;
    };
    if (!take(header, 4)) return zipcomp::TDecodeEnd::Truncated;
    const uint16_t propertiesLength = static_cast<uint16_t>(header[2] | header[3] << 8);
    if (propertiesLength < 5) return zipcomp::TDecodeEnd::Damaged;
    if (!take(header + 4, 5) || !take(nullptr, propertiesLength - 5u)) return zipcomp::TDecodeEnd::Truncated;
    uint32_t p = header[4];
    if (p >= 9 * 5 * 5) return zipcomp::TDecodeEnd::Damaged;
    lzma_options_lzma options{};
    options.lc = p % 9;
    p /= 9;
    options.lp = p % 5;
    options.pb = p / 5;
    const uint32_t declaredDictionary =
        header[5] | header[6] << 8 | header[7] << 16 | static_cast<uint32_t>(header[8]) << 24;
    // No match reaches further back than the entry's size: a larger
    // dictionary would only take memory.
    const uint64_t size = pipeline.Entry().uncompressedSize;
    options.dict_size = static_cast<uint32_t>(
        std::max<uint64_t>(kLzmaMinimumDictionary, std::min<uint64_t>(declaredDictionary, size)));
    options.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    const bool endMarker = (pipeline.Entry().bitFlags & 2) != 0;
    options.ext_size_low = endMarker ? UINT32_MAX : static_cast<uint32_t>(size);
    options.ext_size_high = endMarker ? UINT32_MAX : static_cast<uint32_t>(size >> 32);
    if (!endMarker && size == UINT64_MAX) return zipcomp::TDecodeEnd::Damaged;
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    TLzmaStream stream;
    const lzma_ret r = lzma_raw_decoder(&stream.s, filters);
    if (r == LZMA_MEM_ERROR) throw zipcomp::EOutOfMemory();
    if (r != LZMA_OK) return zipcomp::TDecodeEnd::Damaged;
    return Run(pipeline, stream.s, in, inLength);
  }
};

class TXzDecoder final : public zipcomp::TMethodDecoder {
 public:
  zipcomp::TDecodeEnd Decode(zipcomp::TDecodePipeline& pipeline, uint16_t) override {
    const uint64_t size = pipeline.Entry().uncompressedSize;
    const uint64_t limit = size > (UINT64_MAX >> 2) ? UINT64_MAX : std::max(kXzMemoryFloor, 2 * size + (16u << 20));
    TLzmaStream stream;
    const lzma_ret r = lzma_stream_decoder(&stream.s, limit, LZMA_CONCATENATED);
    if (r == LZMA_MEM_ERROR) throw zipcomp::EOutOfMemory();
    if (r != LZMA_OK) return zipcomp::TDecodeEnd::Damaged;
    return Run(pipeline, stream.s, nullptr, 0);
  }
};

}  // namespace

zipcomp::TMethodDecoder& LzmaDecoder() {
  static TLzmaDecoder decoder;
  return decoder;
}

zipcomp::TMethodDecoder& XzDecoder() {
  static TXzDecoder decoder;
  return decoder;
}

}  // namespace zipmethods
