// The display names of the ZIP compression methods, by number.
#include "zipextractor.h"

namespace zipcomp {

// Maps a ZIP method number to a string literal, so the result stays valid for the program's life
// and is not the caller's to free. Numbers 2 to 5 share one name; a number without a case, such as
// 11, gives nullptr, which callers must check for.
const char* CompressionMethodName(uint16_t method) {
  switch (method) {
    case 0: return "Stored";
    case 1: return "Shrunk";
    case 2: case 3: case 4: case 5: return "Reduced";
    case 6: return "Imploded";
    case 7: return "Tokenized";
    case 8: return "Deflate";
    case 9: return "Deflate64";
    case 10: return "PKWARE DCL Implode";
    case 12: return "BZip2";
    case 14: return "LZMA";
    case 16: return "IBM z/OS CMPSC";
    case 18: return "IBM TERSE";
    case 19: return "IBM LZ77 z";
    case 20: return "Zstandard (old number)";
    case 93: return "Zstandard";
    case 94: return "MP3";
    case 95: return "XZ";
    case 96: return "JPEG";
    case 97: return "WavPack";
    case 98: return "PPMd";
    default: return nullptr;
  }
}

}  // namespace zipcomp
