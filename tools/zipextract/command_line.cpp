// Taking a command's arguments apart by its table of options, and the rules
// for its operands: which name is an archive, and which of two exit codes wins.
#include "command_line.h"

#include "platform/paths.h"

namespace zipextract {

namespace {

using platform::WideString;

// Returns a pointer into specs, so the table must outlive the result; null when no long name
// matches. Specs without a long name are passed over before Widen sees them.
const OptionSpec* FindLong(const std::vector<OptionSpec>& specs, const WideString& name) {
  for (const auto& s : specs)
    if (s.longName != nullptr && name == platform::Widen(s.longName)) return &s;
  return nullptr;
}

const OptionSpec* FindShort(const std::vector<OptionSpec>& specs, char16_t c) {
  for (const auto& s : specs)
    if (s.shortName != 0 && c == static_cast<char16_t>(s.shortName)) return &s;
  return nullptr;
}

// Every letter of a group of short options is an option of the command
// (the letters after one that takes a value are that value).
bool IsShortGroup(const std::vector<OptionSpec>& specs, const WideString& arg) {
  // Starts past the dash. With "-dout", d takes a value, so the answer is true at once and "out"
  // is never looked up.
  for (size_t k = 1; k < arg.size(); ++k) {
    const OptionSpec* s = FindShort(specs, arg[k]);
    if (s == nullptr) return false;
    if (s->takesValue) return true;
  }
  return true;
}

}  // namespace

// Appends to line without clearing it; after a false return, line still holds whatever was parsed
// before the error.
bool ParseCommandLine(const Args& args, const std::vector<OptionSpec>& specs, CommandLine& line,
                      std::string& error) {
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const WideString& a = args[i];
    // A lone "-" fails the size test and becomes an operand, which ResolveArchive leaves as it is.
    // The same test guarantees that a[1] exists below.
    const bool looksLikeOption = !optionsEnded && a.size() > 1 && a[0] == u'-';
    if (!looksLikeOption) {
      line.operands.push_back(a);
      continue;
    }
    if (a == u"--") {
      optionsEnded = true;
      continue;
    }
    const bool afterOperand = !line.operands.empty();
    if (a[1] == u'-') {
      // Only the first "=" splits: "--exclude=a=b" gives the value "a=b". For "--dir=out", eq is
      // 5, so the name is the 3 characters from index 2.
      const size_t eq = a.find(u'=');
      const WideString name = a.substr(2, eq == WideString::npos ? WideString::npos : eq - 2);
      const OptionSpec* s = FindLong(specs, name);
      if (s == nullptr) {
        if (afterOperand) {
          line.operands.push_back(a);
          continue;
        }
        error = "unknown option " + platform::WideToUtf8(a);
        return false;
      }
      GivenOption given{s->id, WideString()};
      if (s->takesValue) {
        // "--dir=" counts as a value, an empty one, which ParseAndRun then refuses. Without "=",
        // the next argument is consumed whatever it looks like, even "--" or one with a leading
        // dash.
        if (eq != WideString::npos) {
          given.value = a.substr(eq + 1);
        } else if (i + 1 < args.size()) {
          given.value = args[++i];
        } else {
          error = "--" + std::string(s->longName) + " needs a value";
          return false;
        }
      } else if (eq != WideString::npos) {
        error = "--" + std::string(s->longName) + " takes no value";
        return false;
      }
      line.options.push_back(given);
      continue;
    }
    // The whole group is checked before any letter is recorded, so a group with an unknown letter
    // leaves no options behind, and FindShort below cannot return null.
    if (!IsShortGroup(specs, a)) {
      if (afterOperand) {
        line.operands.push_back(a);
        continue;
      }
      error = "unknown option " + platform::WideToUtf8(a);
      return false;
    }
    for (size_t k = 1; k < a.size(); ++k) {
      const OptionSpec* s = FindShort(specs, a[k]);
      GivenOption given{s->id, WideString()};
      if (s->takesValue) {
        // For "-qdout", q is recorded first, then d takes "out" and the loop stops, since the
        // remaining letters were its value.
        if (k + 1 < a.size()) {
          given.value = a.substr(k + 1);
        } else if (i + 1 < args.size()) {
          given.value = args[++i];
        } else {
          error = std::string("-") + s->shortName + " needs a value";
          return false;
        }
        line.options.push_back(given);
        break;
      }
      line.options.push_back(given);
    }
  }
  return true;
}

WideString ResolveArchive(const WideString& arg) {
  // "-" is standard input.
  if (arg == u"-" || platform::IsExistingFile(ArchivePath(arg))) return arg;
  for (const char* suffix : {".zip", ".ZIP"}) {
    const WideString guess = arg + platform::Widen(suffix);
    if (platform::IsExistingFile(ArchivePath(guess))) return guess;
  }
  // Nothing was found: the name goes back as typed, so that Run's error message shows the user's
  // own words.
  return arg;
}

bool IsAnotherArchive(const WideString& arg) {
  const WideString path = ArchivePath(arg);
  if (!platform::IsExistingFile(path)) return false;
  // Keeps the subtraction from wrapping around on names shorter than the suffix.
  if (arg.size() >= 4) {
    const WideString tail = platform::UpperCase(arg.substr(arg.size() - 4));
    if (tail == u".ZIP") return true;
  }
  return StartsLikeAZip(path);
}

int WorseExit(int a, int b) {
  // Fatal errors, then failed entries, then anything else that is not 0.
  auto rank = [](int code) {
    if (code == kExitOk) return 0;
    if (code == kExitArchiveError) return 3;
    if (code == kExitSomeFailed) return 2;
    return 1;
  };
  // Ranks are compared, not codes: 11 with 2 gives 2. On a tie the earlier code stays.
  return rank(b) > rank(a) ? b : a;
}

}  // namespace zipextract
