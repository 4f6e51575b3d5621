// The commands of zipextract. Each command lives in its own file and is
// entered in the table in main.cpp.
#pragma once

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace zipcomp {
class TZipExtractor;
}

namespace zipextract {

// The command's own arguments (after the command name), as UTF-16.
using Args = std::vector<platform::WideString>;

// Exit codes shared by the commands.
constexpr int kExitOk = 0;
constexpr int kExitUsage = 2;
constexpr int kExitSomeFailed = 1;  // an entry failed or was skipped
constexpr int kExitArchiveError = 2;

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
// "zipextract: ARCHIVE: what went wrong", in words a user can act on;
// with `where` (the entry under way, and the part), "zipextract: ARCHIVE:
// WHERE: what went wrong".
void ReportArchiveError(const platform::WideString& archiveArg, const std::exception& error,
                        const std::string& where = std::string());
// When the catalogue was rebuilt from the entries' local headers, says so
// on stderr, once: why, and how many entries were found.
void NoteRebuiltCatalogue(const zipcomp::TZipExtractor& zip, const platform::WideString& archiveArg);
// Names, on stderr, the temporary names the run could not remove.
void NoteLeftBehind(const zipcomp::TZipExtractor& zip, const platform::WideString& archiveArg);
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
