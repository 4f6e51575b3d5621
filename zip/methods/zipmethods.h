// The compression methods decoded outside the component: BZip2 (12), LZMA
// (14), Zstandard (93) and XZ (95) through their libraries, where this
// build found them, and PPMd (98) in every build. A program links this library and registers its
// decoders once, before the first run; every pipeline then uses them,
// also on the decoding threads. The component does without them: a method
// that is not registered shows the unknown-method message.
#pragma once

#include <cstdint>

namespace zipmethods {

// Registers every decoder this build of the library has.
void RegisterAll();
// True when this build of the library decodes the method.
bool Decodes(uint16_t method);

}  // namespace zipmethods
