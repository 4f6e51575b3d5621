// Writes the seeds of one legacy-method fuzz target into the folder given,
// in that target's input format (legacy_fuzz.cpp), with the tests' writers
// of the older methods. Built once per LEGACY_METHOD, as the targets are.
//
// usage: fuzz_unshrink_seeds FOLDER (likewise fuzz_unreduce_seeds, fuzz_explode_seeds)
#include <filesystem>

#include "legacy_writers.h"
#include "seed_files.h"

int main(int argc, char** argv) {
  using fuzzseeds::Save;
  return fuzzseeds::WriteSeeds(argc, argv, {1, 200, 3000},
                               [](const std::filesystem::path& dir, int& n, const ziptest::Bytes& plain) {
                                 const size_t size = plain.size();
#if LEGACY_METHOD == 1
                                 Save(dir, n++, 0, size, ziptest::Shrink(plain));
                                 Save(dir, n++, 0, size, ziptest::Shrink(plain, {40, false}));
#elif LEGACY_METHOD == 2
                                 for (uint8_t f = 0; f < 4; ++f)
                                   Save(dir, n++, f, size, ziptest::Reduce(plain, f + 1, f * 20));
#else
                                 for (uint8_t flags : {0, 2, 4, 6})
                                   Save(dir, n++, flags, size, ziptest::Implode(plain, flags));
#endif
                               });
}
