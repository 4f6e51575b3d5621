// zipextract list [--sort MODE] [--repair] [--classic-names] ARCHIVE
//
// One line per entry of the sorted view, fields separated by a tab:
//   index method compressed uncompressed crc32 modified encryption path
#include <cstdio>
#include <cstring>
#include <string>

#include "commands.h"
#include "output.h"
#include "zipextractor.h"

namespace zipextract {

namespace {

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

bool ParseSortMode(const platform::WideString& arg, zipcomp::TZipSortMode& mode) {
  for (const auto& s : kSortNames) {
    if (arg == platform::Widen(s.name)) {
      mode = s.mode;
      return true;
    }
  }
  return false;
}

const char* EncryptionName(const zipcomp::TZipHeaderInfo& e) {
  if (!e.IsEncrypted()) return "-";
  switch (e.AesStrength) {
    case 1: return "aes128";
    case 2: return "aes192";
    case 3: return "aes256";
    default: return "zipcrypto";
  }
}

void PrintDosDateTime(Output& out, uint32_t dos) {
  const uint32_t date = dos >> 16, time = dos & 0xFFFF;
  out.Padded(1980 + (date >> 9), 4);
  out.Char('-');
  out.Padded((date >> 5) & 0x0F, 2);
  out.Char('-');
  out.Padded(date & 0x1F, 2);
  out.Char(' ');
  out.Padded(time >> 11, 2);
  out.Char(':');
  out.Padded((time >> 5) & 0x3F, 2);
  out.Char(':');
  out.Padded((time & 0x1F) * 2, 2);
}

}  // namespace

int RunList(const Args& args) {
  zipcomp::TZipSortMode mode = zipcomp::ByNone;
  platform::WideString archive;
  ArchiveOptions archiveOptions;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == u"--sort") {
      if (i + 1 >= args.size() || !ParseSortMode(args[i + 1], mode))
        return UsageError("--sort needs one of: name filename directory date compressed uncompressed rate none");
      ++i;
    } else if (TakeArchiveOption(args[i], archiveOptions)) {
    } else if (args[i].size() > 1 && args[i][0] == u'-' && archive.empty()) {
      return UsageError("list: unknown option " + platform::WideToUtf8(args[i]));
    } else if (archive.empty()) {
      archive = args[i];
    } else {
      return UsageError("list takes one archive");
    }
  }
  if (archive.empty()) return UsageError("list needs an archive");

  ArchiveInput input;
  std::string inputError;
  if (!input.Open(archive, inputError)) {
    ReportError(platform::WideToUtf8(archive) + ": " + inputError);
    return kExitArchiveError;
  }
  zipcomp::TZipExtractor zip;
  zip.SetDoProcessMessages(false);
  zip.SetSortMode(mode);
  ApplyArchiveOptions(zip, archiveOptions);
  try {
    zip.SetZipName(input.Path());
    zip.PrepareCatalogue();
    zip.EnsureCatalogue();  // an archive that is still incomplete is reported here
    NoteRebuiltCatalogue(zip, archive);
  } catch (const std::exception& e) {
    ReportArchiveError(archive, e);
    return kExitArchiveError;
  }

  Output out(stdout);
  // The entries of one folder share its name, the same string for all of
  // them: its shown form is made once for each run of such entries.
  const platform::WideString* folder = nullptr;
  std::string shownFolder;
  platform::WideString fileName;
  const int count = zip.Count();
  for (int i = 0; i < count; ++i) {
    const zipcomp::TZipHeaderInfo& e = zip.EntryInfo(i);
    out.Decimal(static_cast<uint64_t>(i));
    out.Char('\t');
    out.Decimal(e.EffectiveMethod());
    out.Char('\t');
    out.Decimal(e.CompressedSize64());
    out.Char('\t');
    out.Decimal(e.UncompressedSize64());
    out.Char('\t');
    out.Hex8(e.Crc32);
    out.Char('\t');
    PrintDosDateTime(out, e.ModifiedDateTime);
    out.Char('\t');
    const char* enc = EncryptionName(e);
    out.Text(enc, std::strlen(enc));
    out.Char('\t');
    if (&e.Directory() != folder) {
      folder = &e.Directory();
      shownFolder = ShownName(*folder);
    }
    out.Text(shownFolder);
    e.CopyFileName(fileName);
    out.Utf8(fileName, u'\\', u'/');
    out.Char('\n');
  }
  out.Flush();
  std::fflush(stdout);
  // A row is listed for every entry found; one whose header the archive
  // ends inside is named on stderr too, and the listing is not all good.
  int cut = 0;
  for (int i = 0; i < count; ++i) {
    if (zip.EntryInfo(i).DataEnd != zipcomp::eeHeaderCut) continue;
    ++cut;
    ReportError(platform::WideToUtf8(archive) + ": " + EntryShownName(zip, i) + ": " + DataEndText(zip, i));
  }
  return cut > 0 ? kExitSomeFailed : kExitOk;
}

}  // namespace zipextract
