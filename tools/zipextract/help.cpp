// The help texts: the usage (on a usage error), the whole help (--help)
// and one command's (COMMAND --help).
#include <cstdio>
#include <cstring>

#include "commands.h"

namespace zipextract {

namespace {

// Which commands an option or a section belongs to.
constexpr unsigned kList = 1, kExtract = 2, kTest = 4, kAll = kList | kExtract | kTest;

// One row of the usage table. PrintUsageLines filters the rows by mask, and PrintCommandHelp finds
// a row by name and then uses that row's mask to pick the options and sections that go with it, so
// name and mask must belong to the same command.
struct CommandUsage {
  // Compared exactly, letter case included, with the string given to PrintCommandHelp. RunList
  // passes the literal "list" and doesn't look at the result, so renaming that row alone would
  // make its help print nothing and still exit with success.
  const char* name;
  // A single command bit in each row of kUsages. With two bits, the help of one command would also
  // show the usage lines, options and sections of the other.
  unsigned mask;
  // Has no newline at its end, because PrintUsageLines adds it. Continuation lines carry their own
  // indentation, since only the first line gets the command's prefix.
  const char* usage;  // the arguments
};

// Rows are printed in this order. A new command needs a bit of its own, which must also go into
// kAll, or PrintUsage and PrintHelp would leave its row out.
const CommandUsage kUsages[] = {
    {"list", kList,
     "[-v | --tsv] [--sort MODE] [-x PATTERN]... [--repair] [--classic-names]\n"
     "                     ARCHIVE... [PATTERN...]"},
    {"extract", kExtract,
     "[-d DIR | -p] [-o | -n | --overwrite MODE] [-j] [-q | -v] [-x PATTERN]...\n"
     "                     [--password-file FILE] [--repair] [--classic-names] [--workers N]\n"
     "                     ARCHIVE... [PATTERN...]"},
    {"test", kTest,
     "[-q | -v] [-x PATTERN]... [--password-file FILE] [--repair] [--classic-names]\n"
     "                     [--workers N] ARCHIVE... [PATTERN...]"},
};

// One block of help text with the commands it applies to; kOptions and kSections share this shape,
// and PrintDetails filters both in the same way.
struct OptionHelp {
  // A row is shown when it shares at least one bit with the mask asked for: kExtract | kTest is 6,
  // so test (4) gets the row as 6 & 4 is 4, while list (1) does not as 6 & 1 is 0.
  unsigned mask;
  // Written as it stands by fputs, which adds no newline and reads no format: each text ends with
  // its own "\n", and a percent sign would not be doubled.
  const char* text;
};

// This is text only; what list accepts is set by kListOptions in list_command.cpp, so the two have
// to be changed together. The --sort names likewise repeat kSortNames and the error message in
// RunList. -v has two rows with separate masks: a command's own help shows one of them, the whole
// help both, which is why each text names its commands.
const OptionHelp kOptions[] = {
    {kExtract,
     "  -d DIR, --dir=DIR     extract below DIR (default: the current folder), made when missing\n"},
    {kExtract,
     "  -p, --stdout          write the chosen entries' data to standard output, one after the other\n"
     "                        and nothing else; no file is made, -d and the overwrite rule do not\n"
     "                        apply; an entry that fails may have written part of its data there\n"},
    {kExtract, "  -o                    replace existing files without asking (--overwrite always)\n"},
    {kExtract, "  -n                    never replace an existing file (--overwrite never)\n"},
    {kExtract,
     "  --overwrite MODE      what happens where a file of an entry's name exists: ask, never,\n"
     "                        always, newer, older, diff (see \"overwrite modes\")\n"},
    {kExtract,
     "  -j, --junk-paths      write every file into DIR itself, without the entries' folders\n"},
    {kAll,
     "  -x PATTERN, --exclude=PATTERN\n"
     "                        leave out the entries PATTERN matches; one pattern each -x,\n"
     "                        repeatable, before or after the archive\n"},
    {kExtract | kTest,
     "  -q, --quiet           print nothing when all goes well; failures, and then the summary,\n"
     "                        are still reported\n"},
    {kExtract | kTest,
     "  -v, --verbose         extract, test: name each file as it is written (\"extracted: NAME\")\n"
     "                        or tested (\"tested OK: NAME\"), each folder as it is made\n"
     "                        (\"created: NAME/\"), on stdout (on stderr with -p)\n"},
    {kList,
     "  -v, --verbose         list: every field of each entry: CRC-32, encryption, attributes,\n"
     "                        text or binary, the system and versions that made it, flags,\n"
     "                        offset, disk, comment\n"},
    {kList,
     "  --tsv                 one line per entry, tab-separated, nothing else: index, method\n"
     "                        number, compressed size, size, CRC-32, date and time, encryption\n"
     "                        (- zipcrypto aes128 aes192 aes256), path\n"},
    {kList,
     "  --sort MODE           the rows' order: name filename directory date compressed\n"
     "                        uncompressed rate none (default: as stored); the index column\n"
     "                        stays each entry's own\n"},
    {kExtract | kTest, "  --password-file FILE  the password is the first line of FILE\n"},
    {kAll, "  --repair              read an archive that has no end record from its entries' own headers\n"},
    {kAll,
     "  --classic-names       the parts of a split archive are named NAME.001, NAME.002, ... (else\n"
     "                        NAME.z01, NAME.z02, ..., NAME.zip); name the last part as ARCHIVE\n"},
    {kExtract | kTest,
     "  --workers N           decode on N threads, 1 to 64 (default: one per processor, at most 8)\n"},
    {kAll, "  -h, --help            this help\n"},
};

// Printed in this order after the options. PrintDetails puts the blank line before each section,
// so no text starts with one. In the patterns section, "\\\n" is a backslash followed by the
// line's end.
const OptionHelp kSections[] = {
    {kAll,
     "Options may come before and after the archive, as --name VALUE or --name=VALUE, -x PATTERN\n"
     "or -xPATTERN; short options without a value may be joined (extract -qo); after -- every\n"
     "argument is an archive or a pattern.\n"},
    {kAll,
     "archives:\n"
     "  NAME is read as NAME.zip (or NAME.ZIP) when no file NAME exists. After the first archive,\n"
     "  an argument that names an existing file ending in .zip or starting like a ZIP archive is\n"
     "  another archive, taken in turn; the other arguments are patterns, for every archive. A split\n"
     "  archive is named by its last part (NAME.zip); the parts NAME.z01, ... are found beside it.\n"
     "  ARCHIVE may also be - (standard input), a pipe or a FIFO, or any volume NAME.001, NAME.002,\n"
     "  ... cut by 7zz -v.\n"},
    {kAll,
     "patterns:\n"
     "  A pattern matches an entry's whole stored path (docs/notes.txt), letter case ignored; / and \\\n"
     "  both separate folders. An entry is chosen when no pattern is given or one matches, and no\n"
     "  -x pattern matches. Quote patterns, so that the shell leaves them alone.\n"
     "    *        any run of characters, / included: docs/* is everything below docs\n"
     "    ?        exactly one character\n"
     "    <a-z_>   one character of the set: characters and ranges (x-y)\n"
     "    <!a-z>   one character not in the set (also <^a-z>)\n"
     "    *<set>   a run of characters that are all in the set\n"
     "  Anything else stands for itself; a malformed set (<>, <a, <a->) matches nothing.\n"},
    {kExtract,
     "overwrite modes (where a file of the entry's name exists):\n"
     "  ask      ask for each: [y]es, [n]o, [A]ll (yes to the rest), [N]one (no to the rest); the\n"
     "           default when standard input and standard error are a terminal; answers are read\n"
     "           from standard input\n"
     "  never    keep the existing file (-n); the default otherwise\n"
     "  always   replace it (-o)\n"
     "  newer    replace it when the entry's date and time are later than the file's\n"
     "  older    replace it when they are earlier\n"
     "  diff     replace it when they differ\n"
     "  A file kept is named on stderr (not with -q) and counted as skipped; the exit code stays 0.\n"
     "  Files are replaced only by an entry that proved good, and links are replaced, never\n"
     "  written through.\n"},
    {kExtract | kTest,
     "password:\n"
     "  From --password-file (its first line), else the environment variable ZIPEXTRACT_PASSWORD,\n"
     "  else, on a terminal, a prompt that does not echo; never from the command line.\n"},
    {kList,
     "listing:\n"
     "  \"Archive: NAME\", the archive's comment, a header, one row per entry (index, length, method,\n"
     "  compressed size, saving, date, time, path) and the totals. Stored names are shown with /\n"
     "  between folders and control characters as ^X, never sent raw.\n"},
    {kAll,
     "output:\n"
     "  Listings (and the data of -p) on stdout; each entry that fails or is skipped, with its\n"
     "  reason, the progress bar and the closing summary (\"N extracted, N failed, N skipped\") on\n"
     "  stderr.\n"},
    {kAll,
     "exit codes: 0 all good (files kept by the overwrite rule included), 2 some entry failed, 3 usage\n"
     "error, unreadable archive or a run ended on an error, 11 a pattern matched nothing\n"},
};

// The stream is a parameter because the usage may go elsewhere than stdout, whereas PrintDetails
// writes to stdout only.
void PrintUsageLines(std::FILE* to, unsigned mask) {
  std::fprintf(to, "usage:\n");
  for (const auto& c : kUsages)
    if (c.mask & mask) std::fprintf(to, "  zipextract %s %s\n", c.name, c.usage);
}

void PrintDetails(unsigned mask) {
  std::printf("\noptions:\n");
  for (const auto& o : kOptions)
    if (o.mask & mask) std::fputs(o.text, stdout);
  // A separate pass, so that every option comes before the first section, whatever the masks.
  for (const auto& s : kSections) {
    if (!(s.mask & mask)) continue;
    std::printf("\n");
    std::fputs(s.text, stdout);
  }
}

}  // namespace

// The last two lines belong to no single command, so they are written here and not in kUsages; a
// command's own help therefore doesn't show them.
void PrintUsage(std::FILE* to) {
  PrintUsageLines(to, kAll);
  std::fprintf(to, "  zipextract COMMAND --help\n  zipextract --help | --version\n");
}

void PrintHelp() {
  std::printf("zipextract: lists, tests and extracts ZIP archives.\n\n");
  // Passes stdout so that the usage stays in sequence with the printf calls around it and with
  // PrintDetails, all on one buffered stream.
  PrintUsage(stdout);
  std::printf("\ncommands:\n"
              "  list      the entries of the archive\n"
              "  extract   writes the chosen entries below DIR, or to stdout (-p)\n"
              "  test      decodes and checks the chosen entries, writing nothing\n");
  PrintDetails(kAll);
}

// Returns false, with nothing printed, when no row has this name; an empty string also ends there.
// For "test" the mask is 4, which gives the one usage line, the options whose mask holds 4 and the
// sections that do, among them the password section but not the overwrite modes.
bool PrintCommandHelp(const std::string& command) {
  for (const auto& c : kUsages) {
    if (command != c.name) continue;
    PrintUsageLines(stdout, c.mask);
    PrintDetails(c.mask);
    return true;
  }
  return false;
}

}  // namespace zipextract
