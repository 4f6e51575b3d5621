// The commands of zipextract. Each command lives in its own file and is
// entered in the table in main.cpp.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace zipextract {

// The command's own arguments (after the command name), as UTF-16.
using Args = std::vector<platform::WideString>;

// Exit codes shared by the commands.
constexpr int kExitOk = 0;
constexpr int kExitUsage = 1;
constexpr int kExitSomeFailed = 1;  // an entry failed or was skipped
constexpr int kExitArchiveError = 2;

struct Command {
  const char* name;
  const char* usage;  // the arguments, for the help text
  int (*run)(const Args& args);
};

// Prints "zipextract: " and the text on stderr.
void ReportError(const std::string& text);
// The component's form of a path given on the command line.
platform::WideString ArchivePath(const platform::WideString& arg);

int RunList(const Args& args);
int RunExtract(const Args& args);
int RunTest(const Args& args);

}  // namespace zipextract
