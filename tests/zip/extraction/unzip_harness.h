// The harness of the UnZip tests: an archive in a fresh folder, a component
// pointed at it, every event recorded as a line of a log.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "../../../zip/src/decoding/zipcrypto.h"
#include "temp_dir.h"
#include "test_paths.h"
#include "zip_writer.h"
#include "zipextractor.h"

namespace unziptest {


namespace fs = std::filesystem;
using platform::WideString;
using zipcomp::TSkipReason;
using zipcomp::TZipExtractor;
using ziptest::Bytes;
using ziptest::ComponentPath;

// The high half, 0x50A1, is the date: 40 years after 1980, month 5, day 1. The low half, 0x6000,
// is hour 12 shifted left by 11 bits, with minutes and seconds zero.
inline constexpr uint32_t kEntryTime = 0x50A16000;  // the writer's default: 2020-05-01 12:00:00

// Repeatable filler: each byte is seed plus a value from 0 to 22, so 'a' gives a, h, o, v, f and
// nothing beyond w. The i / 13 term shifts the pattern, which keeps it from repeating every 23
// bytes.
inline Bytes Text(size_t n, char seed = 'a') {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + (i * 7 + i / 13) % 23);
  return b;
}

inline std::string Utf8(const WideString& w) { return platform::WideToUtf8(w); }

inline const char* ReasonName(TSkipReason r) {
  switch (r) {
    case zipcomp::srBadPassword: return "srBadPassword";
    case zipcomp::srNoOverwrite: return "srNoOverwrite";
    case zipcomp::srCreateError: return "srCreateError";
    case zipcomp::srUnsafePath: return "srUnsafePath";
    case zipcomp::srBadDecryptedData: return "srBadDecryptedData";
    default: return "other";
  }
}

// An archive in a fresh folder, a component pointed at it with DestDir
// "out" beside it, and every event recorded as one line of a log. Output
// paths are logged relative to DestDir, with "/" separators.
struct Harness {
  explicit Harness(const Bytes& archive) {
    archivePath = dir.Write("a.zip", archive);
    z.SetZipName(ComponentPath(archivePath));
    z.SetDestDir(ComponentPath(dir / "out"));
    z.SetDoAll(true);
    z.SetDoProcessMessages(false);
    z.OnStartUnZipInfo = [this](zipcomp::TObject* s, int n, int64_t total, bool& stop) {
      Log(s, "info " + std::to_string(n) + " " + std::to_string(total));
      stop = stopNow;
    };
    z.OnStartUnZip = [this](zipcomp::TObject* s, int i, WideString& fname, bool& skip) {
      Log(s, "start " + std::to_string(i) + " " + Rel(fname));
      skip = skipIndexes.count(i) > 0;
    };
    z.OnEndUnZip = [this](zipcomp::TObject* s, int i, const WideString& fname) {
      Log(s, "end " + std::to_string(i) + " " + Rel(fname));
      if (onEnd) onEnd(fname);
    };
    z.OnSkippingFile = [this](zipcomp::TObject* s, TSkipReason r, const WideString& fname, int i, bool& retry) {
      Log(s, std::string("skip ") + ReasonName(r) + " " + (r == zipcomp::srBadPassword || r == zipcomp::srBadDecryptedData ? Slashes(fname) : Rel(fname)) +
                 " " + std::to_string(i));
      if (onSkip) onSkip(retry);
    };
    z.OnBadCRC = [this](zipcomp::TObject* s, uint32_t calc, uint32_t stored, int i) {
      Log(s, "badcrc " + std::to_string(i) + (calc == stored ? " same" : " differ"));
      lastCalcCrc = calc;
      if (onBadCrc) onBadCrc();
    };
    z.OnUnZipComplete = [this](zipcomp::TObject* s, int n) { Log(s, "complete " + std::to_string(n)); };
    z.OnHandleMessage = [this](zipcomp::TObject* s, int id, const std::string& m1, const std::string& m2, uint32_t flags,
                               int& answer) {
      Log(s, "message " + std::to_string(id) + " " + m1 + "|" + m2 + "|" + std::to_string(flags));
      answer = messageAnswer;
    };
    z.OnTotalPercentDone = [this](zipcomp::TObject*, int p) { totals.push_back(p); };
  }

  void Log(zipcomp::TObject* sender, const std::string& line) {
    EXPECT_EQ(sender, &z) << line;
    log.push_back(line);
  }
  static std::string Slashes(const WideString& w) {
    std::string s = Utf8(w);
    for (auto& c : s)
      if (c == '\\') c = '/';
    return s;
  }
  std::string Rel(const WideString& fname) const {
    // The backslash belongs to the prefix, so a sibling such as out2 does not pass for the inside
    // of out. With DestDir X\out, the path X\out\d\a.txt becomes d/a.txt.
    const WideString prefix = z.DestDir() + u"\\";
    if (fname.compare(0, prefix.size(), prefix) != 0) return "OUTSIDE:" + Utf8(fname);
    return Slashes(fname.substr(prefix.size()));
  }
  fs::path Out(const std::string& rel) const { return dir / "out" / fs::u8path(rel); }
  Bytes OutBytes(const std::string& rel) const { return ziptest::ReadFileBytes(Out(rel)); }
  // Every regular file below the folder, relative, "/" separated.
  std::set<std::string> FilesBelow(const fs::path& root) const {
    std::set<std::string> found;
    // The iterator throws when root does not exist, so callers need the folder to be there even if
    // they expect no files in it.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
      if (it->is_regular_file()) found.insert(fs::relative(it->path(), root).generic_u8string());
    return found;
  }

  ziptest::TempDir dir;
  fs::path archivePath;
  // Declared after dir and therefore destroyed before it: the component goes while the folder
  // object still exists.
  TZipExtractor z;
  std::vector<std::string> log;
  std::vector<int> totals;
  bool stopNow = false;
  std::set<int> skipIndexes;
  int messageAnswer = platform::kIdOk;
  uint32_t lastCalcCrc = 0;
  std::function<void(const WideString&)> onEnd;
  std::function<void(bool&)> onSkip;
  std::function<void()> onBadCrc;
};

inline Bytes Build(const std::vector<ziptest::Entry>& entries) {
  ziptest::ZipBuilder zip;
  for (const auto& e : entries) zip.Add(e);
  return zip.Build();
}

using Log = std::vector<std::string>;

// The traditional cipher run forwards over a 12-byte header and the data.
inline Bytes EncryptTraditional(const std::string& password, const Bytes& plain, uint8_t checkByte, uint32_t seed) {
  zipcomp::TTraditionalCipher c;
  c.InitKeys(password);
  Bytes in;
  // Eleven filler bytes derived from seed, not random, so the archive is the same on each run:
  // seed 1 gives 31, 38, 45 and so on to 101. The check byte is the twelfth.
  for (int i = 0; i < 11; ++i) in.push_back(static_cast<uint8_t>(seed * 31 + i * 7));
  in.push_back(checkByte);
  in.insert(in.end(), plain.begin(), plain.end());
  for (auto& b : in) {
    // The keys advance on the plain byte, so it is saved before b is overwritten. Feeding the
    // encrypted byte would put the key stream out of step with decryption.
    const uint8_t p = b;
    b = static_cast<uint8_t>(b ^ c.DecryptByte());
    c.UpdateKeys(p);
  }
  return in;
}

inline ziptest::Entry Encrypted(const std::string& name, const std::string& password, const Bytes& plain, uint32_t seed = 1) {
  const uint32_t crc = ziptest::Crc32(plain);
  // The check byte is the top byte of the plain data's CRC. The stored data is 12 bytes longer
  // than plain, but the declared size stays plain.size().
  ziptest::Entry e = ziptest::Raw(name, 0, EncryptTraditional(password, plain, crc >> 24, seed), crc, plain.size());
  e.flags = 1;
  return e;
}

}  // namespace unziptest
