// Writes the seeds of the extraction fuzz targets into the folder given,
// made with the tests' archive writer. Built twice: as fuzz_unzip_seeds,
// archives of every kind UnZip reads (stored, deflated, folders, odd names,
// data descriptors, ZIP64, the traditional cipher, the shape of an AES
// entry, unknown methods); with PIPELINE_SEEDS, as fuzz_pipeline_seeds,
// inputs in the pipeline target's own format.
//
// usage: fuzz_unzip_seeds FOLDER | fuzz_pipeline_seeds FOLDER
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "decoding/zipcrypto.h"
#include "zip_writer.h"

namespace {

namespace fs = std::filesystem;
using ziptest::Bytes;

// Trunc replaces a file left by an earlier run, and binary keeps the bytes as they are.
void Save(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes Text(size_t n) {
  Bytes b(n);
  // Both terms together repeat every 11 bytes: i = 0 gives 'a', i = 1 gives 'h', and i = 11 gives
  // (77 + 1) % 26 = 0, 'a' again. The output is therefore the same on every run and deflates to
  // very little.
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>('a' + (i * 7 + i / 11) % 26);
  return b;
}

// Result is 12 bytes longer than the payload: eleven filler bytes and `check` form the cipher's
// header, encrypted in one run with the data.
Bytes Encrypt(const std::string& password, const Bytes& payload, uint8_t check) {
  zipcomp::TTraditionalCipher c;
  c.InitKeys(password);
  Bytes in(11, 0x5A);
  in.push_back(check);
  in.insert(in.end(), payload.begin(), payload.end());
  for (auto& b : in) {
    // The keys advance on the plain byte, so it is kept before being overwritten; updating with
    // the encrypted byte would put a decoder out of step from the next byte on.
    const uint8_t p = b;
    b = static_cast<uint8_t>(b ^ c.DecryptByte());
    c.UpdateKeys(p);
  }
  return in;
}

#ifndef PIPELINE_SEEDS
Bytes Archive(const std::vector<ziptest::Entry>& entries) {
  ziptest::ZipBuilder zip;
  for (const auto& e : entries) zip.Add(e);
  return zip.Build();
}
#endif

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 1;
  }
  const fs::path dir = argv[1];
  fs::create_directories(dir);
  // 70000 bytes is more than Deflate's 32 KiB window, so decoding the big text has to wrap it.
  const Bytes text = Text(5000), big = Text(70000);
#ifndef PIPELINE_SEEDS
  const fs::path& unzip = dir;
  Save(unzip / "stored.zip", Archive({ziptest::Stored("a.txt", text)}));
  Save(unzip / "deflated.zip", Archive({ziptest::Deflated("docs/big.txt", big)}));
  // Names that need care when made into paths: a parent step, a drive with an absolute path, and a
  // Windows device name.
  Save(unzip / "folders.zip",
       Archive({ziptest::Folder("d/"), ziptest::Stored("d/x.txt", "x"), ziptest::Stored("../up.txt", "up"),
                ziptest::Stored("C:\\abs\\y.txt", "y"), ziptest::Stored("con.txt", "c")}));
  ziptest::Entry dd = ziptest::Deflated("dd.txt", text);
  dd.dataDescriptor = true;
  ziptest::Entry z64 = ziptest::Stored("z64.bin", text);
  z64.zip64 = true;
  Save(unzip / "descriptor-zip64.zip", Archive({dd, z64}));
  const uint32_t crc = ziptest::Crc32(text);
  // Compressed first, then encrypted; CRC and size are those of the plain text. The check byte is
  // the CRC's top byte, so 0x12345678 would give 0x12.
  ziptest::Entry secret = ziptest::Raw("secret.txt", 8, Encrypt("pw", ziptest::DeflateRaw(text), crc >> 24), crc,
                                       text.size());
  secret.flags = 1;
  ziptest::Entry secretStored = ziptest::Raw("plain.txt", 0, Encrypt("pw", text, crc >> 24), crc, text.size());
  secretStored.flags = 1;
  Save(unzip / "traditional.zip", Archive({secret, secretStored}));
  // Salt, password verifier, data and authentication code by length only, 60 bytes of one filler
  // value.
  ziptest::Entry aes = ziptest::Raw("aes.bin", 99, Bytes(8 + 2 + 40 + 10, 0x33), 0, 40);
  aes.flags = 1;
  aes.centralExtra = ziptest::AesBlock(2, 1, 8);
  Save(unzip / "aes-shape.zip", Archive({aes}));
  Save(unzip / "methods.zip", Archive({ziptest::Raw("m12", 12, Text(10), 1, 10), ziptest::Raw("m1", 1, Text(10), 1, 10)}));
  Save(unzip / "empty.zip", Archive({}));
#else
  const fs::path& pipeline = dir;
  // Each seed is a method byte, a flags byte, the declared size, then the data.
  auto pipelineSeed = [&](const char* name, uint8_t method, uint8_t flags, uint32_t declared, const Bytes& data) {
    Bytes seed = {method, flags};
    ziptest::Put32(seed, declared);
    seed.insert(seed.end(), data.begin(), data.end());
    Save(pipeline / name, seed);
  };
  pipelineSeed("deflate", 0, 0, static_cast<uint32_t>(big.size()), ziptest::DeflateRaw(big));
  pipelineSeed("stored", 128, 0, static_cast<uint32_t>(text.size()), text);
  // This format has no CRC field, so the check byte is simply 0.
  pipelineSeed("traditional", 0, 1 | 16, static_cast<uint32_t>(text.size()), Encrypt("pw", ziptest::DeflateRaw(text), 0));
  pipelineSeed("aes", 0, 1 | 2 | 16, 40, Bytes(8 + 2 + 40 + 10, 0x33));
#endif
  return 0;
}
