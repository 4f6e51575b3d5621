// UnZip on several workers against UnZip on the calling thread alone. For
// every archive and every handler, a run with several workers must leave the
// same files (names, contents, times, read-only state), raise the same
// events with the same arguments (progress values included) and end the same
// way (return value or exception) as a run with one. Each scenario builds one
// archive of many entries, lays out the same destination, sets the component
// and its handlers, and runs once per worker count, each run in a fresh
// folder from the same start.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <regex>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <typeinfo>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "extraction/decode_ahead.h"
#include "platform/private_folder.h"
#include "unzip_harness.h"
#include "zipextractor.h"

namespace {

namespace fs = std::filesystem;
using platform::ByteString;
using platform::WideString;
using unziptest::Harness;
using unziptest::Log;
using unziptest::Text;
using unziptest::Utf8;
using ziptest::Bytes;
using ziptest::ComponentPath;
using ziptest::Entry;

// ------------------------------------------------------------ archives

// Bytes Deflate cannot shrink: an entry of them spans as many input blocks
// as output blocks.
Bytes Noise(size_t n, uint32_t seed) {
  Bytes b(n);
  for (auto& c : b) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<uint8_t>(seed >> 23);
  }
  return b;
}

Entry EncryptedEntry(const std::string& name, const std::string& password, const Bytes& plain, bool deflate,
                     uint32_t seed) {
  if (!deflate) return unziptest::Encrypted(name, password, plain, seed);
  const uint32_t crc = ziptest::Crc32(plain);
  Entry e = ziptest::Raw(name, 8, unziptest::EncryptTraditional(password, ziptest::DeflateRaw(plain), crc >> 24, seed),
                         crc, plain.size());
  e.flags = 1;
  return e;
}

// What is wrong with a scenario's archive.
enum class Damage {
  None,      // nothing: every entry is good
  Entries,   // entries fail one by one (CRC, cut or overlong data, unknown method); the run goes on
  Garbled,   // as Entries, and an entry in the middle is no Deflate stream: the run ends there
  Overlap,   // as Entries, and an entry in the middle reaches into the next one's header
  CutShort,  // as Entries, and the last entry's data runs into the central directory
};

// About 130 entries in physical order: files of every size from empty to
// 300 KB, Stored and Deflate, at the top and in nested folders, with a data
// descriptor, read-only, encrypted with the password of the runs
// ("right") and with another one ("other"), folder entries, and names that
// come more than once (also once folders are dropped).
std::vector<Entry> MixedEntries(bool damaged) {
  static const size_t kSizes[] = {0, 1, 17, 300, 4096, 12000, 33000, 70000};
  std::vector<Entry> list = {ziptest::Folder("docs/"), ziptest::Folder("empty/nested/")};
  for (int i = 0; i < 120; ++i) {
    // Every fifteenth file has a folder of its own, which a skipped entry
    // must not leave behind.
    const std::string folder = i % 15 == 14 ? "solo" + std::to_string(i) + "/"
                               : i % 4 == 0 ? ""
                                            : "d" + std::to_string(i % 5) + (i % 3 == 0 ? "/sub/" : "/");
    const std::string name = folder + "f" + std::to_string(i) + ".txt";
    const bool deflate = i % 2 == 1;
    const size_t size = i == 21 || i == 61 || i == 100 ? 100000 + i * 2000 : kSizes[i % 8];
    const Bytes plain = i == 61 ? Noise(size, i) : Text(size, static_cast<char>('a' + i % 20));
    Entry e;
    if (i % 11 == 3) {
      e = EncryptedEntry(name, "right", plain, deflate, i);
    } else if (i % 13 == 5) {
      e = EncryptedEntry(name, "other", plain, deflate, i);
    } else {
      e = deflate ? ziptest::Deflated(name, plain) : ziptest::Stored(name, plain);
      e.dataDescriptor = i % 10 == 7;
    }
    e.dosDateTime = ziptest::DosDateTime(2019 + i % 3, 1 + i % 12, 1 + i % 28, i % 24, i * 7 % 60, i * 2 % 60);
    if (i % 9 == 4) e.externalAttributes = 0x21;
    if (damaged && i % 17 == 8) e.crc ^= 1;
    list.push_back(e);

    if (i == 10) list.push_back(ziptest::Stored("dup.txt", "first of three"));
    if (i == 30) list.push_back(ziptest::Stored("x/same.txt", "x"));
    if (i == 31) list.push_back(ziptest::Deflated("y/same.txt", Text(5000, 'y')));
    if (i == 70) {
      list.push_back(ziptest::Deflated("dup.txt", Text(3000, 'd')));
      list.back().externalAttributes = 0x21;
      list.push_back(ziptest::Stored("d1/f1.txt", "the second d1/f1.txt"));
    }
    if (i == 110) list.push_back(ziptest::Stored("dup.txt", "third of three"));
    // A file, then entries below a folder of its name, and the other way
    // round: whichever comes first decides.
    if (i == 40) {
      list.push_back(ziptest::Deflated("q", Text(16000, 'q')));
      list.push_back(ziptest::Stored("q/x.txt", "below the file q"));
      list.push_back(ziptest::Deflated("q/deeper/y.txt", Text(20000, 'y')));
      list.push_back(ziptest::Stored("r/x.txt", "below the folder r"));
      list.push_back(ziptest::Deflated("r", Text(9000, 'r')));
    }
    if (i == 50 && damaged) {
      Entry cut = ziptest::Deflated("d2/cut.bin", Text(100000, 'q'));
      cut.data.resize(cut.data.size() / 2);
      Entry longer = ziptest::Stored("d2/long.bin", Text(5000, 'l'));
      longer.uncompressedSize = 4000;
      list.push_back(cut);
      list.push_back(longer);
      list.push_back(ziptest::Raw("d3/m12.bin", 12, Text(10), 0x1234, 10));
      list.push_back(ziptest::Raw("d3/m12empty.bin", 12, Bytes(), 0, 0));
    }
  }
  return list;
}

Bytes BuildArchive(Damage damage) {
  std::vector<Entry> list = MixedEntries(damage != Damage::None);
  if (damage == Damage::Garbled) {
    // A reserved block type in the first byte: inflate refuses the stream.
    const Bytes plain = Text(1000);
    list.insert(list.begin() + static_cast<long>(list.size() / 2),
                ziptest::Raw("d3/garbled.bin", 8, Bytes(64, 0xFF), ziptest::Crc32(plain), plain.size()));
  }
  size_t victim = list.size() / 2;
  if (damage == Damage::Overlap) {
    while (list[victim].method != 0 || list[victim].flags != 0 || list[victim].dataDescriptor ||
           list[victim].data.empty())
      ++victim;
    list[victim].localExtra = Bytes(16, 0);
  }
  if (damage == Damage::CutShort) list.push_back(ziptest::Stored("e-cut.bin", Noise(200000, 7)));

  ziptest::ZipBuilder zip;
  for (const auto& e : list) zip.Add(e);
  Bytes archive = zip.Build();
  const ziptest::Layout where = zip.LastLayout();
  if (damage == Damage::Overlap) {
    // The sizes end exactly at the next header, which the local extra
    // field then pushes the data one byte into.
    const uint64_t room = where.localOffsets[victim + 1] - where.localOffsets[victim] - 30;
    const auto claimed = static_cast<uint32_t>(room - 16 - list[victim].name.size() + 1);
    ziptest::Patch32(archive, where.centralOffsets[victim] + 20, claimed);
    ziptest::Patch32(archive, where.centralOffsets[victim] + 24, claimed);
  }
  if (damage == Damage::CutShort) {
    // Most of the last entry's data is lost; the directory moves up and its
    // offset follows.
    const size_t cutFrom = where.localOffsets.back() + 30 + list.back().name.size() + 70000;
    archive.erase(archive.begin() + static_cast<long>(cutFrom),
                  archive.begin() + static_cast<long>(where.centralStart));
    ziptest::Patch32(archive, archive.size() - 22 + 16, static_cast<uint32_t>(cutFrom));
  }
  return archive;
}

// ------------------------------------------------------------ one run

// The component's path as a path of the test.
fs::path FsPath(WideString w) {
  std::replace(w.begin(), w.end(), u'\\', u'/');
  return fs::path(w);
}

std::string Hex(uint32_t v) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(v));
  return text;
}

// What is at a path of the component, as a log shows it: the size and CRC
// of a file, or nothing.
std::string Probe(const WideString& path) {
  if (!platform::IsExistingFile(path)) return "nothing";
  const Bytes b = ziptest::ReadFileBytes(FsPath(path));
  return std::to_string(b.size()) + " bytes " + Hex(ziptest::Crc32(b));
}

// One run of a scenario: the harness, the scenario's handlers and the counter
// they may keep. Handlers see only their event's arguments and the counter,
// so that every run gets the same answers.
struct Run {
  explicit Run(const Bytes& archive) : h(archive) {}
  WideString At(const std::string& rel) const { return ComponentPath(h.dir / rel); }

  Harness h;
  int counter = 0;
  std::function<void(int index, WideString& fname, bool& skip)> start;
  std::function<void(zipcomp::TSkipReason reason, const WideString& fname, bool& retry)> skipping;
  std::function<void(ByteString& password)> badPassword;
  std::function<bool()> overwrite;  // the answer of OnPromptForOverwrite
  std::function<int()> answer;      // the answer of the message routine
  bool watch = false;               // each entry's start logs what the destination holds
  int threadStarts = -1;            // worker threads the system gives (negative: any number)
  bool failOutput = false;          // every worker's output fails after its first block
  bool quiet = false;               // no progress handlers at all
};

// The staging folder of a run: the one thing several workers may add to the
// destination while it runs.
bool IsStagingName(const std::string& leaf) {
  return leaf.rfind(".zx", 0) == 0 && leaf.size() > 4 && leaf.compare(leaf.size() - 4, 4, ".tmp") == 0;
}

// What the destination holds, as one line: every folder and file below it
// (files with their size). On Windows, which has no unnamed files, the
// staging folder of large entries is left out: it is the one thing a
// handler may find there beyond what one worker makes. Elsewhere a large
// entry bound for a folder that exists is written unnamed, and none of
// the scenarios' large entries finds its folder missing.
std::string Holdings(const fs::path& root) {
  std::vector<std::string> items;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const std::string leaf = it->path().filename().u8string();
#ifndef _WIN32
    constexpr bool kStagingShown = true;
#else
    constexpr bool kStagingShown = false;
#endif
    if (!kStagingShown && it.depth() == 0 && IsStagingName(leaf)) {
      it.disable_recursion_pending();
      continue;
    }
    const std::string rel = fs::relative(it->path(), root).generic_u8string();
    std::error_code sizeError;
    items.push_back(it->is_directory() ? rel + "/" : rel + ":" + std::to_string(fs::file_size(it->path(), sizeError)));
  }
  std::sort(items.begin(), items.end());
  std::string line;
  for (const auto& item : items) line += " " + item;
  return line;
}

// The destination before each run: older and newer files at entries' names,
// read-only ones, folders standing at files' names, a file standing at a
// folder's name, and a file no entry names.
void Prepare(Run& r) {
  const uint32_t older = ziptest::DosDateTime(2018, 3, 4, 5, 6, 8);
  const uint32_t newer = ziptest::DosDateTime(2024, 6, 1, 10, 0, 0);
  struct Existing {
    const char* path;
    uint32_t time;
    bool readOnly;
  } const files[] = {
      {"f0.txt", older, false},
      {"f4.txt", newer, false},
      {"f8.txt", older, true},
      {"d2/sub/f27.txt", older, true},
      {"d1/f1.txt", ziptest::DosDateTime(2020, 2, 2, 1, 7, 2), false},  // the entry's own time
      {"dup.txt", older, false},
      {"keep/me.txt", older, false},
      {"d1/sub/f6.txt/inner.txt", older, false},
      {"d4/sub", older, false},
  };
  for (const auto& f : files) {
    const fs::path p = r.h.dir.Write(std::string("out/") + f.path, ziptest::ToBytes(std::string("before: ") + f.path));
    platform::File::Open(ComponentPath(p), platform::kModeWriteShareAll)->SetLastWriteDosTime(f.time);
    if (f.readOnly) platform::SetAttributes(ComponentPath(p), platform::kAttrReadOnly);
  }
  fs::create_directories(r.h.dir / "out" / "f12.txt");
}

// Logs what the harness leaves out (progress, passwords, prompts, retries,
// what stands at an entry's name as it starts and ends) and puts the
// scenario's handlers behind the harness's own.
void Wire(Run& r) {
  zipcomp::TZipExtractor& z = r.h.z;
  Log& log = r.h.log;
  z.OnStartUnZip = [&r, &log, logged = z.OnStartUnZip](zipcomp::TObject* s, int i, WideString& fname, bool& skip) {
    logged(s, i, fname, skip);
    if (r.watch) log.push_back("  destination holds" + Holdings(r.h.dir / "out"));
    if (r.start) r.start(i, fname, skip);
    log.push_back("  as " + r.h.Rel(fname) + (skip ? " skipped" : "") + ", finds " + Probe(fname));
  };
  z.OnEndUnZip = [&log, logged = z.OnEndUnZip](zipcomp::TObject* s, int i, const WideString& fname) {
    logged(s, i, fname);
    log.push_back("  holds " + Probe(fname));
  };
  z.OnSkippingFile = [&r, &log, logged = z.OnSkippingFile](zipcomp::TObject* s, zipcomp::TSkipReason reason,
                                                           const WideString& fname, int i, bool& retry) {
    logged(s, reason, fname, i, retry);
    const bool asked = retry;
    if (r.skipping) r.skipping(reason, fname, retry);
    log.push_back(std::string("  retry ") + (asked ? "yes" : "no") + " -> " + (retry ? "yes" : "no"));
  };
  z.OnHandleMessage = [&r, &log, logged = z.OnHandleMessage](zipcomp::TObject* s, int id, const ByteString& m1,
                                                             const ByteString& m2, uint32_t flags, int& answer) {
    logged(s, id, m1, m2, flags, answer);
    if (r.answer) answer = r.answer();
    log.push_back("  answer " + std::to_string(answer));
  };
  z.OnTotalPercentDone = [&log, logged = z.OnTotalPercentDone](zipcomp::TObject* s, int p) {
    logged(s, p);
    log.push_back("total " + std::to_string(p));
  };
  z.OnFilePercentDone = [&log](zipcomp::TObject*, int p) { log.push_back("file " + std::to_string(p)); };
  if (r.quiet) {
    z.OnTotalPercentDone = nullptr;
    z.OnFilePercentDone = nullptr;
  }
  // The caller's undo keeps aside what a good entry replaces: the same
  // event, once, before the name changes, whoever decoded the entry.
  z.OnReplacingFile = [&r, &log](zipcomp::TObject*, int i, const WideString& fname) {
    log.push_back("replacing " + std::to_string(i) + " " + r.h.Rel(fname) + ", finds " + Probe(fname));
  };
  if (r.badPassword) {
    z.OnBadPassword = [&r, &log](zipcomp::TObject*, int i, ByteString& password) {
      const ByteString before = password;
      r.badPassword(password);
      log.push_back("badpassword " + std::to_string(i) + " '" + before + "' -> '" + password + "'");
    };
  }
  if (r.overwrite) {
    z.OnPromptForOverwrite = [&r, &log](zipcomp::TObject*, bool& overwrite, int i, WideString& fname) {
      const bool asked = overwrite;
      overwrite = r.overwrite();
      log.push_back("prompt " + std::to_string(i) + " " + r.h.Rel(fname) + (asked ? " yes" : " no") + " -> " +
                    (overwrite ? "yes" : "no"));
    };
  }
}

// Every folder and file below the run's folder but the archive: path, size,
// CRC, time and read-only, hidden and system bits. No temporary file of the
// component may be among them. Read-only files are made writable afterwards
// so that the folder can go.
std::vector<std::string> Tree(const Harness& h) {
  std::vector<std::string> lines;
  const fs::path root = h.dir.Path();
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = fs::relative(it->path(), root).generic_u8string();
    if (rel == "a.zip") continue;
    const std::string leaf = it->path().filename().u8string();
    if (IsStagingName(leaf)) ADD_FAILURE() << "temporary file or folder left: " << rel;
    if (it->is_directory()) {
      lines.push_back("folder " + rel);
      continue;
    }
    const WideString path = ComponentPath(it->path());
    const uint32_t attributes = platform::GetAttributes(path);
    lines.push_back("file " + rel + " " + Probe(path) + " time " +
                    Hex(static_cast<uint32_t>(platform::FileDosDateTime(path))) + " attributes " +
                    Hex(attributes & (platform::kAttrReadOnly | platform::kAttrHidden | platform::kAttrSystem)));
    if (attributes & platform::kAttrReadOnly) platform::SetAttributes(path, platform::kAttrArchive);
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Removes a tree as far as it can be removed. On Windows a file that is
// open (one a worker is writing) cannot be deleted, and std::filesystem's
// remove_all of MinGW can then go round forever: each name is tried once.
void RemoveWhatCanBe(const fs::path& path) {
  std::error_code ec;
  if (fs::is_directory(fs::symlink_status(path, ec))) {
    std::vector<fs::path> items;
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) items.push_back(it->path());
    for (const fs::path& item : items) RemoveWhatCanBe(item);
  }
  fs::remove(path, ec);
}

struct Scenario {
  const char* id;
  Damage damage;
  // A line the run on one worker must show (a regular expression over the
  // log and the result), so that the scenario does what its name says.
  const char* proof;
  // Properties and handlers, over the defaults: Always, RecreateDirs on,
  // the password "right".
  void (*setup)(Run&);
};

struct Outcome {
  Log log;
  std::string result;  // the return value or the exception, and the properties handlers may change
  std::vector<std::string> tree;
};

Outcome Extract(const Scenario& s, const Bytes& archive, int workers) {
  Run r(archive);
  Prepare(r);
  zipcomp::TZipExtractor& z = r.h.z;
  z.SetWorkers(workers);
  z.SetOverwriteMode(zipcomp::Always);
  z.SetRecreateDirs(true);
  z.SetPassword("right");
  s.setup(r);
  Wire(r);
  Outcome out;
  auto system = std::make_shared<zipcomp::TWorkerSystem>();
  if (r.threadStarts >= 0) {
    // A system that gives only so many threads.
    system->StartThread = [left = std::make_shared<int>(r.threadStarts)](std::function<void()> body) {
      if (*left == 0) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      --*left;
      return std::thread(std::move(body));
    };
  }
  // A volume with room for the first block of each file the workers write.
  auto refused = std::make_shared<std::atomic<int>>(0);
  if (r.failOutput) {
    system->Room = [refused](uint64_t offset, uint64_t) {
      if (offset == 0) return true;
      ++*refused;
      return false;
    };
  }
  z.SetWorkerSystem(system);
  try {
    out.result = "returns " + std::to_string(z.UnZip());
  } catch (const std::exception& e) {
    out.result = std::string("throws ") + typeid(e).name() + ": " + e.what();
  }
  if (r.failOutput && workers > 1) {
    EXPECT_GT(refused->load(), 0) << "no worker's output failed";
  }
  out.result += ", password '" + z.Password() + "', DestDir " + Utf8(z.DestDir());
  out.log = r.h.log;
  // Paths outside DestDir are logged whole, and each run has its own folder.
  const std::string root = Utf8(ComponentPath(r.h.dir.Path()));
  const auto relative = [&root](std::string& line) {
    for (size_t at; (at = line.find(root)) != std::string::npos;) line.replace(at, root.size(), "<run>");
  };
  relative(out.result);
  for (auto& line : out.log) relative(line);
  out.tree = Tree(r.h);
  return out;
}

// Where two listings part, with the lines before; empty when they are equal.
std::string FirstDifference(const std::vector<std::string>& one, const std::vector<std::string>& many) {
  size_t i = 0;
  while (i < one.size() && i < many.size() && one[i] == many[i]) ++i;
  if (i == one.size() && i == many.size()) return "";
  std::string text = "they part at line " + std::to_string(i) + " of " + std::to_string(one.size()) + ":\n";
  for (size_t k = i >= 3 ? i - 3 : 0; k < i; ++k) text += "              " + one[k] + "\n";
  text += "  one worker: " + (i < one.size() ? one[i] : std::string("(end)")) + "\n";
  text += "  several:    " + (i < many.size() ? many[i] : std::string("(end)")) + "\n";
  return text;
}

// ------------------------------------------------------------ scenarios

// The last part of an output path: the file's name without its folder.
WideString Leaf(const WideString& fname) { return fname.substr(fname.rfind(u'\\') + 1); }

// Every fourth entry's own folder removed as the entry starts (below
// DestDir): the entry's file cannot be made, whatever a worker decoded for
// it, and no progress of it may show before that is known.
void RemoveEveryFourthEntrysFolder(Run& r) {
  r.start = [&r](int, WideString& fname, bool&) {
    if (r.counter++ % 4 != 1) return;
    const WideString folder = fname.substr(0, fname.rfind(u'\\'));
    if (folder == r.h.z.DestDir()) return;
    std::error_code ec;
    fs::remove_all(FsPath(folder), ec);
  };
}

const Scenario kScenarios[] = {
    {"ReplaceAlways", Damage::Entries, "^badcrc ", [](Run&) {}},
    {"ReplacedFilesAnnounced", Damage::Entries, "^replacing \\d+ f0.txt, finds \\d+ bytes", [](Run&) {}},
    {"ReplaceNever", Damage::Entries, "^skip srNoOverwrite ", [](Run& r) { r.h.z.SetOverwriteMode(zipcomp::Never); }},
    {"ReplaceIfNewer", Damage::Entries, "^skip srNoOverwrite f4.txt",
     [](Run& r) { r.h.z.SetOverwriteMode(zipcomp::ifNewer); }},
    {"PromptAnsweredInTurnByTheHandler", Damage::Entries, "^prompt .* dup.txt no -> yes",
     [](Run& r) {
       r.h.z.SetOverwriteMode(zipcomp::Prompt);
       r.overwrite = [&r] { return r.counter++ % 2 == 0; };
     }},
    {"PromptAnsweredInTurnByTheMessageRoutine", Damage::Entries, "^message 196 ",
     [](Run& r) {
       r.h.z.SetOverwriteMode(zipcomp::Prompt);
       r.answer = [&r] { return r.counter++ % 2 == 0 ? platform::kIdYes : platform::kIdNo; };
     }},
    {"ReadOnlyFilesReplaced", Damage::Entries, "^end \\d+ d2/sub/f27.txt$",
     [](Run& r) { r.h.z.SetReplaceReadOnly(true); }},
    {"EveryThirdEntrySkipped", Damage::Entries, " skipped, finds ",
     [](Run& r) { r.start = [&r](int, WideString&, bool& skip) { skip = r.counter++ % 3 == 2; }; }},
    // Into the same folder under another name, into another folder below
    // DestDir, into a folder outside DestDir that the handler makes, and
    // several entries onto one name.
    {"RenamedByTheHandler", Damage::Entries, "^  as OUTSIDE:<run>.elsewhere.deeper.*finds nothing",
     [](Run& r) {
       r.start = [&r](int index, WideString& fname, bool&) {
         switch (r.counter++ % 5) {
           case 1:
             fname += u".renamed";
             break;
           case 2:
             fname = r.h.z.DestDir() + u"\\moved\\" + Leaf(fname);
             break;
           case 3:
             fs::create_directories(r.h.dir / "elsewhere" / "deeper");
             fname = r.At("elsewhere/deeper") + u"\\" + Leaf(fname);
             break;
           case 4:
             if (index % 2 == 0) fname = r.h.z.DestDir() + u"\\together.txt";
             break;
         }
       };
     }},
    // Round the passwords: a wrong one, the right one, the other archive
    // password; every fifth answer gives up.
    {"PasswordFoundByTheHandler", Damage::Entries, "^badpassword \\d+ 'wrong' -> 'right'",
     [](Run& r) {
       r.h.z.SetPassword("");
       r.badPassword = [&r](ByteString& password) {
         if (r.counter++ % 5 == 4) return;
         password = password == "wrong" ? "right" : password == "right" ? "other" : "wrong";
       };
     }},
    {"PasswordHandlerGivesUp", Damage::Entries, "^skip srBadPassword ",
     [](Run& r) {
       r.h.z.SetPassword("nope");
       r.badPassword = [](ByteString&) {};
     }},
    {"PasswordChangedMidRun", Damage::Entries, "password 'other'",
     [](Run& r) {
       r.start = [&r](int, WideString&, bool&) {
         if (r.counter++ == 30) r.h.z.SetPassword("other");
       };
     }},
    {"DestDirChangedMidRun", Damage::Entries, "DestDir <run>.second$",
     [](Run& r) {
       r.start = [&r](int, WideString&, bool&) {
         if (r.counter++ == 60) r.h.z.SetDestDir(r.At("second"));
       };
     }},
    // A folder at a file's name is removed, a read-only file made writable,
    // and the entry tried again; anything else is skipped.
    {"RetriedOnceTheHandlerClearsTheWay", Damage::Entries, "^  retry no -> yes",
     [](Run& r) {
       r.skipping = [](zipcomp::TSkipReason reason, const WideString& fname, bool& retry) {
         retry = false;
         if (reason != zipcomp::srCreateError) return;
         if (platform::IsExistingFolder(fname)) {
           fs::remove_all(FsPath(fname));
           retry = true;
         } else if (platform::IsExistingFile(fname) && platform::GetAttributes(fname) & platform::kAttrReadOnly) {
           platform::SetAttributes(fname, platform::kAttrArchive);
           retry = true;
         }
       };
     }},
    {"TestOnly", Damage::Entries, "^end ", [](Run& r) { r.h.z.SetTestOnly(true); }},
    {"FoldersDropped", Damage::Entries, "^end \\d+ same.txt$", [](Run& r) { r.h.z.SetRecreateDirs(false); }},
    // The entries' own modes and times restored, whoever wrote the file
    // (with and without progress handlers, which decide how a worker's
    // file takes its name).
    {"MetadataRestored", Damage::Entries, "^end ", [](Run& r) { r.h.z.SetRestoreMetadata(true); }},
    {"MetadataRestoredWithoutProgressHandlers", Damage::Entries, "^end ",
     [](Run& r) {
       r.h.z.SetRestoreMetadata(true);
       r.quiet = true;
     }},
    {"ChosenByPatternsInNameOrder", Damage::Entries, "^end \\d+ d1/sub/",
     [](Run& r) {
       r.h.z.SetSortMode(zipcomp::ByName);
       r.h.z.SetDoAll(false);
       r.h.z.FilesList() = {u"D1\\*", u"*.BIN", u"DUP.TXT"};
     }},
    {"GoodArchive", Damage::None, "^total 100$", [](Run&) {}},
    // Whoever looks at the destination as an entry starts finds what one
    // worker would have left there by then, nothing more.
    {"DestinationWatchedByTheHandler", Damage::Entries, "^  destination holds .* q:16000 ",
     [](Run& r) { r.watch = true; }},
    {"FileStandsWhereAFolderIsWanted", Damage::Entries, "^skip srCreateError q/x.txt ", [](Run&) {}},
    // Without progress handlers a worker's good file may take its name in
    // one step: what a handler finds as entries start stays the same.
    {"NoProgressHandlers", Damage::Entries, "^  destination holds .* f0.txt:",
     [](Run& r) {
       r.quiet = true;
       r.watch = true;
     }},
    {"NoProgressHandlersAndTheEntrysFolderRemoved", Damage::Entries, "^skip srCreateError d\\d/",
     [](Run& r) {
       r.quiet = true;
       RemoveEveryFourthEntrysFolder(r);
     }},
    // Folders and files made and removed below DestDir as entries start: a
    // folder whose entries are still to come removed, a file put where a
    // later entry's folder goes, a folder made at a later file's name.
    {"HandlerMakesAndRemovesFoldersAndFiles", Damage::Entries, "^skip srCreateError solo74/f74.txt ",
     [](Run& r) {
       r.watch = true;
       r.start = [&r](int, WideString& fname, bool&) {
         const fs::path out = r.h.dir / "out";
         std::error_code ec;
         switch (r.counter++) {
           case 20:
             fs::remove_all(out / "d2", ec);
             break;
           case 35:
             fs::remove_all(out / "d1", ec);
             fs::create_directories(out / "solo59", ec);
             r.h.dir.Write("out/solo74", ziptest::ToBytes("a file where a folder goes"));
             break;
           case 50:
             fs::create_directories(out / "d3" / "f88.txt", ec);
             fs::remove_all(out / "r", ec);
             break;
           case 90:
#ifdef _WIN32
             // Windows deletes no file that is open, and a sweep of the
             // whole destination stops at its first failure: the files the
             // workers are writing would end it early. The destination's
             // own names go one by one instead.
             for (const auto& item : fs::directory_iterator(out, ec))
               if (item.path().filename().u8string().rfind('.', 0) != 0) RemoveWhatCanBe(item.path());
#else
             fs::remove_all(out, ec);
#endif
             break;
         }
         (void)fname;
       };
     }},
    {"HandlerRemovesTheEntrysFolder", Damage::Entries, "^skip srCreateError d\\d/", RemoveEveryFourthEntrysFolder},
    // A tidy handler that clears away every hidden name in DestDir, the
    // staging folder of the workers included: what they wrote is gone, and
    // the entries are decoded again.
    {"HandlerClearsHiddenNames", Damage::Entries, "^end \\d+ d1/f1.txt$",
     [](Run& r) {
       r.start = [&r](int, WideString&, bool&) {
         std::error_code ec;
         for (const auto& item : fs::directory_iterator(r.h.dir / "out", ec))
           if (item.path().filename().u8string().rfind('.', 0) == 0) RemoveWhatCanBe(item.path());
       };
     }},
    // The system gives fewer threads than asked, or none: the run goes on
    // with what it has.
    {"OneThreadToBeHad", Damage::Entries, "^returns ", [](Run& r) { r.threadStarts = 1; }},
    {"NoThreadToBeHad", Damage::Entries, "^returns ", [](Run& r) { r.threadStarts = 0; }},
    // A full volume or a quota where the workers write: every entry they
    // began is decoded again here, its progress not shown twice.
    {"WorkerOutputFails", Damage::Entries, "^end \\d+ d1/f1.txt$", [](Run& r) { r.failOutput = true; }},
    // Every entry renamed within its folder, and a handler that changes
    // the folder's group meanwhile is not needed: the jobs stay usable.
    {"RenamedWithinTheFolder", Damage::Entries, "^  as f0.txt.renamed",
     [](Run& r) { r.start = [](int, WideString& fname, bool&) { fname += u".renamed"; }; }},
    {"GarbledDeflateEndsTheRun", Damage::Garbled, "^throws ", [](Run&) {}},
    {"OverlappingEntriesEndTheRun", Damage::Overlap, "^throws .*overlap", [](Run&) {}},
    // Sorted by name, the entry cut short comes in the middle of the run.
    {"DataRunningIntoTheDirectoryEndsTheRun", Damage::CutShort, "^throws .*Premature end",
     [](Run& r) { r.h.z.SetSortMode(zipcomp::ByName); }},
};

class UnZipWorkers : public ::testing::TestWithParam<Scenario> {};

TEST_P(UnZipWorkers, RunsLikeOneWorker) {
  const Scenario& s = GetParam();
  const Bytes archive = BuildArchive(s.damage);
  const Outcome one = Extract(s, archive, 1);
  const std::regex proof(s.proof);
  EXPECT_TRUE(
      std::regex_search(one.result, proof) ||
      std::any_of(one.log.begin(), one.log.end(), [&](const std::string& l) { return std::regex_search(l, proof); }))
      << "no line shows " << s.proof;
  for (int workers : {2, 3, 8}) {
    const Outcome many = Extract(s, archive, workers);
    EXPECT_EQ(many.result, one.result) << workers << " workers";
    const std::string events = FirstDifference(one.log, many.log), files = FirstDifference(one.tree, many.tree);
    EXPECT_TRUE(events.empty()) << workers << " workers, events " << events;
    EXPECT_TRUE(files.empty()) << workers << " workers, files " << files;
  }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, UnZipWorkers, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& info) { return std::string(info.param.id); });

// Stored entries (read straight into memory or through the pipeline's
// blocks) and encrypted ones (decrypted as the inflater takes its input) at
// the sizes where blocks and the in-memory limit end, good and with a wrong
// CRC: several workers show what one shows.
TEST(UnZipWorkersBoundaries, StoredAndEncryptedEntriesAtBlockAndMemoryLimitsRunLikeOneWorker) {
  static const size_t kSizes[] = {0, 1, 32767, 32768, 32769, 65536, 98305, 262143, 262144, 262145};
  std::vector<Entry> list;
  int n = 0;
  for (size_t size : kSizes) {
    const Bytes text = Text(size, static_cast<char>('a' + n % 20));
    const Bytes noise = Noise(size, static_cast<uint32_t>(size));
    const std::string tag = std::to_string(size);
    Entry stored = ziptest::Stored("s/" + tag + ".txt", text);
    Entry bad = ziptest::Stored("b/" + tag + ".bin", noise);
    bad.crc ^= 0x100;
    list.push_back(stored);
    list.push_back(bad);
    list.push_back(EncryptedEntry("e/" + tag + ".txt", "right", text, true, static_cast<uint32_t>(n)));
    list.push_back(EncryptedEntry("e/" + tag + ".bin", "right", noise, false, static_cast<uint32_t>(n + 1)));
    n += 2;
  }
  ziptest::ZipBuilder zip;
  for (const Entry& e : list) zip.Add(e);
  const Bytes archive = zip.Build();
  const Scenario plain = {"Boundaries", Damage::None, "", [](::Run&) {}};
  const Outcome one = Extract(plain, archive, 1);
  EXPECT_EQ(one.result.substr(0, one.result.find(',')), "returns " + std::to_string(list.size() - 10));
  for (int workers : {2, 3}) {
    const Outcome many = Extract(plain, archive, workers);
    EXPECT_EQ(many.result, one.result) << workers << " workers";
    const std::string events = FirstDifference(one.log, many.log), files = FirstDifference(one.tree, many.tree);
    EXPECT_TRUE(events.empty()) << workers << " workers, events " << events;
    EXPECT_TRUE(files.empty()) << workers << " workers, files " << files;
  }
}

// Several workers still report the whole run's progress in order.
TEST(UnZipWorkersProgress, TotalRisesToOneHundred) {
  const Bytes archive = BuildArchive(Damage::None);
  for (int workers : {2, 3, 8}) {
    Harness h(archive);
    h.z.SetWorkers(workers);
    h.z.SetOverwriteMode(zipcomp::Always);
    h.z.SetRecreateDirs(true);
    h.z.SetPassword("right");
    h.z.UnZip();
    Tree(h);
    ASSERT_FALSE(h.totals.empty()) << workers;
    EXPECT_TRUE(std::is_sorted(h.totals.begin(), h.totals.end())) << workers;
    EXPECT_EQ(h.totals.back(), 100) << workers;
  }
}

// ------------------------------------------------------------ what decoding ahead costs and shows

// `count` files in four folders: small ones, and every `largeEvery`-th one
// larger than what waits in memory (0: none).
Bytes ManyFiles(int count, int largeEvery, uint32_t seed = 1) {
  ziptest::ZipBuilder zip;
  for (int i = 0; i < count; ++i) {
    const std::string name = "sub/d" + std::to_string(i % 4) + "/f" + std::to_string(i) + ".txt";
    const bool large = largeEvery > 0 && i % largeEvery == largeEvery - 1;
    const Bytes plain = large ? Noise(300000, seed + i) : Text(200 + (i * 37 + seed) % 3000, static_cast<char>('a' + (i + seed) % 26));
    Entry e = i % 2 == 0 ? ziptest::Deflated(name, plain) : ziptest::Stored(name, plain);
    e.dosDateTime = ziptest::DosDateTime(2021, 1 + i % 12, 1 + i % 28, 10, 0, 0);
    zip.Add(e);
  }
  return zip.Build();
}

// What the files below a folder hold: path, size and CRC, sorted.
std::vector<std::string> Contents(const fs::path& root) {
  std::vector<std::string> lines;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    if (it->is_directory()) continue;
    lines.push_back(fs::relative(it->path(), root).generic_u8string() + " " + Probe(ComponentPath(it->path())));
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// A system that counts the worker threads started and the jobs used.
struct CountingSystem {
  std::shared_ptr<int> threads = std::make_shared<int>(0);
  std::shared_ptr<int> used = std::make_shared<int>(0);
  std::shared_ptr<const zipcomp::TWorkerSystem> Make() const {
    auto system = std::make_shared<zipcomp::TWorkerSystem>();
    system->StartThread = [n = threads](std::function<void()> body) {
      ++*n;
      return std::thread(std::move(body));
    };
    system->JobUsed = [n = used] { ++*n; };
    return system;
  }
};

// What the overwrite rule keeps is never decoded: re-extracting over the
// extracted tree with Never, or with the date rule and equal dates, gives
// the workers nothing to do (no job, so no worker is even started).
TEST(DecodeAhead, EntriesTheRuleKeepsAreNotDecoded) {
  const Bytes archive = ManyFiles(300, 100);
  for (auto mode : {zipcomp::Never, zipcomp::ifDiff, zipcomp::ifNewer}) {
    Harness h(archive);
    h.z.SetWorkers(1);
    h.z.SetOverwriteMode(zipcomp::Always);
    h.z.SetRecreateDirs(true);
    ASSERT_EQ(h.z.UnZip(), 300);
    const std::vector<std::string> before = Contents(h.dir / "out");
    h.z.SetWorkers(4);
    h.z.SetOverwriteMode(mode);
    const CountingSystem counts;
    h.z.SetWorkerSystem(counts.Make());
    EXPECT_EQ(h.z.UnZip(), 0) << mode;
    EXPECT_EQ(*counts.threads, 0) << "mode " << mode;
    EXPECT_EQ(*counts.used, 0) << "mode " << mode;
    EXPECT_EQ(Contents(h.dir / "out"), before) << mode;
  }
}

// A handler that renames each entry within its folder keeps the jobs of
// the workers: they are used, not decoded again.
TEST(DecodeAhead, RenamingWithinTheFolderKeepsTheJobs) {
  const Bytes archive = ManyFiles(400, 0);
  Harness one(archive);
  one.z.SetWorkers(1);
  one.z.SetRecreateDirs(true);
  ASSERT_EQ(one.z.UnZip(), 400);
  Harness h(archive);
  h.z.SetWorkers(2);
  h.z.SetRecreateDirs(true);
  h.z.OnStartUnZip = [](zipcomp::TObject*, int, WideString& fname, bool&) { fname += u".x"; };
  const CountingSystem counts;
  h.z.SetWorkerSystem(counts.Make());
  ASSERT_EQ(h.z.UnZip(), 400);
  EXPECT_GT(*counts.threads, 0);
  EXPECT_GT(*counts.used, 0);
  std::vector<std::string> renamed = Contents(one.dir / "out");
  for (auto& line : renamed) line.insert(line.find(' '), ".x");
  EXPECT_EQ(Contents(h.dir / "out"), renamed);
}

// A killed run's staging folder is removed by the next run into the same
// destination; a live run's (held) and names not of the component's pattern
// stay.
TEST(DecodeAhead, DeadRunsStagingFolderIsRemovedByTheNextRun) {
  const Bytes archive = ManyFiles(20, 0);
  Harness h(archive);
  h.z.SetWorkers(1);
  h.z.SetRecreateDirs(true);
  const fs::path out = h.dir / "out";
  h.dir.Write("out/.zx0123456789ab.tmp/.zxaaaaaaaaaaaa.tmp", ziptest::ToBytes("a dead run's"));
  h.dir.Write("out/.zx0123456789ab.tmp/.zxbbbbbbbbbbbb.tmp", ziptest::ToBytes("a dead run's"));
  h.dir.Write("out/.zxlive00000000.tmp/.zxcccccccccccc.tmp", ziptest::ToBytes("a live run's"));
  h.dir.Write("out/.zxnotours.tmp/x", ziptest::ToBytes("somebody's"));
  h.dir.Write("out/.zx0000000000aa.tmp", ziptest::ToBytes("a file, not a folder"));
  // A dead run's folder holding a name that is not ours cannot go: it is
  // named, and the name inside is left alone.
  h.dir.Write("out/.zxdddddddddddd.tmp/user.txt", ziptest::ToBytes("somebody's"));
  auto live = platform::HoldFolder(ComponentPath(out / ".zxlive00000000.tmp"));
  ASSERT_NE(live, nullptr);
  ASSERT_EQ(h.z.UnZip(), 20);
  ASSERT_EQ(h.z.LeftBehind().size(), 1u);
  EXPECT_EQ(platform::WideToUtf8(h.z.LeftBehind()[0]).find(".zxdddddddddddd.tmp") != std::string::npos, true);
  EXPECT_TRUE(fs::exists(out / ".zxdddddddddddd.tmp" / "user.txt"));
  EXPECT_FALSE(fs::exists(out / ".zx0123456789ab.tmp"));
  EXPECT_TRUE(fs::exists(out / ".zxlive00000000.tmp" / ".zxcccccccccccc.tmp"));
  EXPECT_TRUE(fs::exists(out / ".zxnotours.tmp" / "x"));
  EXPECT_TRUE(fs::exists(out / ".zx0000000000aa.tmp"));
  live.reset();
  RemoveWhatCanBe(out);
}

#ifndef _WIN32
// The group a setgid folder passes on reaches every file in it, whether it
// was decoded here, waited in memory or came from the staging folder, which
// lies in a folder of another group.
TEST(DecodeAhead, SetgidFolderGivesItsGroupToEveryFile) {
  const Bytes archive = ManyFiles(200, 20);
  constexpr gid_t kGroup = 100;
  for (int workers : {1, 2, 8}) {
    Harness h(archive);
    h.z.SetWorkers(workers);
    h.z.SetRecreateDirs(true);
    const fs::path sub = h.dir / "out" / "sub";
    fs::create_directories(sub);
    if (::chown(sub.c_str(), static_cast<uid_t>(-1), kGroup) != 0 || ::chmod(sub.c_str(), 02755) != 0)
      GTEST_SKIP() << "cannot give a folder another group here";
    ASSERT_EQ(h.z.UnZip(), 200);
    int files = 0;
    for (auto it = fs::recursive_directory_iterator(sub); it != fs::recursive_directory_iterator(); ++it) {
      struct stat st {};
      ASSERT_EQ(::lstat(it->path().c_str(), &st), 0);
      EXPECT_EQ(st.st_gid, kGroup) << workers << " workers: " << it->path();
      if (S_ISREG(st.st_mode)) ++files;
    }
    EXPECT_EQ(files, 200) << workers;
  }
}

// Whatever a handler finds of the staging folder during the run is open to
// the running user alone.
TEST(DecodeAhead, StagingFolderIsPrivate) {
  const Bytes archive = ManyFiles(120, 6);
  Harness h(archive);
  h.z.SetWorkers(3);
  h.z.SetRecreateDirs(true);
  std::vector<std::string> modes;
  h.z.OnStartUnZip = [&](zipcomp::TObject*, int, WideString&, bool&) {
    std::error_code ec;
    for (const auto& item : fs::directory_iterator(h.dir / "out", ec)) {
      if (!IsStagingName(item.path().filename().u8string())) continue;
      struct stat st {};
      if (::lstat(item.path().c_str(), &st) == 0) modes.push_back(std::to_string(st.st_mode & 07777));
    }
  };
  ASSERT_EQ(h.z.UnZip(), 120);
  for (const auto& mode : modes) EXPECT_EQ(mode, std::to_string(0700));
  Tree(h);
}

// An archive replaced by another under its name as the run starts: every
// worker reads the file the run opened, as the calling thread does.
TEST(DecodeAhead, ArchiveReplacedAsTheRunStarts) {
  const Bytes first = ManyFiles(150, 30, 1), second = ManyFiles(150, 30, 7);
  Harness one(first);
  one.z.SetWorkers(1);
  one.z.SetRecreateDirs(true);
  ASSERT_EQ(one.z.UnZip(), 150);
  const std::vector<std::string> expected = Contents(one.dir / "out");
  for (int workers : {2, 8}) {
    Harness h(first);
    h.z.SetWorkers(workers);
    h.z.SetRecreateDirs(true);
    h.z.OnStartUnZipInfo = [&](zipcomp::TObject*, int, int64_t, bool&) {
      const fs::path next = h.dir.Write("next.zip", second);
      fs::rename(next, h.archivePath);
    };
    EXPECT_EQ(h.z.UnZip(), 150) << workers;
    EXPECT_EQ(Contents(h.dir / "out"), expected) << workers;
  }
}
#endif

}  // namespace
