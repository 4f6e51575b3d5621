// What -p, -v and the ask mode add to the events of an extract or test run.
#include "run_additions.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "output.h"
#include "zipextractor.h"

namespace zipextract {

namespace {

using platform::WideString;

// -v: each file named as it is written or tested, and each folder as it
// is made. Folders raise no event of their own: one is named when the entry
// after it starts, or when the run has ended well.
class EntryNamer {
 public:
  EntryNamer(zipcomp::TZipExtractor& zip, std::FILE* to, const char* word) : zip_(zip), to_(to), word_(word) {}
  void Started(int index) { NameFoldersBefore(index); }
  void Ended(int index) { Say(word_, index); }
  void Skipped(int index) { skipped_.push_back(index); }
  void RunEnded() { NameFoldersBefore(zip_.Count()); }

 private:
  void NameFoldersBefore(int index) {
    for (; next_ < index; ++next_) {
      const zipcomp::TZipHeaderInfo& e = zip_.EntryInfo(next_);
      if (e.ToProcess && e.FileName().empty() &&
          std::find(skipped_.begin(), skipped_.end(), next_) == skipped_.end())
        Say("created", next_);
    }
    if (next_ < index + 1) next_ = index + 1;
  }
  void Say(const char* word, int index) {
    if (to_ == stderr) std::fflush(stdout);
    std::fprintf(to_, "%s: %s\n", word, ShownName(zip_.EntryPath(index) + zip_.EntryFileName(index)).c_str());
  }
  zipcomp::TZipExtractor& zip_;
  std::FILE* to_;
  const char* word_;
  int next_ = 0;
  std::vector<int> skipped_;  // folders that failed
};

}  // namespace

std::function<void()> AttachRunAdditions(zipcomp::TZipExtractor& zip, const RunAdditions& o) {
  std::function<void()> atEnd = [] {};
  if (o.toStdout) {
    zip.OnDecodedData = [](zipcomp::TObject*, int, const uint8_t* data, size_t count) {
      if (std::fwrite(data, 1, count, stdout) != count)
        throw std::runtime_error(std::string("cannot write to standard output: ") + std::strerror(errno));
    };
  }
  if (o.verbose) {
    // On stdout, unless the data is there.
    auto namer = std::make_shared<EntryNamer>(zip, o.toStdout ? stderr : stdout,
                                              o.testOnly ? "tested OK" : "extracted");
    auto started = zip.OnStartUnZip;
    zip.OnStartUnZip = [namer, started](zipcomp::TObject* sender, int index, WideString& fname, bool& skip) {
      namer->Started(index);
      if (started) started(sender, index, fname, skip);
    };
    auto ended = zip.OnEndUnZip;
    zip.OnEndUnZip = [namer, ended](zipcomp::TObject* sender, int index, const WideString& fname) {
      if (ended) ended(sender, index, fname);
      namer->Ended(index);
    };
    auto skipping = zip.OnSkippingFile;
    zip.OnSkippingFile = [namer, skipping](zipcomp::TObject* sender, zipcomp::TSkipReason reason,
                                           const WideString& fname, int index, bool& retry) {
      namer->Skipped(index);
      if (skipping) skipping(sender, reason, fname, index, retry);
    };
    atEnd = [namer] { namer->RunEnded(); };
  }
  if (o.ask) {
    // The answer for all files to come, once given.
    auto standing = std::make_shared<int>(0);  // 0 none yet, 1 yes, -1 no
    const WideString given = o.givenDir;
    const std::function<void()> beforeQuestion = o.beforeQuestion;
    zip.OnPromptForOverwrite = [standing, &zip, beforeQuestion, given](zipcomp::TObject*, bool& overwrite, int,
                                                                        WideString& fname) {
      if (*standing != 0) {
        overwrite = *standing > 0;
        return;
      }
      // The file as the user names it: below DIR as given on the line.
      WideString dir = zip.DestDir();
      if (!dir.empty() && dir.back() != u'\\') dir.push_back(u'\\');
      WideString shown = fname.compare(0, dir.size(), dir) == 0 ? fname.substr(dir.size()) : fname;
      if (!given.empty()) shown = ArchivePath(given) + u"\\" + shown;
      if (beforeQuestion) beforeQuestion();
      std::fflush(stdout);
      for (;;) {
        std::fprintf(stderr, "replace %s? [y]es, [n]o, [A]ll, [N]one: ", ShownName(shown).c_str());
        std::fflush(stderr);
        char answer[64];
        if (std::fgets(answer, sizeof answer, stdin) == nullptr) {
          std::fprintf(stderr, "\n(no answer: existing files are kept)\n");
          *standing = -1;
          overwrite = false;
          return;
        }
        const std::string a(answer, std::strcspn(answer, "\r\n"));
        if (a == "y" || a == "Y" || a == "yes") {
          overwrite = true;
          return;
        }
        if (a == "n" || a == "no") {
          overwrite = false;
          return;
        }
        if (a == "A" || a == "all") {
          *standing = 1;
          overwrite = true;
          return;
        }
        if (a == "N" || a == "none") {
          *standing = -1;
          overwrite = false;
          return;
        }
      }
    };
  }
  return atEnd;
}


}  // namespace zipextract
