// The command line of one command: options in the forms unzip, 7zz and
// bsdtar users type, and the operands (archives and patterns).
//
//   --name VALUE, --name=VALUE    a long option with a value
//   -d DIR, -dDIR                 a short one
//   -qo                           short options without values, together
//   --                            everything after it is an operand
//
// Options may come before and after the archive. After the first operand,
// an argument that is no option of the command is an operand too, so that
// a pattern may start with "-".
#pragma once

#include <string>
#include <vector>

#include "commands.h"

namespace zipextract {

struct OptionSpec {
  int id;
  const char* longName;  // without "--"; null: none
  char shortName;        // 0: none
  bool takesValue;
};

struct GivenOption {
  int id;
  platform::WideString value;
};

struct CommandLine {
  std::vector<GivenOption> options;  // in the order given
  Args operands;
};

// Parses args by the table; false with a message in `error` for an
// unknown option (before the first operand), a missing value, or a value
// given to an option that takes none.
bool ParseCommandLine(const Args& args, const std::vector<OptionSpec>& specs, CommandLine& line,
                      std::string& error);

// An archive argument as it is to be opened: the name itself, or, when no
// file has that name, NAME.zip (or NAME.ZIP) where that one exists.
platform::WideString ResolveArchive(const platform::WideString& arg);
// Whether an operand after the first archive names another archive: an
// existing file whose name ends in ".zip" (any case) or that starts like a
// ZIP archive. Anything else is a pattern.
bool IsAnotherArchive(const platform::WideString& arg);

// The worst of two exit codes, for a line of several archives.
int WorseExit(int a, int b);

}  // namespace zipextract
