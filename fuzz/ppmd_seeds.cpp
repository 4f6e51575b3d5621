// Writes the seeds of the PPMd fuzz target (methods_fuzz.cpp with
// FUZZ_METHOD 98) into the folder given: entries 7zz wrote (orders 2, 6 and
// 16, restarted and cut back), kept here as bytes since nothing in the
// build writes PPMd.
//
// usage: fuzz_ppmd_seeds FOLDER
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "seed_files.h"

namespace {

// One ready-made entry. kSeeds fills it by position, so the order of the two fields matters.
struct Seed {
  // Uncompressed size of the entry, not the length of hex. Save keeps only its low three bytes, so
  // it must stay below 2^24; the target traps if decoding yields more bytes than this.
  uint32_t size;
  const char* hex;  // the entry's data: the two-byte header, the range coder's bytes
};

// Adjacent literals join into one string before main sees them, so the line breaks carry no
// meaning. Use hex digits alone, two to a byte, without spaces or prefixes. An entry's place in
// the table gives its file name, so a new one added at the end leaves the others' names as they
// are.
const Seed kSeeds[] = {
    {614,
     "01000a6f903a54fc7a9f0ee93cc102d3ab7ac43eafb5407b4a561a6171e78cf944048120666dc28863750b3eee01ae705cef"
     "ad0c5558a987ec590bf715607f41ff4eba82d93fa2a20a467b969547f20ec5b95414f98029f353a13ddbc0aaeb3066bbc871"
     "5995f6769fc110dbdf598943f000"},
    {300,
     "0100422157c4e709512193abbfdef8303b8a97f14d68a214e188de06fc25c96e7bede342bac867488927489b4a73fd6ae260"
     "c11065006dce37ad2163da6e9c2ac1d2f69721d6c557d7e9a9826dba518f3e8bfbff0ad0e7ef86e987e3650f3787787d48b0"
     "b7c816cfb0a327b08e90d25b7fadfa87770fc253cc4d1c0856d8591c1cb913065e1851efe24ec854d15b3a6ba34a1813761d"
     "27a3cdd6acb0de2e390abfbe0806bd23a20aee8db117b0809240ef17c582c10f23692a2e4440cb83eb17a121dee25512180c"
     "a3c97ba45bf7f3ebe4a2231df919d2e66188a42a522f9f4b7315542bd4ae8f080b6875f7ca3107b361298d11411d6011c098"
     "720ef552cbfc09d1d2d7c9759f883bd3bffbbd5a28aaec2847996d111c05f9d05d5c93e94630d681c000"},
    {614,
     "05000a6f903a54fc7a9f0ee93cc102d3ab7ac43eb02ccf557e01438db9058cbe300cfeb69a5e4ff2f56573cbb1272390b9bd"
     "55f14537b06e2af4c5feeacef7616ab21a5e1cb867d91d46189ca347d8aca05be8094952f686d2773aa40bec7635a1c3e668"
     "cd0a0de7a6d597588e7caeb6938ecd4700"},
    {300,
     "0500422157c4e709512193abbfdef8303b8a97f14d68a214e188de06fc25c96e7bede342bac867488927489b4a73fd6ae260"
     "c11065006dce37ad2163da6e9c2ac1d2f69721d6c557d7e9a9826dba518f3e8bfbff0ad0e7ef86e987e3650f3787787d48b0"
     "b7c816cfb0a327b08e90d25b7fadfa87770fc253cc4d1c0856d8591c1cb913065e1851efe24ec854d15b3a6ba34a1813761d"
     "27a3cdd6acb0de2e390abfbe0806bd23a20aee8db117b0809240ef17c582c10f23692a2e4440cb83eb17a121dee25512180c"
     "a3c97ba45bf7f3ebe4a2231df919d2e66188a42a522f9f4b7315542bd4ae8f080b6875f7ca3107b361298d11411d6011c098"
     "720ef552cbfc09d1d2d7c9759f883bd3bffbbd5a28aaec2847996d111c05f9d05d5c93e94630d681c000"},
    {614,
     "0f000a6f903a54fc7a9f0ee93cc102d3ab7ac43eb02ccf557e01438db9058cbf3b0b79120e7c50e59ab90a2dc30c30bbbb7c"
     "ef8da2e90f48099c8d95bbdbcb82914ce7572cc70fa9a4e339c24768c5c4df2e6014ba82f402b29f8ee97161af6a2036c869"
     "e6485e5aebb048e05c9f2aed93da4067d52d166d66ef0000"},
    {300,
     "0f00422157c4e709512193abbfdef8303b8a97f14d68a214e188de06fc25c96e7bede342bac867488927489b4a73fd6ae260"
     "c11065006dce37ad2163da6e9c2ac1d2f69721d6c557d7e9a9826dba518f3e8bfbff0ad0e7ef86e987e3650f3787787d48b0"
     "b7c816cfb0a327b08e90d25b7fadfa87770fc253cc4d1c0856d8591c1cb913065e1851efe24ec854d15b3a6ba34a1813761d"
     "27a3cdd6acb0de2e390abfbe0806bd23a20aee8db117b0809240ef17c582c10f23692a2e4440cb83eb17a121dee25512180c"
     "a3c97ba45bf7f3ebe4a2231df919d2e66188a42a522f9f4b7315542bd4ae8f080b6875f7ca3107b361298d11411d6011c098"
     "720ef552cbfc09d1d2d7c9759f883bd3bffbbd5a28aaec2847996d111c05f9d05d5c93e94630d681c000"},
    {614,
     "07100a6f903a54fc7a9f0ee93cc102d3ab7ac43eb02ccf557e01438db9058cbf2e3c69405ea05876aeb6a16909dc58a02aaa"
     "55edc9e150e2777456a5d6be4ca697338410a8d6bdcf0d8020f4076b1f9e4b90e828c0692e498a7389166aed55855ac59b39"
     "8e6f635109ded080f3908554f06f23f480deee00"},
};

}  // namespace

// Turns each table entry back into bytes and hands it to Save, which puts the flags and the size
// in front. The folder has to exist beforehand, since nothing here creates it.
int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::filesystem::path dir = argv[1];
  // Numbers the files from seed-0 to seed-6; a file already there under such a name is
  // overwritten.
  int n = 0;
  for (const Seed& s : kSeeds) {
    std::vector<uint8_t> stored;
    const std::string hex = s.hex;
    // Two digits make one byte: "1f" gives 31. Testing i + 1 rather than size() - 1 keeps an empty
    // string from wrapping round, and a lone last digit would be dropped. A pair that starts with
    // no hex digit makes stoul throw, which ends the program.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) stored.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    // The flags are 0 for every seed. A size of 614 is 0x266, so that file begins with the bytes
    // 00 66 02 00, followed by the stored data.
    fuzzseeds::Save(dir, n++, 0, s.size, stored);
  }
  return 0;
}
