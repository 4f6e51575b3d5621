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

bool IsTerminal(std::FILE* f) {
#ifdef _WIN32
  return _isatty(_fileno(f)) != 0;
#else
  return isatty(fileno(f)) != 0;
#endif
}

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

// Asks on the terminal without echoing what is typed.
ByteString PromptPassword(const std::string& entryName) {
  std::fprintf(stderr, "\rPassword for %s: ", entryName.c_str());
  std::fflush(stderr);
  ByteString password;
#ifdef _WIN32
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
#else
  termios saved{};
  const bool tty = tcgetattr(STDIN_FILENO, &saved) == 0;
  if (tty) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  int c;
  while ((c = std::fgetc(stdin)) != EOF && c != '\n') password.push_back(static_cast<char>(c));
  if (!password.empty() && password.back() == '\r') password.pop_back();
  if (tty) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
#endif
  std::fprintf(stderr, "\n");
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

// Why a rebuilt entry has no sizes: its data's end was not found.
std::string DataEndText(zipcomp::TEntryEnd end) {
  switch (end) {
    case zipcomp::eeNoDescriptor:
      return "its sizes and CRC were left for a data descriptor, and none follows its data";
    case zipcomp::eeRunsToEnd:
      return "its sizes were left for a data descriptor, and none comes before the end of the file (the archive "
             "is cut short)";
    default:
      return "its sizes were left for a data descriptor, and where its data ends cannot be found";
  }
}

// Reports what happens to each entry and draws the progress bar.
class Reporter {
 public:
  Reporter(zipcomp::TZipExtractor& zip, bool testOnly, bool mayPrompt)
      : zip_(zip), testOnly_(testOnly), mayPrompt_(mayPrompt), showProgress_(IsTerminal(stderr)),
        started_(std::chrono::steady_clock::now()) {}

  void Attach() {
    zip_.OnStartUnZipInfo = [this](zipcomp::TObject*, int, int64_t, bool&) { runStarted_ = true; };
    zip_.OnStartUnZip = [this](zipcomp::TObject*, int index, WideString&, bool&) {
      current_ = index;
      underWay_ = true;
      unknownMethod_ = false;
    };
    zip_.OnEndUnZip = [this](zipcomp::TObject*, int, const WideString&) {
      ++good_;
      underWay_ = false;
    };
    zip_.OnSkippingFile = [this](zipcomp::TObject*, zipcomp::TSkipReason reason, const WideString&, int index,
                                 bool&) {
      switch (reason) {
        case zipcomp::srBadPassword: Fail(index, "bad password"); break;
        case zipcomp::srNoOverwrite: Skip(index, "kept by the overwrite rule (the file exists)"); break;
        case zipcomp::srCreateError: Fail(index, "cannot create the output file"); break;
        case zipcomp::srUnsafePath: Fail(index, "a folder on its path is a link, which is not followed"); break;
        case zipcomp::srDataEndUnknown: Fail(index, DataEndText(zip_.EntryInfo(index).DataEnd)); break;
        default: Fail(index, "skipped"); break;
      }
    };
    zip_.OnBadCRC = [this](zipcomp::TObject*, uint32_t calc, uint32_t stored, int index) {
      if (unknownMethod_ && index == current_) {
        Fail(index, "unknown compression method " + std::to_string(zip_.EntryInfo(index).EffectiveMethod()));
        return;
      }
      if (calc == stored) {
        // The data that came out is right as far as it goes, but not of the
        // size the entry declares.
        Fail(index, "decoded size differs from the stored size");
        return;
      }
      char text[80];
      std::snprintf(text, sizeof text, "bad CRC (computed %08x, stored %08x)", calc, stored);
      Fail(index, text);
    };
    zip_.OnHandleMessage = [this](zipcomp::TObject*, int id, const ByteString&, const ByteString&, uint32_t,
                                  int& answer) {
      // The one message extraction shows without a question: a method
      // without a decoder. It is reported with the entry's outcome.
      if (id == 197) unknownMethod_ = true;
      answer = platform::kIdOk;
    };
    if (mayPrompt_) {
      zip_.OnBadPassword = [this](zipcomp::TObject*, int index, ByteString& password) {
        if (prompts_ >= 3) return;
        ++prompts_;
        ClearBar();
        password = PromptPassword(EntryName(index));
      };
    }
    if (showProgress_) {
      zip_.OnTotalPercentDone = [this](zipcomp::TObject*, int percent) { DrawBar(percent); };
    }
  }

  // After an error that ended the run: the summary only when entries were
  // under way, so that the error stays the last line.
  void FinishBeforeError() {
    if (runStarted_) Finish();
    ClearBar();
  }
  // -q: no progress bar, and the summary only when something went wrong.
  void SetQuiet() {
    quiet_ = true;
    showProgress_ = false;
  }
  // Before a question on the terminal.
  void BeforeQuestion() { ClearBar(); }
  void Finish() {
    ClearBar();
    if (quiet_ && AllGood()) return;
    std::fprintf(stderr, "%d %s, %d failed, %d skipped\n", good_, testOnly_ ? "tested OK" : "extracted", failed_,
                 skipped_);
  }
  bool AllGood() const { return failed_ == 0 && skipped_ == 0; }
  // Where an error that ended a run over a split archive met it: the entry
  // under way and the part being read, for the part to be looked at; empty
  // between entries and on one disk, where the archive names the place.
  std::string WhereEnded(const std::string& error) const {
    if (!underWay_ || current_ < 0) return std::string();
    std::string where = EntryName(current_);
    // A rebuilt catalogue's entries may end anywhere: the entry is named.
    if (zip_.DiskCount() <= 1) return zip_.RebuildReason() != zipcomp::rrNone ? where : std::string();
    // Errors about a part name it already.
    if (error.find("(part ") == std::string::npos)
      where += " (part " + std::to_string(zip_.OpenDiskIndex() + 1) + " of " + std::to_string(zip_.DiskCount()) + ")";
    return where;
  }

 private:
  // The stored name for the terminal (see ShownName).
  std::string EntryName(int index) const {
    return ShownName(zip_.EntryPath(index) + zip_.EntryFileName(index));
  }
  void Fail(int index, const std::string& why) {
    ++failed_;
    underWay_ = false;
    Say(index, why);
  }
  void Skip(int index, const std::string& why) {
    ++skipped_;
    underWay_ = false;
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
  bool mayPrompt_;
  bool showProgress_;
  std::chrono::steady_clock::time_point started_;
  int current_ = -1;
  bool underWay_ = false;  // the entry current_ has started and not ended
  bool unknownMethod_ = false;
  int good_ = 0, failed_ = 0, skipped_ = 0;
  int prompts_ = 0;
  int lastPercent_ = -1;
  bool barShown_ = false;
  bool runStarted_ = false;
  bool quiet_ = false;
};

int Run(const Options& o) {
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

  Reporter reporter(zip, o.testOnly, !havePassword && IsTerminal(stdin));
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
  try {
    zip.SetZipName(ArchivePath(o.archive));
    // The catalogue first, so that a rebuilt one is noted before any entry.
    zip.PrepareCatalogue();
    NoteRebuiltCatalogue(zip, o.archive);
    zip.UnZip();
    namesAtEnd();
  } catch (const std::exception& e) {
    reporter.FinishBeforeError();
    ReportArchiveError(o.archive, e, reporter.WhereEnded(e.what()));
    NoteLeftBehind(zip, o.archive);
    return kExitArchiveError;
  }
  if (o.toStdout && std::fflush(stdout) != 0) {
    ReportError(platform::WideToUtf8(o.archive) + ": cannot write to standard output: " + std::strerror(errno));
    return kExitArchiveError;
  }
  reporter.Finish();
  NoteLeftBehind(zip, o.archive);
  return reporter.AllGood() ? kExitOk : kExitSomeFailed;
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
