// zipextract list [-v | --tsv] [--sort MODE] [-x PATTERN]... [--repair] [--classic-names]
//                 ARCHIVE... [PATTERN...]
//
// The listing: "Archive: NAME", the archive's comment, a header, one row
// per chosen entry and the totals. -v gives every field of each entry;
// --tsv one tab-separated line per entry and nothing else, for scripts:
//   index method compressed uncompressed crc32 modified encryption path
// The index is always the entry's place in the archive, whatever the order
// of the rows.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "command_line.h"
#include "commands.h"
#include "output.h"
#include "zipextractor.h"

namespace zipextract {

namespace {

using platform::WideString;

// Runs the list command: it reads the arguments, opens the archive and writes one tab-separated
// line per entry. Argument errors return before the archive is opened, and an exception while
// opening it is caught before the first line goes out, so such a failure leaves no partial
// listing. Entries are then fetched by index from 0, and small helpers turn the sort word, the
// encryption and the packed time into their shown forms.
struct SortName {
  const char* name;
  zipcomp::TZipSortMode mode;
};

const SortName kSortNames[] = {
    {"name", zipcomp::ByName},
    {"filename", zipcomp::ByFileName},
    {"directory", zipcomp::ByDirectoryName},
    {"date", zipcomp::ByDate},
    {"compressed", zipcomp::ByCompressedSize},
    {"uncompressed", zipcomp::ByUnCompressedSize},
    {"rate", zipcomp::ByRate},
    {"none", zipcomp::ByNone},
};

bool ParseSortMode(const WideString& arg, zipcomp::TZipSortMode& mode) {
  for (const auto& s : kSortNames) {
    if (arg == platform::Widen(s.name)) {
      mode = s.mode;
      return true;
    }
  }
  return false;
}

const char* EncryptionName(const zipcomp::TZipHeaderInfo& e) {
  // The strength counts only for an encrypted entry; one with a strength outside 1 to 3 is shown
  // as zipcrypto.
  if (!e.IsEncrypted()) return "-";
  switch (e.AesStrength) {
    case 1: return "aes128";
    case 2: return "aes192";
    case 3: return "aes256";
    default: return "zipcrypto";
  }
}

// The method's usual name; an unknown one as Unk:NNN, in `scratch`.
const char* MethodName(uint16_t method, char (&scratch)[16]) {
  switch (method) {
    case 0: return "Stored";
    case 1: return "Shrunk";
    case 2: return "Reduced1";
    case 3: return "Reduced2";
    case 4: return "Reduced3";
    case 5: return "Reduced4";
    case 6: return "Imploded";
    case 8: return "Deflate";
    case 9: return "Deflate64";
    case 10: return "Terse";
    case 12: return "BZip2";
    case 14: return "LZMA";
    case 93: return "Zstd";
    case 95: return "XZ";
    case 96: return "JPEG";
    case 97: return "WavPack";
    case 98: return "PPMd";
    case 99: return "AES";
    default:
      std::snprintf(scratch, sizeof scratch, "Unk:%03u", static_cast<unsigned>(method));
      return scratch;
  }
}

// The system an entry was made on (the high byte of "version made by").
const char* SystemName(uint16_t madeBy) {
  static const char* const kNames[] = {"fat",  "amiga", "vms",   "unix",   "vm/cms", "atari", "hpfs",
                                       "mac",  "z-sys", "cp/m",  "tops20", "ntfs",   "qdos",  "acorn",
                                       "vfat", "mvs",   "beos",  "tandem", "os/400", "os/x"};
  const unsigned host = madeBy >> 8;
  return host < sizeof kNames / sizeof kNames[0] ? kNames[host] : "?";
}

std::string VersionText(uint16_t version) {
  const unsigned v = version & 0xFF;
  return std::to_string(v / 10) + "." + std::to_string(v % 10);
}

// The attributes as ls shows a Unix mode, or as DRHSA letters for MS-DOS.
std::string AttributesText(const zipcomp::TZipHeaderInfo& e) {
  const unsigned host = e.MadeByVersion >> 8;
  const uint32_t mode = e.ExternalAttributes >> 16;
  if ((host == 3 || host == 19) && mode != 0) {
    std::string text = "?rwxrwxrwx";
    switch (mode & 0170000) {
      case 0100000: text[0] = '-'; break;
      case 0040000: text[0] = 'd'; break;
      case 0120000: text[0] = 'l'; break;
      case 0010000: text[0] = 'p'; break;
      case 0020000: text[0] = 'c'; break;
      case 0060000: text[0] = 'b'; break;
      case 0140000: text[0] = 's'; break;
      default: break;
    }
    for (int bit = 0; bit < 9; ++bit)
      if (!(mode & (1u << (8 - bit)))) text[1 + bit] = '-';
    if (mode & 04000) text[3] = text[3] == 'x' ? 's' : 'S';
    if (mode & 02000) text[6] = text[6] == 'x' ? 's' : 'S';
    if (mode & 01000) text[9] = text[9] == 'x' ? 't' : 'T';
    return text;
  }
  const uint32_t dos = e.ExternalAttributes;
  std::string text = ".....";
  if (dos & 0x10) text[0] = 'D';
  if (dos & 0x01) text[1] = 'R';
  if (dos & 0x02) text[2] = 'H';
  if (dos & 0x04) text[3] = 'S';
  if (dos & 0x20) text[4] = 'A';
  return text;
}

// The share of the size that compression saved, in whole percent, as
// unzip shows it (negative where the data grew), in `scratch`.
std::string_view SavingText(uint64_t uncompressed, uint64_t compressed, char (&scratch)[32]) {
  if (uncompressed == 0) return "0%";
  const double saved = (static_cast<double>(uncompressed) - static_cast<double>(compressed)) * 100 /
                       static_cast<double>(uncompressed);
  const long long rounded = static_cast<long long>(saved < 0 ? saved - 0.5 : saved + 0.5);
  // Written backwards from the end of scratch: this runs once a row.
  char* p = scratch + sizeof scratch;
  *--p = '%';
  unsigned long long magnitude = rounded < 0 ? 0ULL - static_cast<unsigned long long>(rounded) : rounded;
  do {
    *--p = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0 && p > scratch + 1);
  if (rounded < 0) *--p = '-';
  return std::string_view(p, static_cast<size_t>(scratch + sizeof scratch - p));
}

void PrintDosDate(Output& out, uint32_t dos) {
  const uint32_t date = dos >> 16;
  out.Padded(1980 + (date >> 9), 4);
  out.Char('-');
  out.Padded((date >> 5) & 0x0F, 2);
  out.Char('-');
  out.Padded(date & 0x1F, 2);
}

void PrintDosTime(Output& out, uint32_t dos, bool seconds) {
  const uint32_t time = dos & 0xFFFF;
  out.Padded(time >> 11, 2);
  out.Char(':');
  out.Padded((time >> 5) & 0x3F, 2);
  if (!seconds) return;
  out.Char(':');
  out.Padded((time & 0x1F) * 2, 2);
}

size_t Digits(uint64_t v) {
  size_t n = 1;
  while (v >= 10) {
    v /= 10;
    ++n;
  }
  return n;
}

// Blanks that fill a column from `used` to `width`.
void Pad(Output& out, size_t used, size_t width) {
  static const char kBlanks[] = "                                ";
  for (size_t left = width > used ? width - used : 0; left > 0;) {
    const size_t n = std::min(left, sizeof kBlanks - 1);
    out.Text(kBlanks, n);
    left -= n;
  }
}

// Text right-aligned in a column of `width`, then the gap to the next one.
void Right(Output& out, std::string_view text, size_t width, std::string_view gap = "  ") {
  Pad(out, text.size(), width);
  out.Text(text.data(), text.size());
  out.Text(gap.data(), gap.size());
}
void Left(Output& out, std::string_view text, size_t width, std::string_view gap = "  ") {
  out.Text(text.data(), text.size());
  Pad(out, text.size(), width);
  out.Text(gap.data(), gap.size());
}
void RightNumber(Output& out, uint64_t v, size_t width) {
  Pad(out, Digits(v), width);
  out.Decimal(v);
  out.Text("  ", 2);
}

// A comment's bytes as text: UTF-8 where they are, else the OEM code
// page's characters; shown as names are, but with its line breaks kept.
void PrintComment(Output& out, const platform::ByteString& bytes) {
  WideString text;
  if (!platform::Utf8ToWide(bytes, text)) text = platform::AnsiToWide(platform::ConvertOemToAnsi(bytes));
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(u'\n', start);
    if (end == WideString::npos) end = text.size();
    size_t cut = end;
    if (cut > start && text[cut - 1] == u'\r') --cut;
    if (!(end == text.size() && cut == start && start > 0)) {
      out.Utf8(text.substr(start, cut - start));
      out.Char('\n');
    }
    start = end + 1;
  }
}

// The columns -v adds, between the time and the name.
const char kVerboseHeader[] = "CRC-32    Encryption  Attributes  Type  System  Made  Needs  Flags  Offset  Disk  ";
const char kVerboseRule[] = "--------  ----------  ----------  ----  ------  ----  -----  -----  ------  ----  ";

enum OptionId { kOptSort, kOptVerbose, kOptTsv, kOptExclude, kOptRepair, kOptClassic, kOptHelp };

const std::vector<OptionSpec> kListOptions = {
    {kOptSort, "sort", 0, true},       {kOptVerbose, "verbose", 'v', false}, {kOptTsv, "tsv", 0, false},
    {kOptExclude, "exclude", 'x', true}, {kOptRepair, "repair", 0, false},   {kOptClassic, "classic-names", 0, false},
    {kOptHelp, "help", 'h', false},
};

struct ListOptions {
  zipcomp::TZipSortMode mode = zipcomp::ByNone;
  bool verbose = false;
  bool tsv = false;
  ArchiveOptions archiveOptions;
  std::vector<WideString> patterns;  // upper case, backslash separators
  std::vector<WideString> excludes;
};

// A pattern as entries' stored paths are matched: upper case, either slash
// a separator.
WideString MatchForm(WideString pattern) {
  std::replace(pattern.begin(), pattern.end(), u'/', u'\\');
  return platform::UpperCase(pattern);
}

bool Chosen(const ListOptions& o, const zipcomp::TZipHeaderInfo& e) {
  if (o.patterns.empty() && o.excludes.empty()) return true;
  const WideString path = platform::UpperCase(e.Directory() + e.FileName());
  bool chosen = o.patterns.empty();
  for (const auto& p : o.patterns)
    if (!chosen && zipcomp::MatchesPattern(p, path)) chosen = true;
  for (const auto& p : o.excludes)
    if (chosen && zipcomp::MatchesPattern(p, path)) chosen = false;
  return chosen;
}

// Writes an entry's stored path; the entries of one folder share its name,
// whose shown form is made once for each run of such entries.
class PathPrinter {
 public:
  void Print(Output& out, const zipcomp::TZipHeaderInfo& e) {
    if (&e.Directory() != folder_) {
      folder_ = &e.Directory();
      shownFolder_ = ShownName(*folder_);
    }
    out.Text(shownFolder_);
    e.CopyFileName(fileName_);
    out.Utf8(fileName_, u'\\', u'/');
  }

 private:
  const WideString* folder_ = nullptr;
  std::string shownFolder_;
  WideString fileName_;
};

// A row is listed for every entry found; one whose header the archive ends
// inside is named on stderr too, and the listing is not all good.
int ReportCutHeaders(const zipcomp::TZipExtractor& zip, const WideString& archive) {
  int cut = 0;
  for (int i = 0; i < zip.Count(); ++i) {
    if (zip.EntryInfo(i).DataEnd != zipcomp::eeHeaderCut) continue;
    ++cut;
    ReportError(platform::WideToUtf8(archive) + ": " + EntryShownName(zip, i) + ": " + DataEndText(zip, i));
  }
  return cut > 0 ? kExitSomeFailed : kExitOk;
}

int ListArchive(const WideString& archive, const ListOptions& o) {
  ArchiveInput input;
  std::string inputError;
  if (!input.Open(archive, inputError)) {
    ReportError(platform::WideToUtf8(archive) + ": " + inputError);
    return kExitArchiveError;
  }
  zipcomp::TZipExtractor zip;
  zip.SetDoProcessMessages(false);
  ApplyArchiveOptions(zip, o.archiveOptions);
  // Entries' comments are read from the archive, which stays open for them.
  if (o.verbose) zip.SetKeepZipOpen(true);
  try {
    zip.SetZipName(input.Path());
    zip.PrepareCatalogue();
    zip.EnsureCatalogue();  // an archive that is still incomplete is reported here
    NoteRebuiltCatalogue(zip, archive);
  } catch (const std::exception& e) {
    ReportArchiveError(archive, e);
    return kExitArchiveError;
  }

  const int count = zip.Count();
  // Each record's place in the archive, before the view is sorted, looked
  // up by the record's address.
  using Place = std::pair<const zipcomp::TZipHeaderInfo*, uint32_t>;
  const auto byAddress = [](const Place& a, const Place& b) { return std::less<const void*>()(a.first, b.first); };
  std::vector<Place> ownIndex;
  if (o.mode != zipcomp::ByNone) {
    ownIndex.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) ownIndex.emplace_back(&zip.EntryInfo(i), static_cast<uint32_t>(i));
    std::sort(ownIndex.begin(), ownIndex.end(), byAddress);
    zip.ApplySortMode(o.mode);
  }
  auto indexOf = [&](int i) -> uint64_t {
    if (ownIndex.empty()) return static_cast<uint64_t>(i);
    return std::lower_bound(ownIndex.begin(), ownIndex.end(), Place{&zip.EntryInfo(i), 0}, byAddress)->second;
  };

  Output out(stdout);
  PathPrinter path;
  if (o.tsv) {
    for (int i = 0; i < count; ++i) {
      const zipcomp::TZipHeaderInfo& e = zip.EntryInfo(i);
      if (!Chosen(o, e)) continue;
      out.Decimal(indexOf(i));
      out.Char('\t');
      out.Decimal(e.EffectiveMethod());
      out.Char('\t');
      out.Decimal(e.CompressedSize64());
      out.Char('\t');
      out.Decimal(e.UncompressedSize64());
      out.Char('\t');
      out.Hex8(e.Crc32);
      out.Char('\t');
      PrintDosDate(out, e.ModifiedDateTime);
      out.Char(' ');
      PrintDosTime(out, e.ModifiedDateTime, true);
      out.Char('\t');
      const char* enc = EncryptionName(e);
      out.Text(enc, std::strlen(enc));
      out.Char('\t');
      path.Print(out, e);
      out.Char('\n');
    }
    out.Flush();
    std::fflush(stdout);
    return ReportCutHeaders(zip, archive);
  }

  // The columns' widths from the totals, which are the widest numbers.
  uint64_t totalLength = 0, totalSize = 0, listed = 0;
  for (int i = 0; i < count; ++i) {
    const zipcomp::TZipHeaderInfo& e = zip.EntryInfo(i);
    if (!Chosen(o, e)) continue;
    totalLength += e.UncompressedSize64();
    totalSize += e.CompressedSize64();
    ++listed;
  }
  const size_t indexWidth = std::max<size_t>(5, Digits(count > 0 ? static_cast<uint64_t>(count - 1) : 0));
  const size_t lengthWidth = std::max<size_t>(8, Digits(totalLength));
  const size_t sizeWidth = std::max<size_t>(8, Digits(totalSize));
  const size_t methodWidth = 9, savingWidth = 4, dateWidth = 10, timeWidth = o.verbose ? 8 : 5;

  out.Text("Archive: ");
  out.Utf8(archive);
  out.Char('\n');
  platform::ByteString comment;
  try {
    comment = zip.ArchiveComment();
  } catch (const std::exception&) {
    // A comment that cannot be read leaves the listing as it is.
  }
  if (!comment.empty()) PrintComment(out, comment);

  Right(out, "Index", indexWidth);
  Right(out, "Length", lengthWidth);
  Left(out, "Method", methodWidth);
  Right(out, "Size", sizeWidth);
  Right(out, "Cmpr", savingWidth);
  Left(out, "Date", dateWidth, " ");
  Left(out, "Time", timeWidth);
  if (o.verbose) out.Text(kVerboseHeader, std::strlen(kVerboseHeader));
  out.Text("Name\n");
  const std::string dashes(64, '-');
  Right(out, dashes.substr(0, indexWidth), indexWidth);
  Right(out, dashes.substr(0, lengthWidth), lengthWidth);
  Left(out, dashes.substr(0, methodWidth - 2), methodWidth);
  Right(out, dashes.substr(0, sizeWidth), sizeWidth);
  Right(out, dashes.substr(0, savingWidth), savingWidth);
  Left(out, dashes.substr(0, dateWidth), dateWidth, " ");
  Left(out, dashes.substr(0, timeWidth), timeWidth);
  if (o.verbose) out.Text(kVerboseRule, std::strlen(kVerboseRule));
  out.Text("----\n");

  char methodScratch[16], savingScratch[32];
  for (int i = 0; i < count; ++i) {
    const zipcomp::TZipHeaderInfo& e = zip.EntryInfo(i);
    if (!Chosen(o, e)) continue;
    RightNumber(out, indexOf(i), indexWidth);
    RightNumber(out, e.UncompressedSize64(), lengthWidth);
    Left(out, MethodName(e.EffectiveMethod(), methodScratch), methodWidth);
    RightNumber(out, e.CompressedSize64(), sizeWidth);
    Right(out, SavingText(e.UncompressedSize64(), e.CompressedSize64(), savingScratch), savingWidth);
    PrintDosDate(out, e.ModifiedDateTime);
    out.Char(' ');
    PrintDosTime(out, e.ModifiedDateTime, o.verbose);
    out.Text("  ");
    if (o.verbose) {
      out.Hex8(e.Crc32);
      out.Text("  ");
      Left(out, EncryptionName(e), 10);
      Left(out, AttributesText(e), 10);
      Left(out, (e.InternalAttributes & 1) ? "text" : "bin", 4);
      Left(out, SystemName(e.MadeByVersion), 6);
      Left(out, VersionText(e.MadeByVersion), 4);
      Left(out, VersionText(e.NeededVersion), 5);
      char flags[8];
      std::snprintf(flags, sizeof flags, "%04x", static_cast<unsigned>(e.BitFlags));
      Left(out, flags, 5);
      RightNumber(out, e.LocalHeaderOffset64(), 6);
      RightNumber(out, uint64_t{e.StartDisk32()} + 1, 4);
    }
    path.Print(out, e);
    out.Char('\n');
    if (o.verbose && e.CommentLength > 0) {
      platform::ByteString entryComment;
      try {
        entryComment = zip.EntryComment(i);
      } catch (const std::exception&) {
        // As the archive's comment.
      }
      if (!entryComment.empty()) {
        WideString text;
        if (!platform::Utf8ToWide(entryComment, text))
          text = platform::AnsiToWide(platform::ConvertOemToAnsi(entryComment));
        out.Text(std::string(indexWidth + 2, ' '));
        out.Text("comment: ");
        out.Utf8(text);
        out.Char('\n');
      }
    }
  }

  Right(out, "", indexWidth);
  Right(out, dashes.substr(0, lengthWidth), lengthWidth);
  Left(out, "", methodWidth);
  Right(out, dashes.substr(0, sizeWidth), sizeWidth);
  Right(out, dashes.substr(0, savingWidth), savingWidth);
  Left(out, "", dateWidth, " ");
  Left(out, "", timeWidth);
  if (o.verbose) out.Text(std::string(std::strlen(kVerboseRule), ' '));
  out.Text("-------\n");
  Right(out, "", indexWidth);
  RightNumber(out, totalLength, lengthWidth);
  Left(out, "", methodWidth);
  RightNumber(out, totalSize, sizeWidth);
  Right(out, SavingText(totalLength, totalSize, savingScratch), savingWidth);
  Left(out, "", dateWidth, " ");
  Left(out, "", timeWidth);
  if (o.verbose) out.Text(std::string(std::strlen(kVerboseRule), ' '));
  out.Text(std::to_string(listed) + (listed == 1 ? " file\n" : " files\n"));
  out.Flush();
  std::fflush(stdout);
  return ReportCutHeaders(zip, archive);
}

}  // namespace

int RunList(const Args& args) {
  CommandLine line;
  std::string error;
  if (!ParseCommandLine(args, kListOptions, line, error)) return UsageError("list: " + error);
  ListOptions o;
  for (const GivenOption& given : line.options) {
    switch (given.id) {
      case kOptHelp: PrintCommandHelp("list"); return kExitOk;
      case kOptSort:
        if (!ParseSortMode(given.value, o.mode))
          return UsageError("--sort needs one of: name filename directory date compressed uncompressed rate none");
        break;
      case kOptVerbose: o.verbose = true; break;
      case kOptTsv: o.tsv = true; break;
      case kOptExclude: o.excludes.push_back(MatchForm(given.value)); break;
      case kOptRepair: o.archiveOptions.repair = true; break;
      case kOptClassic: o.archiveOptions.classicNames = true; break;
      default: break;
    }
  }
  if (o.verbose && o.tsv) return UsageError("list: -v and --tsv are two forms; choose one");
  if (line.operands.empty()) return UsageError("list needs an archive");
  std::vector<WideString> archives{ResolveArchive(line.operands[0])};
  for (size_t i = 1; i < line.operands.size(); ++i) {
    if (IsAnotherArchive(line.operands[i])) {
      archives.push_back(line.operands[i]);
    } else {
      o.patterns.push_back(MatchForm(line.operands[i]));
    }
  }
  int exitCode = kExitOk;
  for (size_t i = 0; i < archives.size(); ++i) {
    // Listings of several archives, a blank line between them.
    if (i > 0 && !o.tsv) std::fputs("\n", stdout);
    exitCode = WorseExit(exitCode, ListArchive(archives[i], o));
  }
  return exitCode;
}

}  // namespace zipextract
