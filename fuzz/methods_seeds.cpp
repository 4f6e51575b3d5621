// Writes the seeds of one method-library fuzz target into the folder given,
// in that target's input format (methods_fuzz.cpp), with the libraries'
// encoders. Built once per FUZZ_METHOD, as the targets are.
//
// usage: fuzz_bzip2_seeds FOLDER (likewise fuzz_lzma_seeds, ...)
#include <filesystem>

#include "method_encoders.h"
#include "seed_files.h"

int main(int argc, char** argv) {
  using fuzzseeds::Save;
  return fuzzseeds::WriteSeeds(argc, argv, {1, 200, 3000, 40000},
                               [](const std::filesystem::path& dir, int& n, const methodtest::Bytes& plain) {
                                 const size_t size = plain.size();
#if FUZZ_METHOD == 12
                                 Save(dir, n++, 0, size, methodtest::Bzip2(plain));
#elif FUZZ_METHOD == 14
                                 Save(dir, n++, 2, size, methodtest::Lzma(plain, true));
                                 Save(dir, n++, 0, size, methodtest::Lzma(plain, false));
#elif FUZZ_METHOD == 93
                                 Save(dir, n++, 0, size, methodtest::Zstd(plain, 1));
                                 Save(dir, n++, 0, size, methodtest::Zstd(plain, 19));
#else
                                 Save(dir, n++, 0, size, methodtest::Xz(plain));
#endif
                               });
}
