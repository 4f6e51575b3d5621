/*
 * Turns plain bytes into a ZIP entry's stored data through bzip2, liblzma and zstd, each in one
 * call on a whole buffer. Every function reserves its output first, throws when the library
 * reports failure, and trims the result to the bytes written. Only the LZMA path adds framing of
 * its own.
 */
#include "method_encoders.h"

#include <bzlib.h>
#include <lzma.h>
#include <zstd.h>

#include <stdexcept>

namespace methodtest {

Bytes Bzip2(const Bytes& plain) {
  Bytes out(plain.size() + plain.size() / 100 + 700);
  unsigned length = static_cast<unsigned>(out.size());
  if (BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &length,
                               const_cast<char*>(reinterpret_cast<const char*>(plain.data())),
                               static_cast<unsigned>(plain.size()), 9, 0, 0) != BZ_OK)
    throw std::runtime_error("bzip2");
  out.resize(length);
  return out;
}

Bytes Lzma(const Bytes& plain, bool endMarker) {
  lzma_options_lzma options;
  lzma_lzma_preset(&options, 6);
  options.dict_size = 1 << 20;
  // Without an end marker the encoder is told the size, and stops there.
  if (!endMarker) {
    options.ext_flags = 0;
    options.ext_size_low = static_cast<uint32_t>(plain.size());
    options.ext_size_high = static_cast<uint32_t>(static_cast<uint64_t>(plain.size()) >> 32);
  }
  const lzma_filter filters[] = {{endMarker ? LZMA_FILTER_LZMA1 : LZMA_FILTER_LZMA1EXT, &options},
                                 {LZMA_VLI_UNKNOWN, nullptr}};
  Bytes out(plain.size() + plain.size() / 2 + 1024);
  // Encoding starts at offset 9, leaving room for the header, which is filled in last; `at` comes
  // back as the end of the data, header included.
  size_t at = 9;
  if (lzma_raw_buffer_encode(filters, nullptr, plain.data(), plain.size(), out.data(), &at, out.size()) != LZMA_OK)
    throw std::runtime_error("lzma");
  out.resize(at);
  const uint32_t d = options.dict_size;
  // Bytes 2 and 3 are the properties' length, 5. With the preset's pb 2, lp 0 and lc 3, byte 4 is
  // (2 * 5 + 0) * 9 + 3 = 93; the dictionary size, 1 << 20, follows as 0, 0, 16, 0.
  const uint8_t header[9] = {9,  20, 5, 0, static_cast<uint8_t>((options.pb * 5 + options.lp) * 9 + options.lc),
                             static_cast<uint8_t>(d), static_cast<uint8_t>(d >> 8), static_cast<uint8_t>(d >> 16),
                             static_cast<uint8_t>(d >> 24)};
  std::copy(header, header + 9, out.begin());
  return out;
}

Bytes Xz(const Bytes& plain) {
  Bytes out(plain.size() + plain.size() / 2 + 1024);
  size_t at = 0;
  if (lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, plain.data(), plain.size(), out.data(), &at,
                              out.size()) != LZMA_OK)
    throw std::runtime_error("xz");
  out.resize(at);
  return out;
}

Bytes Zstd(const Bytes& plain, int level) {
  Bytes out(ZSTD_compressBound(plain.size()));
  const size_t n = ZSTD_compress(out.data(), out.size(), plain.data(), plain.size(), level);
  if (ZSTD_isError(n)) throw std::runtime_error("zstd");
  out.resize(n);
  return out;
}

}  // namespace methodtest
