// BZip2 (method 12) through libbz2.
#include <bzlib.h>

#include <new>

#include "library_decoders.h"
#include "stream_driver.h"
#include "zipextractor.h"

namespace zipmethods {

namespace {

// Decodes one entry's bzip2 data by lending the pipeline's blocks to libbz2. DriveDecoder calls
// the step with an input and an output window; the step copies both into the bz_stream, runs it
// once and hands back what is left of each. The stream belongs to one Decode call, so the shared
// decoder object keeps nothing between entries.
class TBzip2Decoder final : public zipcomp::TMethodDecoder {
 public:
  zipcomp::TDecodeEnd Decode(zipcomp::TDecodePipeline& pipeline, uint16_t) override {
    struct TState {
      bz_stream s{};
      TState() {
        const int r = BZ2_bzDecompressInit(&s, 0, 0);
        // Thrown before the object exists, so BZ2_bzDecompressEnd does not run on a stream that
        // was never set up.
        if (r != BZ_OK) throw zipcomp::EOutOfMemory();
      }
      ~TState() { BZ2_bzDecompressEnd(&s); }
    } state;
    bz_stream& s = state.s;
    return DriveDecoder(pipeline, [&s](const uint8_t*& in, size_t& inLength, uint8_t*& out, size_t& outLength, bool) {
      s.next_in = const_cast<char*>(reinterpret_cast<const char*>(in));
      s.avail_in = static_cast<unsigned>(inLength);
      s.next_out = reinterpret_cast<char*>(out);
      s.avail_out = static_cast<unsigned>(outLength);
      const int r = BZ2_bzDecompress(&s);
      in = reinterpret_cast<const uint8_t*>(s.next_in);
      inLength = s.avail_in;
      out = reinterpret_cast<uint8_t*>(s.next_out);
      outLength = s.avail_out;
      if (r == BZ_STREAM_END) return TStep::End;
      if (r == BZ_OK) return TStep::More;
      if (r == BZ_MEM_ERROR) throw zipcomp::EOutOfMemory();
      return TStep::Damaged;
    });
  }
};

}  // namespace

zipcomp::TMethodDecoder& Bzip2Decoder() {
  static TBzip2Decoder decoder;
  return decoder;
}

}  // namespace zipmethods
