// The libraries' encoders, for the tests and fuzz seeds of the methods
// decoded through them: each returns an entry's stored data in the form its
// ZIP method takes.
#pragma once

#include <cstdint>
#include <vector>

namespace methodtest {

using Bytes = std::vector<uint8_t>;

Bytes Bzip2(const Bytes& plain);
// LZMA as ZIP stores it: the 4-byte header, the properties, the raw data;
// with the end marker (flag bit 1) or ending at the size.
Bytes Lzma(const Bytes& plain, bool endMarker);
Bytes Xz(const Bytes& plain);
Bytes Zstd(const Bytes& plain, int level = 3);

}  // namespace methodtest
