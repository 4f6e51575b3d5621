// zipextract extract [-d DIR] [--overwrite MODE] [--junk-paths] [--password-file FILE] ARCHIVE [PATTERN...]
// zipextract test [--password-file FILE] ARCHIVE [PATTERN...]
//
// Both run the component's UnZip: extract writes the chosen entries below
// DIR (the current folder by default), test decodes and checks them without
// writing anything. Every entry that is skipped or fails is named on stderr
// with its reason; the last line is a summary.
//
// Exit codes: 0 every chosen entry extracted (tested) good; 1 some entry
// failed or was skipped; 2 a usage error, or the archive itself could not be
// read, or the run ended on an error ("zipextract: ARCHIVE: " and the
// message).
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#ifdef _WIN32
#include <conio.h>
#include <direct.h>
#include <io.h>
#include <stdlib.h>
#else
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#endif

#include "command_line.h"
#include "commands.h"
#include "output.h"
#include "run_additions.h"
#include "zipextractor.h"

namespace zipextract {

namespace {

using platform::ByteString;
using platform::WideString;

// ------------------------------------------------------------ terminal and environment

// The password in the environment, as the 8-bit bytes the component uses.
bool PasswordFromEnvironment(ByteString& password) {
#ifdef _WIN32
  const wchar_t* w = _wgetenv(L"ZIPEXTRACT_PASSWORD");
  if (w == nullptr) return false;
  password = platform::WideToAnsi(WideString(reinterpret_cast<const char16_t*>(w), std::wcslen(w)));
#else
  const char* v = std::getenv("ZIPEXTRACT_PASSWORD");
  if (v == nullptr) return false;
  password = v;
#endif
  return true;
}

// Asks on the terminal (the console on Windows, /dev/tty elsewhere, even
// when standard input is redirected) without echoing what is typed; after
// a password that did not fit, says so first.
ByteString PromptPassword(const std::string& entryName, bool retry) {
  const std::string question =
      std::string(retry ? "wrong password, try again\n" : "") + "Password for " + entryName + ": ";
  ByteString password;
#ifdef _WIN32
  std::fprintf(stderr, "\r%s", question.c_str());
  std::fflush(stderr);
  WideString typed;
  for (;;) {
    const wint_t c = _getwch();
    if (c == L'\r' || c == L'\n' || c == WEOF) break;
    if (c == 8) {
      if (!typed.empty()) typed.pop_back();
      continue;
    }
    typed.push_back(static_cast<char16_t>(c));
  }
  password = platform::WideToAnsi(typed);
  std::fprintf(stderr, "\n");
#else
  const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) return password;
  const std::string shown = "\r" + question;
  if (::write(tty, shown.data(), shown.size()) < 0) {
    ::close(tty);
    return password;
  }
  termios saved{};
  const bool quietable = tcgetattr(tty, &saved) == 0;
  if (quietable) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(tty, TCSAFLUSH, &quiet);
  }
  char c;
  while (::read(tty, &c, 1) == 1 && c != '\n') password.push_back(c);
  if (!password.empty() && password.back() == '\r') password.pop_back();
  if (quietable) tcsetattr(tty, TCSAFLUSH, &saved);
  const auto ended = ::write(tty, "\n", 1);
  (void)ended;
  ::close(tty);
#endif
  return password;
}

// The folder the command runs in, in the component's form.
WideString CurrentFolder() {
#ifdef _WIN32
  wchar_t* cwd = _wgetcwd(nullptr, 0);
  if (cwd == nullptr) return WideString(u".");
  WideString w(reinterpret_cast<const char16_t*>(cwd), std::wcslen(cwd));
  std::free(cwd);
  return w;
#else
  char* cwd = getcwd(nullptr, 0);
  if (cwd == nullptr) return WideString(u".");
  WideString w;
  if (!platform::Utf8ToWide(cwd, w)) w = platform::AnsiToWide(cwd);
  std::free(cwd);
  return ArchivePath(w);
#endif
}

bool IsAbsolute(const WideString& p) {
  return (!p.empty() && p[0] == u'\\') || (p.size() >= 2 && p[1] == u':');
}

// DIR as an absolute path: the component creates missing folders from the
// top down and needs to see where the path starts.
WideString DestinationFolder(const WideString& arg) {
  WideString dir = ArchivePath(arg);
  if (!IsAbsolute(dir)) {
    WideString base = CurrentFolder();
    if (!base.empty() && base.back() != u'\\') base += u'\\';
    dir = dir == u"." ? base : base + dir;
  }
  return dir;
}

// ------------------------------------------------------------ one run

struct Options {
  bool testOnly = false;
  WideString archive;
  WideString destDir;
  zipcomp::TUZOverwriteMode overwrite = zipcomp::Always;  // Prompt: ask on stdin
  bool junkPaths = false;
  WideString passwordFile;
  std::vector<WideString> patterns;
  ArchiveOptions archiveOptions;
  int workers = 0;  // 0: the component's default
  bool toStdout = false;  // -p: the entries' data to stdout, no files
  bool quiet = false;
  bool verbose = false;
  std::vector<WideString> excludes;
};

bool ParseWorkers(const WideString& v, int& n) {
  if (v.empty() || v.size() > 2) return false;
  n = 0;
  for (char16_t c : v) {
    if (c < u'0' || c > u'9') return false;
    n = n * 10 + (c - u'0');
  }
  return n >= 1 && n <= 64;
}

bool ParseOverwrite(const WideString& v, zipcomp::TUZOverwriteMode& mode) {
  const struct {
    const char16_t* name;
    zipcomp::TUZOverwriteMode mode;
  } kModes[] = {{u"always", zipcomp::Always}, {u"never", zipcomp::Never}, {u"newer", zipcomp::ifNewer},
                {u"older", zipcomp::ifOlder}, {u"diff", zipcomp::ifDiff}, {u"ask", zipcomp::Prompt}};
  for (const auto& m : kModes)
    if (v == m.name) {
      mode = m.mode;
      return true;
    }
  return false;
}

// Why an entry's method gave nothing: a method the format knows is named.
std::string MethodNotDecodedText(uint16_t method) {
  const char* name = zipcomp::CompressionMethodName(method);
  if (name == nullptr) return "unknown compression method " + std::to_string(method);
  return "compression method " + std::to_string(method) + " (" + name + ") is not available in this build";
}

// What a bad outcome adds for the methods decoded by a library or by the
// PPMd decoder: the name of the data that failed.
std::string DamagedDataText(uint16_t method) {
  const char* name = zipcomp::CompressionMethodName(method);
  if (method < 10 || name == nullptr) return std::string();
  return std::string(": the ") + name + " data is damaged";
}

// Reports what happens to each entry and draws the progress bar.
class Reporter {
 public:
  Reporter(zipcomp::TZipExtractor& zip, bool testOnly, bool passwordGiven, bool mayPrompt)
      : zip_(zip), testOnly_(testOnly), passwordGiven_(passwordGiven), mayPrompt_(mayPrompt),
        showProgress_(IsTerminal(stderr)),
        started_(std::chrono::steady_clock::now()) {}

  void Attach() {
    zip_.OnStartUnZipInfo = [this](zipcomp::TObject*, int, int64_t, bool&) { runStarted_ = true; };
    zip_.OnStartUnZip = [this](zipcomp::TObject*, int index, WideString& fname, bool&) {
      current_ = index;
      WarnIfRewritten(index, fname);
      unknownMethod_ = false;
    };
    zip_.OnEndUnZip = [this](zipcomp::TObject*, int index, const WideString&) {
      ++good_;
      counted_ = index;
    };
    zip_.OnSkippingFile = [this](zipcomp::TObject*, zipcomp::TSkipReason reason, const WideString&, int index,
                                 bool&) {
      switch (reason) {
        case zipcomp::srBadPassword:
        case zipcomp::srBadDecryptedData:
          // An encrypted entry without a decoder fails as a wrong password
          // would: the method is the reason.
          if (unknownMethod_ && index == current_)
            Fail(index, MethodNotDecodedText(zip_.EntryInfo(index).EffectiveMethod()));
          else
            Fail(index, passwordGiven_ || prompts_ > 0
                            ? "bad password"
                            : "no password given (--password-file FILE, ZIPEXTRACT_PASSWORD, or a terminal to ask on)");
          break;
        case zipcomp::srNoOverwrite: Skip(index, "kept by the overwrite rule (the file exists)"); break;
        case zipcomp::srCreateError: {
          const std::string& why = zip_.CreateErrorReason();
          Fail(index, "cannot create the output file" + (why.empty() ? std::string() : ": " + why));
          break;
        }
        case zipcomp::srUnsafePath: Fail(index, "a folder on its path is a link, which is not followed"); break;
        case zipcomp::srDataEndUnknown: Fail(index, DataEndText(zip_, index)); break;
        default: Fail(index, "skipped"); break;
      }
    };
    zip_.OnBadCRC = [this](zipcomp::TObject*, uint32_t calc, uint32_t stored, int index) {
      if (unknownMethod_ && index == current_) {
        Fail(index, MethodNotDecodedText(zip_.EntryInfo(index).EffectiveMethod()));
        return;
      }
      const std::string data = DamagedDataText(zip_.EntryInfo(index).EffectiveMethod());
      const int order = zip_.DecodedSizeOrder();
      if (order != 0 || calc == stored) {
        // The data that came out is not of the size the entry declares.
        const std::string declared = std::to_string(zip_.EntryInfo(index).UncompressedSize64());
        Fail(index, (order > 0 ? "size differs: the data decodes to more than the " + declared + " bytes declared"
                               : "size differs: the data decodes to fewer than the " + declared + " bytes declared") +
                        data);
        return;
      }
      char text[80];
      std::snprintf(text, sizeof text, "bad CRC (computed %08x, stored %08x)", calc, stored);
      Fail(index, text + data);
    };
    zip_.OnHandleMessage = [this](zipcomp::TObject*, int id, const ByteString&, const ByteString&, uint32_t,
                                  int& answer) {
      // The one message extraction shows without a question: a method
      // without a decoder. It is reported with the entry's outcome.
      if (id == 197) unknownMethod_ = true;
      answer = platform::kIdOk;
    };
    zip_.OnLinkRefused = [this](zipcomp::TObject*, int index, const WideString&, const ByteString& target) {
      ClearBar();
      WideString shown;
      if (!platform::Utf8ToWide(target, shown)) shown = platform::AnsiToWide(target);
      std::fprintf(stderr, "zipextract: %s: warning: a link to \"%s\" would lead out of the destination (or links "
                   "cannot be made here): written as a plain file holding its target\n",
                   EntryName(index).c_str(), ShownName(shown).c_str());
    };
    if (mayPrompt_) {
      zip_.OnBadPassword = [this](zipcomp::TObject*, int index, ByteString& password) {
        // A method without a decoder is no password's fault: no question.
        if (prompts_ >= 3 || (unknownMethod_ && index == current_)) return;
        ++prompts_;
        ClearBar();
        // Asked again for the same entry: what was typed did not fit.
        password = PromptPassword(EntryName(index), index == lastPrompted_);
        lastPrompted_ = index;
      };
    }
    if (showProgress_) {
      zip_.OnTotalPercentDone = [this](zipcomp::TObject*, int percent) { DrawBar(percent); };
    }
  }

  // After an error that ended the run: the entry in hand (if any) counts as
  // failed, and the chosen entries after it, never reached, as skipped.
  // Returns how many were never reached.
  int CountAfterError() {
    ClearBar();
    const int inHand = zip_.EntryInHand();
    if (inHand < 0) return 0;
    if (counted_ != inHand) ++failed_;
    int notReached = 0;
    for (int i = inHand + 1; i < zip_.Count(); ++i) {
      const zipcomp::TZipHeaderInfo& e = zip_.EntryInfo(i);
      // Folders are made, not counted.
      if (e.ToProcess && (!e.FileName().empty() || e.DataEnd == zipcomp::eeHeaderCut)) ++notReached;
    }
    skipped_ += notReached;
    return notReached;
  }
  // -q: no progress bar, and the summary only when something went wrong.
  void SetQuiet() {
    quiet_ = true;
    showProgress_ = false;
  }
  // Before a question on the terminal.
  void BeforeQuestion() { ClearBar(); }
  // The summary, when the run got as far as choosing its entries.
  bool RunStarted() const { return runStarted_; }
  void Finish() {
    ClearBar();
    if (quiet_ && AllGood()) return;
    std::fprintf(stderr, "%d %s, %d failed, %d skipped\n", good_, testOnly_ ? "tested OK" : "extracted", failed_,
                 skipped_);
  }
  // Files kept by the overwrite rule are no failure.
  bool AllGood() const { return failed_ == 0; }
  // Where an error that ended a run over a split archive met it: the entry
  // under way and the part being read, for the part to be looked at; empty
  // between entries and on one disk, where the archive names the place.
  std::string WhereEnded(const std::string& error) const {
    const int inHand = zip_.EntryInHand();
    if (inHand < 0) return std::string();
    std::string where = EntryName(inHand);
    if (zip_.DiskCount() <= 1) return where;
    // Errors about a part name it already.
    if (error.find("(part ") == std::string::npos)
      where += " (part " + std::to_string(zip_.OpenDiskIndex() + 1) + " of " + std::to_string(zip_.DiskCount()) + ")";
    return where;
  }

 private:
  // A stored name that would lead out of the destination (absolute, with a
  // drive or a ".." step) is written below it: said once per entry.
  void WarnIfRewritten(int index, const WideString& fname) {
    if (testOnly_) return;
    const WideString stored = zip_.EntryPath(index) + zip_.EntryFileName(index);
    bool leads = !stored.empty() && (stored[0] == u'\\' || stored[0] == u'/');
    if (stored.size() >= 2 && stored[1] == u':') leads = true;
    for (size_t start = 0; !leads && start <= stored.size();) {
      size_t end = stored.find_first_of(u"\\/", start);
      if (end == WideString::npos) end = stored.size();
      leads = stored.compare(start, end - start, u"..") == 0;
      start = end + 1;
    }
    if (!leads) return;
    WideString written = fname;
    const WideString& dest = zip_.DestDir();
    if (!dest.empty() && written.compare(0, dest.size(), dest) == 0) {
      written.erase(0, dest.size());
      while (!written.empty() && written[0] == u'\\') written.erase(0, 1);
    }
    ClearBar();
    std::fprintf(stderr, "zipextract: %s: warning: the stored name leads out of the destination (an absolute path, a "
                 "drive or \"..\"): written as %s\n",
                 EntryName(index).c_str(), ShownName(written).c_str());
  }
  // The stored name for the terminal.
  std::string EntryName(int index) const { return EntryShownName(zip_, index); }
  void Fail(int index, const std::string& why) {
    ++failed_;
    counted_ = index;
    Say(index, why);
  }
  void Skip(int index, const std::string& why) {
    ++skipped_;
    counted_ = index;
    // A file kept as asked for is no news to -q.
    if (!quiet_) Say(index, why);
  }
  void Say(int index, const std::string& why) {
    ClearBar();
    std::fprintf(stderr, "zipextract: %s: %s\n", EntryName(index).c_str(), why.c_str());
  }
  void DrawBar(int percent) {
    if (percent == lastPercent_) return;
    // Short runs finish before a bar would help.
    if (!barShown_ && std::chrono::steady_clock::now() - started_ < std::chrono::milliseconds(300)) return;
    lastPercent_ = percent;
    barShown_ = true;
    char bar[41];
    const int filled = percent * 40 / 100;
    for (int i = 0; i < 40; ++i) bar[i] = i < filled ? '#' : '.';
    bar[40] = '\0';
    std::fprintf(stderr, "\r[%s] %3d%%", bar, percent);
    std::fflush(stderr);
  }
  void ClearBar() {
    if (!barShown_) return;
    std::fprintf(stderr, "\r%*s\r", 48, "");
    barShown_ = false;
    lastPercent_ = -1;
  }

  zipcomp::TZipExtractor& zip_;
  bool testOnly_;
  bool passwordGiven_;  // by a file or the environment, even empty
  bool mayPrompt_;
  bool showProgress_;
  std::chrono::steady_clock::time_point started_;
  int current_ = -1;
  int counted_ = -1;  // the last entry counted in the summary
  bool unknownMethod_ = false;
  int good_ = 0, failed_ = 0, skipped_ = 0;
  int prompts_ = 0;
  int lastPrompted_ = -1;
  int lastPercent_ = -1;
  bool barShown_ = false;
  bool runStarted_ = false;
  bool quiet_ = false;
};

// The system's words after "Cant write uncompressed file", when the last
// failure on this thread was one a write meets.
std::string WriteFailure(const std::exception& e, int error) {
  if (dynamic_cast<const zipcomp::ECantWriteUCF*>(&e) == nullptr) return std::string();
  switch (error) {
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
    case EFBIG:
    case EIO:
    case EROFS:
      return std::strerror(error);
    default:
      return std::string();
  }
}

// Names on stderr each pattern that matches no entry (as the component
// matches them: letter case ignored, either slash); returns how many.
int UnmatchedPatterns(const zipcomp::TZipExtractor& zip, const std::vector<WideString>& patterns) {
  int unmatched = 0;
  for (const WideString& given : patterns) {
    WideString pattern = given;
    std::replace(pattern.begin(), pattern.end(), u'/', u'\\');
    pattern = platform::UpperCase(pattern);
    bool matched = false;
    for (int i = 0; i < zip.Count() && !matched; ++i)
      matched = zipcomp::MatchesPattern(pattern, platform::UpperCase(zip.EntryPath(i) + zip.EntryFileName(i)));
    if (matched) continue;
    ++unmatched;
    ReportError(ShownName(given) + ": filename not matched");
  }
  return unmatched;
}

int Run(const Options& o) {
  WatchInterruptions();
  ArchiveInput input;
  std::string inputError;
  if (!input.Open(o.archive, inputError)) {
    ReportError(platform::WideToUtf8(o.archive) + ": " + inputError);
    return kExitArchiveError;
  }
  zipcomp::TZipExtractor zip;
  zip.SetDoProcessMessages(false);

  ByteString password;
  bool havePassword = false;
  if (!o.passwordFile.empty()) {
    // The first line of the file, without its line end.
    std::ifstream in;
#ifdef _WIN32
    in.open(reinterpret_cast<const wchar_t*>(o.passwordFile.c_str()), std::ios::binary);
#else
    in.open(platform::WideToUtf8(o.passwordFile), std::ios::binary);
#endif
    if (!in) {
      ReportError("cannot read the password file " + platform::WideToUtf8(o.passwordFile));
      return kExitUsage;
    }
    std::getline(in, password);
    if (!password.empty() && password.back() == '\r') password.pop_back();
    havePassword = true;
  } else {
    havePassword = PasswordFromEnvironment(password);
  }
  zip.SetPassword(password);

  // A terminal to ask on: standard input or standard error is one.
  Reporter reporter(zip, o.testOnly, havePassword, !havePassword && (IsTerminal(stdin) || IsTerminal(stderr)));
  if (o.quiet) reporter.SetQuiet();
  reporter.Attach();
  RunAdditions additions;
  additions.toStdout = o.toStdout;
  additions.verbose = o.verbose;
  additions.testOnly = o.testOnly;
  additions.ask = o.overwrite == zipcomp::Prompt && !o.testOnly && !o.toStdout;
  additions.givenDir = o.destDir;
  additions.beforeQuestion = [&reporter] { reporter.BeforeQuestion(); };
  const std::function<void()> namesAtEnd = AttachRunAdditions(zip, additions);

  ApplyArchiveOptions(zip, o.archiveOptions);
  // -p decodes as a test does, the data going to stdout instead of files.
  const bool noFiles = o.testOnly || o.toStdout;
  zip.SetTestOnly(noFiles);
  if (o.workers > 0) zip.SetWorkers(o.workers);
  zip.SetRecreateDirs(!noFiles && !o.junkPaths);
  zip.SetOverwriteMode(o.overwrite);
  zip.SetReplaceReadOnly(true);
  // Modes, exact times, folder times and links, as the peers keep them.
  zip.SetRestoreMetadata(true);
  // What a killed run left beside final names goes.
  zip.SetRemoveDeadTemporaries(true);
  zip.SetDestDir(noFiles ? WideString() : DestinationFolder(o.destDir.empty() ? WideString(u".") : o.destDir));
  zip.SetDoAll(o.patterns.empty());
  // Patterns match stored names, where either slash separates folders.
  for (WideString p : o.patterns) {
    std::replace(p.begin(), p.end(), u'/', u'\\');
    zip.FilesList().push_back(p);
  }
  for (WideString p : o.excludes) {
    std::replace(p.begin(), p.end(), u'/', u'\\');
    zip.ExcludeList().push_back(p);
  }
  int unmatched = 0;
  try {
    zip.SetZipName(input.Path());
    // The catalogue first, so that a rebuilt one is noted before any entry.
    zip.PrepareCatalogue();
    NoteRebuiltCatalogue(zip, o.archive);
    unmatched = UnmatchedPatterns(zip, o.patterns);
    zip.UnZip();
    namesAtEnd();
  } catch (const std::exception& e) {
    // The system's reason for a write that failed, before anything else
    // can change it.
    const int writeError = errno;
    // The error, what it left, then the summary: always the last line.
    const int notReached = reporter.CountAfterError();
    ReportArchiveError(o.archive, e, reporter.WhereEnded(e.what()), WriteFailure(e, writeError));
    if (notReached > 0)
      ReportError(platform::WideToUtf8(o.archive) + ": " + std::to_string(notReached) +
                  (notReached == 1 ? " entry" : " entries") + " after it not reached (counted as skipped)");
    NoteLeftBehind(zip, o.archive);
    if (reporter.RunStarted()) reporter.Finish();
    return kExitArchiveError;
  }
  if (o.toStdout && std::fflush(stdout) != 0) {
    ReportError(platform::WideToUtf8(o.archive) + ": cannot write to standard output: " + std::strerror(errno));
    return kExitArchiveError;
  }
  NoteLeftBehind(zip, o.archive);
  reporter.Finish();
  if (!reporter.AllGood()) return kExitSomeFailed;
  return unmatched > 0 ? kExitNothingMatched : kExitOk;
}

enum OptionId {
  kOptDir, kOptStdout, kOptAlways, kOptNever, kOptOverwrite, kOptJunk, kOptExclude, kOptQuiet, kOptVerbose,
  kOptPasswordFile, kOptWorkers, kOptRepair, kOptClassic, kOptHelp
};

const std::vector<OptionSpec> kExtractOptions = {
    {kOptDir, "dir", 'd', true},           {kOptStdout, "stdout", 'p', false},
    {kOptAlways, nullptr, 'o', false},     {kOptNever, nullptr, 'n', false},
    {kOptOverwrite, "overwrite", 0, true}, {kOptJunk, "junk-paths", 'j', false},
    {kOptExclude, "exclude", 'x', true},   {kOptQuiet, "quiet", 'q', false},
    {kOptVerbose, "verbose", 'v', false},  {kOptPasswordFile, "password-file", 0, true},
    {kOptWorkers, "workers", 0, true},     {kOptRepair, "repair", 0, false},
    {kOptClassic, "classic-names", 0, false}, {kOptHelp, "help", 'h', false},
};

// test takes the options that write nothing.
const std::vector<OptionSpec> kTestOptions = {
    {kOptExclude, "exclude", 'x', true},   {kOptQuiet, "quiet", 'q', false},
    {kOptVerbose, "verbose", 'v', false},  {kOptPasswordFile, "password-file", 0, true},
    {kOptWorkers, "workers", 0, true},     {kOptRepair, "repair", 0, false},
    {kOptClassic, "classic-names", 0, false}, {kOptHelp, "help", 'h', false},
};

int ParseAndRun(const Args& args, bool testOnly) {
  const char* const command = testOnly ? "test" : "extract";
  CommandLine line;
  std::string error;
  if (!ParseCommandLine(args, testOnly ? kTestOptions : kExtractOptions, line, error))
    return UsageError(std::string(command) + ": " + error);
  Options o;
  o.testOnly = testOnly;
  bool overwriteGiven = false;
  for (const GivenOption& given : line.options) {
    switch (given.id) {
      case kOptHelp: PrintCommandHelp(command); return kExitOk;
      case kOptDir:
        if (given.value.empty()) return UsageError("-d needs a folder");
        o.destDir = given.value;
        break;
      case kOptStdout: o.toStdout = true; break;
      case kOptAlways: o.overwrite = zipcomp::Always; overwriteGiven = true; break;
      case kOptNever: o.overwrite = zipcomp::Never; overwriteGiven = true; break;
      case kOptOverwrite:
        if (!ParseOverwrite(given.value, o.overwrite))
          return UsageError("--overwrite needs one of: ask never always newer older diff");
        overwriteGiven = true;
        break;
      case kOptJunk: o.junkPaths = true; break;
      case kOptExclude: o.excludes.push_back(given.value); break;
      case kOptQuiet: o.quiet = true; o.verbose = false; break;
      case kOptVerbose: o.verbose = true; o.quiet = false; break;
      case kOptPasswordFile:
        if (given.value.empty()) return UsageError("--password-file needs a file");
        o.passwordFile = given.value;
        break;
      case kOptWorkers:
        if (!ParseWorkers(given.value, o.workers)) return UsageError("--workers needs a number from 1 to 64");
        break;
      case kOptRepair: o.archiveOptions.repair = true; break;
      case kOptClassic: o.archiveOptions.classicNames = true; break;
      default: break;
    }
  }
  // Unless told, existing files are asked about where someone sees the
  // question and can answer it, and kept where no one can.
  if (!overwriteGiven) o.overwrite = IsTerminal(stdin) && IsTerminal(stderr) ? zipcomp::Prompt : zipcomp::Never;
  if (line.operands.empty()) return UsageError(std::string(command) + " needs an archive");
  std::vector<WideString> archives{ResolveArchive(line.operands[0])};
  for (size_t i = 1; i < line.operands.size(); ++i) {
    if (IsAnotherArchive(line.operands[i])) {
      archives.push_back(line.operands[i]);
    } else {
      o.patterns.push_back(line.operands[i]);
    }
  }
  int exitCode = kExitOk;
  for (const WideString& archive : archives) {
    // Several archives: each one's reports follow its name.
    if (archives.size() > 1 && !o.quiet) {
      std::fflush(stdout);
      std::fprintf(stderr, "Archive: %s\n", platform::WideToUtf8(archive).c_str());
    }
    o.archive = archive;
    exitCode = WorseExit(exitCode, Run(o));
  }
  return exitCode;
}

}  // namespace

int RunExtract(const Args& args) { return ParseAndRun(args, false); }

int RunTest(const Args& args) { return ParseAndRun(args, true); }

}  // namespace zipextract
