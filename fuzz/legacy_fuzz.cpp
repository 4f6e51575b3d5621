// One decoder of the older methods through the pipeline, built once per
// method family (LEGACY_METHOD 1: Shrunk, 2: Reduced, 6: Imploded), in the
// input format of decode_fuzz.h. Byte 0 also gives Reduced its factor (low
// 2 bits + 1) and Imploded its flags (bits 1 and 2 count).
#include <cstdint>

#include "decode_fuzz.h"
#include "decoding/legacy.h"

#ifndef LEGACY_METHOD
#error "LEGACY_METHOD: 1, 2 or 6"
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  static zipcomp::TDecodePipeline pipeline;
  pipeline.SetLegacyDecoder(&zipcomp::LegacyMethods());
  const uint16_t method = LEGACY_METHOD == 2 ? static_cast<uint16_t>(2 + (data[0] & 3)) : LEGACY_METHOD;
  fuzzsupport::DecodeInput(pipeline, method, data, size);
  return 0;
}
