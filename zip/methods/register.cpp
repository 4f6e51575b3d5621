// The table of the methods this library decodes, and their registration
// with the component.
#include "library_decoders.h"
#include "zipmethods.h"

namespace zipmethods {

namespace {

struct TEntry {
  uint16_t method;
  zipcomp::TMethodDecoder& (*decoder)();
};

const TEntry kDecoders[] = {
#ifdef ZX_HAVE_BZIP2
    {12, Bzip2Decoder},
#endif
#ifdef ZX_HAVE_LZMA
    {14, LzmaDecoder},
    {95, XzDecoder},
#endif
#ifdef ZX_HAVE_ZSTD
    {93, ZstdDecoder},
#endif
    {98, PpmdDecoder},
    {0, nullptr},
};

}  // namespace

void RegisterAll() {
  for (const TEntry& e : kDecoders)
    if (e.decoder != nullptr) zipcomp::RegisterMethodDecoder(e.method, e.decoder());
}

bool Decodes(uint16_t method) {
  for (const TEntry& e : kDecoders)
    if (e.decoder != nullptr && e.method == method) return true;
  return false;
}

}  // namespace zipmethods
