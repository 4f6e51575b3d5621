// The commands of zipextract. Each command lives in its own file and is
// entered in the table in main.cpp.
#pragma once

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "platform/text.h"

namespace zipcomp {
class TZipExtractor;
}

namespace zipextract {

// The command's own arguments (after the command name), as UTF-16.
using Args = std::vector<platform::WideString>;

// Exit codes shared by the commands, read as an unzip user reads them: 1
// ("warnings only") is not used.
constexpr int kExitOk = 0;               // everything good, or kept by the overwrite rule
constexpr int kExitSomeFailed = 2;       // an entry failed (each one named with its reason)
constexpr int kExitUsage = 3;            // a usage error
constexpr int kExitArchiveError = 3;     // the archive cannot be read, or the run ended on an error
constexpr int kExitNothingMatched = 11;  // a pattern matched no entry

struct Command {
  const char* name;
  int (*run)(const Args& args);
};

// Prints "zipextract: " and the text on stderr.
void ReportError(const std::string& text);
// The component's form of a path given on the command line.
platform::WideString ArchivePath(const platform::WideString& arg);
// True when the file (in the component's form) starts like a ZIP archive or
// a part of one (a local header, or the marker of a split or spanned
// archive).
bool StartsLikeAZip(const platform::WideString& path);

// How the archive is read: --repair (an archive without an end record is
// rebuilt from its entries' headers), --classic-names (split parts named
// name.001, name.002, ...).
struct ArchiveOptions {
  bool repair = false;
  bool classicNames = false;
};
// True when arg is one of the archive options; it is then noted in options.
bool TakeArchiveOption(const platform::WideString& arg, ArchiveOptions& options);
void ApplyArchiveOptions(zipcomp::TZipExtractor& zip, const ArchiveOptions& options);
// The archive as the component reads it. A plain file (or a link to one)
// is read where it is; "-" (standard input), a pipe, a FIFO or a process
// substitution is read once, to its end, into a temporary file of its own
// that no other user can open and that has no name on Linux (removed at
// once elsewhere, or when the run ends), and read from there.
class ArchiveInput {
 public:
  ArchiveInput() = default;
  ArchiveInput(const ArchiveInput&) = delete;
  ArchiveInput& operator=(const ArchiveInput&) = delete;
  ~ArchiveInput();
  // False, with the reason in `error`, when the input cannot be read.
  bool Open(const platform::WideString& arg, std::string& error);
  // The path to hand the component.
  const platform::WideString& Path() const { return path_; }

 private:
  platform::WideString path_;
  int fd_ = -1;
  std::string removeAtEnd_;
};

// "zipextract: ARCHIVE: what went wrong", in words a user can act on;
// with `where` (the entry under way, and the part), "zipextract: ARCHIVE:
// WHERE: what went wrong".
// `reason`, when given, follows the text in parentheses (the system's words).
void ReportArchiveError(const platform::WideString& archiveArg, const std::exception& error,
                        const std::string& where = std::string(), const std::string& reason = std::string());
// When the catalogue was rebuilt from the entries' local headers, says so
// on stderr, once: why, and how many entries were found.
void NoteRebuiltCatalogue(const zipcomp::TZipExtractor& zip, const platform::WideString& archiveArg);
// An entry's stored name as shown (see ShownName); an entry whose name was
// never read (the archive ends inside its header), by its offset.
std::string EntryShownName(const zipcomp::TZipExtractor& zip, int index);
// Why an entry of a rebuilt catalogue has no sizes to be extracted by: its
// data's end was not found, or the archive ends inside its header.
std::string DataEndText(const zipcomp::TZipExtractor& zip, int index);
// Names, on stderr, the temporary names the run could not remove.
void NoteLeftBehind(const zipcomp::TZipExtractor& zip, const platform::WideString& archiveArg);
// Whether the stream is a terminal (on Windows a console).
bool IsTerminal(std::FILE* f);
// From now on SIGINT, SIGTERM and SIGHUP (Ctrl+C and the like on Windows)
// remove the files being written before the process ends.
void WatchInterruptions();
// The usage text.
void PrintUsage(std::FILE* to);
// The whole help, on stdout: every option, the overwrite modes, the
// patterns.
void PrintHelp();
// One command's help, on stdout; false for an unknown command.
bool PrintCommandHelp(const std::string& command);
// A usage error: the text, then the usage, on stderr; returns kExitUsage.
int UsageError(const std::string& text);

int RunList(const Args& args);
int RunExtract(const Args& args);
int RunTest(const Args& args);

}  // namespace zipextract
