// zipextract: the command-line front end of the extraction component.
//
//   zipextract COMMAND [ARGUMENTS]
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

namespace zipextract {

namespace {

const Command kCommands[] = {
    {"list", "[--sort name|filename|directory|date|compressed|uncompressed|rate|none] ARCHIVE", RunList},
    {"extract",
     "[-d DIR] [--overwrite always|never|newer|older|diff] [--junk-paths] [--password-file FILE] ARCHIVE "
     "[PATTERN...]",
     RunExtract},
    {"test", "[--password-file FILE] ARCHIVE [PATTERN...]", RunTest},
};

void PrintUsage() {
  std::fprintf(stderr, "usage:\n");
  for (const auto& c : kCommands) std::fprintf(stderr, "  zipextract %s %s\n", c.name, c.usage);
}

int Dispatch(const Args& all) {
  if (all.empty()) {
    PrintUsage();
    return kExitUsage;
  }
  for (const auto& c : kCommands) {
    if (all[0] == platform::Widen(c.name)) return c.run(Args(all.begin() + 1, all.end()));
  }
  ReportError("unknown command \"" + platform::WideToUtf8(all[0]) + "\"");
  PrintUsage();
  return kExitUsage;
}

}  // namespace

void ReportError(const std::string& text) {
  std::fflush(stdout);
  std::fprintf(stderr, "zipextract: %s\n", text.c_str());
}

platform::WideString ArchivePath(const platform::WideString& arg) {
  platform::WideString path = arg;
  for (auto& c : path)
    if (c == u'/') c = u'\\';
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
