// The choice among the decoders of the methods older than Deflate.
#include "decoding/legacy.h"

namespace zipcomp {

void TLegacyMethods::Decode(TDecodePipeline& pipeline, uint16_t method) {
  if (method == 1)
    Unshrink(pipeline);
  else if (method == 6)
    Explode(pipeline, pipeline.Entry().bitFlags);
  else
    Unreduce(pipeline, method - 1);
}

TLegacyDecoder& LegacyMethods() {
  // No state of its own: one instance serves every pipeline.
  static TLegacyMethods methods;
  return methods;
}

}  // namespace zipcomp
