// Zstandard (method 93) through libzstd: one frame or several in a row,
// skippable frames among them.
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>

#include "library_decoders.h"
#include "stream_driver.h"
#include "zipextractor.h"

namespace zipmethods {

namespace {

// The window a frame may ask for: what the library allows by default, more
// only for an entry that large (up to the format's most).
int WindowLogLimit(uint64_t size) {
  int log = 27;
  const int most = sizeof(size_t) == 4 ? 30 : 31;
  while (log < most && (uint64_t{1} << log) < size) ++log;
  return log;
}

class TZstdDecoder final : public zipcomp::TMethodDecoder {
 public:
  zipcomp::TDecodeEnd Decode(zipcomp::TDecodePipeline& pipeline, uint16_t) override {
    struct TContext {
      ZSTD_DCtx* c = ZSTD_createDCtx();
      ~TContext() { ZSTD_freeDCtx(c); }
    } context;
    if (context.c == nullptr) throw zipcomp::EOutOfMemory();
    ZSTD_DCtx_setParameter(context.c, ZSTD_d_windowLogMax, WindowLogLimit(pipeline.Entry().uncompressedSize));
    // The data ends well only at the end of a frame.
    bool frameEnded = false;
    return DriveDecoder(pipeline, [&](const uint8_t*& in, size_t& inLength, uint8_t*& out, size_t& outLength,
                                      bool ended) {
      if (ended && inLength == 0 && frameEnded) return TStep::End;
      ZSTD_inBuffer input{in, inLength, 0};
      ZSTD_outBuffer output{out, outLength, 0};
      const size_t r = ZSTD_decompressStream(context.c, &output, &input);
      in += input.pos;
      inLength -= input.pos;
      out += output.pos;
      outLength -= output.pos;
      if (ZSTD_isError(r)) {
        if (ZSTD_getErrorCode(r) == ZSTD_error_memory_allocation) throw zipcomp::EOutOfMemory();
        return TStep::Damaged;
      }
      if (input.pos > 0 || output.pos > 0) frameEnded = r == 0;
      if (ended && inLength == 0 && frameEnded) return TStep::End;
      return TStep::More;
    });
  }
};

}  // namespace

zipcomp::TMethodDecoder& ZstdDecoder() {
  static TZstdDecoder decoder;
  return decoder;
}

}  // namespace zipmethods
