// The decoders of this library, one instance each (built where the
// library they need was found).
#pragma once

#include "decoding/pipeline.h"

namespace zipmethods {

zipcomp::TMethodDecoder& Bzip2Decoder();
zipcomp::TMethodDecoder& LzmaDecoder();
zipcomp::TMethodDecoder& XzDecoder();
zipcomp::TMethodDecoder& ZstdDecoder();
zipcomp::TMethodDecoder& PpmdDecoder();

}  // namespace zipmethods
