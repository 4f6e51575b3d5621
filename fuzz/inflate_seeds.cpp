// Writes the seeds of the inflater's fuzz target (inflate_fuzz.cpp): zlib's
// raw Deflate streams of a few kinds of data at several levels, each once as
// Deflate and once as Deflate64, with assorted piece sizes.
//
// usage: fuzz_inflate_seeds FOLDER
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Compress(const Bytes& plain, int level, int strategy) {
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, strategy);
  Bytes out(deflateBound(&z, static_cast<uLong>(plain.size())) + 16);
  z.next_in = const_cast<Bytef*>(plain.data());
  z.avail_in = static_cast<uInt>(plain.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::filesystem::path dir = argv[1];
  Bytes text, runs, noise;
  uint32_t x = 3;
  for (int i = 0; i < 3000; ++i) {
    x = x * 1664525u + 1013904223u;
    text.push_back(static_cast<uint8_t>("the archive entry\n"[(i + (x >> 29)) % 18]));
    runs.push_back(static_cast<uint8_t>(i / 300));
    noise.push_back(static_cast<uint8_t>(x >> 24));
  }
  int n = 0;
  const int ways[][2] = {{0, Z_DEFAULT_STRATEGY}, {1, Z_DEFAULT_STRATEGY}, {9, Z_DEFAULT_STRATEGY}, {6, Z_FIXED}, {6, Z_RLE}};
  for (const Bytes* data : {&text, &runs, &noise}) {
    for (const auto& way : ways) {
      const Bytes stream = Compress(*data, way[0], way[1]);
      for (uint8_t settings : {uint8_t{0x6C}, uint8_t{0x5B}}) {
        Bytes input{static_cast<uint8_t>(settings ^ (n & 0x0E))};
        input.insert(input.end(), stream.begin(), stream.end());
        std::ofstream out(dir / ("seed-" + std::to_string(n++)), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
      }
    }
  }
  return 0;
}
