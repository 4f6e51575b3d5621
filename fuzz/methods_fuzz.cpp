// One decoder of the method library through the pipeline, built once per
// method (FUZZ_METHOD 12: BZip2, 14: LZMA, 93: Zstandard, 95: XZ, 98:
// PPMd), in the input format of decode_fuzz.h (for LZMA, flag bit 1: an
// end marker).
#include <cstdint>

#include "decode_fuzz.h"
#include "zipmethods.h"

#ifndef FUZZ_METHOD
#error "FUZZ_METHOD: the method number"
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  static const bool registered = (zipmethods::RegisterAll(), true);
  (void)registered;
  static zipcomp::TDecodePipeline pipeline;
  fuzzsupport::DecodeInput(pipeline, FUZZ_METHOD, data, size);
  return 0;
}
