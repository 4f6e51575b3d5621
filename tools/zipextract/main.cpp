// zipextract: the command-line front end of the extraction component.
//
//   zipextract COMMAND [ARGUMENTS]
//   zipextract --help | -h | help
//   zipextract --version
//
// Commands are entered in kCommands; each runs from its own file.
#include <cstdio>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "commands.h"
#include "zipextractor.h"

namespace zipextract {

namespace {

const Command kCommands[] = {
    {"list", RunList},
    {"extract", RunExtract},
    {"test", RunTest},
};

int Dispatch(const Args& all) {
  if (all.empty()) return UsageError("a command is needed");
  if (all[0] == u"--help" || all[0] == u"-h" || all[0] == u"help") {
    // "help COMMAND" is COMMAND's help.
    if (all.size() > 1 && PrintCommandHelp(platform::WideToUtf8(all[1]))) return kExitOk;
    PrintHelp();
    return kExitOk;
  }
  if (all[0] == u"--version") {
    zipcomp::TZipExtractor zip;
    std::printf("zipextract, extraction component %d.%02d build %d\n", zip.ThisVersion() / 100,
                zip.ThisVersion() % 100, zip.ThisBuild());
    return kExitOk;
  }
  for (const auto& c : kCommands) {
    if (all[0] == platform::Widen(c.name)) return c.run(Args(all.begin() + 1, all.end()));
  }
  return UsageError("unknown command \"" + platform::WideToUtf8(all[0]) + "\"");
}

}  // namespace

int UsageError(const std::string& text) {
  ReportError(text);
  PrintUsage(stderr);
  return kExitUsage;
}

void ReportError(const std::string& text) {
  std::fflush(stdout);
  std::fprintf(stderr, "zipextract: %s\n", text.c_str());
}

platform::WideString ArchivePath(const platform::WideString& arg) {
  platform::WideString path = arg;
  for (auto& c : path) {
#ifndef _WIN32
    // A name is a name: its backslash is no separator here.
    if (c == u'\\') c = platform::kLiteralBackslash;
#endif
    if (c == u'/') c = u'\\';
  }
  return path;
}

}  // namespace zipextract

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  // Listings are UTF-8 with bare line feeds, whatever the console.
  _setmode(_fileno(stdout), _O_BINARY);
  zipextract::Args args;
  for (int i = 1; i < argc; ++i)
    args.emplace_back(reinterpret_cast<const char16_t*>(argv[i]), std::wcslen(argv[i]));
  return zipextract::Dispatch(args);
}
#else
int main(int argc, char** argv) {
  zipextract::Args args;
  for (int i = 1; i < argc; ++i) {
    platform::WideString w;
    const std::string arg = argv[i];
    // Arguments are UTF-8 where the locale says so; anything else is taken
    // in the system's 8-bit code page.
    if (!platform::Utf8ToWide(arg, w)) w = platform::AnsiToWide(arg);
    args.push_back(w);
  }
  return zipextract::Dispatch(args);
}
#endif
