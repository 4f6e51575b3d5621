// The decoders of the PKWARE methods older than Deflate: Shrunk (1),
// Reduced (2 to 5, compression factor 1 to 4) and Imploded (6). They take
// the entry's compressed bytes through the pipeline's ReadByte, keep their
// tables and history in its window buffer and hand decoded bytes to its
// output buffer with PutByte.
//
// Their common rules, for data that comes from an untrusted archive:
// - the output never passes the entry's uncompressed size: each decoder
//   counts UncompressedLeft down and stops when it reaches 0 (the last
//   string or match is cut there);
// - data that cannot be decoded ends the entry with ELegacyDataError, which
//   the pipeline turns into TDecodeEnd::Damaged; the run goes on;
// - reading past the compressed bytes gives zero bits, but only a few: a
//   stream that needs more than kOverrunSlackBits of them is damaged (a
//   Shrunk stream simply ends at the first code that finds no input).
#pragma once

#include <cstdint>

#include "decoding/pipeline.h"

namespace zipcomp {

// Bits past the end of the compressed bytes that Reduced and Imploded data
// may still take (as zeros) before the stream counts as cut short. Readers
// of these methods have always let missing input read as zeros, so a writer
// that left out a last partial byte still decodes; the bound keeps a stream
// cut anywhere else from spinning out output of zeros up to its declared
// size.
constexpr uint32_t kOverrunSlackBits = 16;

// Shrunk: LZW with 9- to 13-bit codes and partial clearing.
void Unshrink(TDecodePipeline& pipeline);
// Reduced with compression factor 1 to 4 (methods 2 to 5).
void Unreduce(TDecodePipeline& pipeline, int factor);
// Imploded; `bitFlags` of the entry choose the dictionary (bit 1: 8 KB) and
// the literal tree (bit 2).
void Explode(TDecodePipeline& pipeline, uint16_t bitFlags);

// The pipeline's hook for the three methods.
class TLegacyMethods : public TLegacyDecoder {
 public:
  bool Handles(uint16_t method) const override { return method >= 1 && method <= 6; }
  void Decode(TDecodePipeline& pipeline, uint16_t method) override;
};

}  // namespace zipcomp
