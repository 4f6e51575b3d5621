// What list, test and extract share about the archive: the options that say
// how it is read, and the words for an archive that cannot be read.
#include <cstring>
#include <new>
#include <string>

#include "commands.h"
#include "output.h"
#include "zipextractor.h"

namespace zipextract {

namespace {

// True when the file starts like a ZIP archive or a part of one (a local
// header, or the marker of a split or spanned archive).
bool StartsLikeAZip(const platform::WideString& path) {
  try {
    auto file = platform::File::Open(path, platform::kModeReadShareAll);
    uint8_t head[4] = {};
    if (file->Read(head, 4) != 4) return false;
    return head[0] == 'P' && head[1] == 'K' &&
           ((head[2] == 3 && head[3] == 4) || (head[2] == 7 && head[3] == 8) || (head[2] == '0' && head[3] == '0'));
  } catch (const platform::Exception&) {
    return false;
  }
}

}  // namespace

bool TakeArchiveOption(const platform::WideString& arg, ArchiveOptions& options) {
  if (arg == u"--repair") {
    options.repair = true;
  } else if (arg == u"--classic-names") {
    options.classicNames = true;
  } else {
    return false;
  }
  return true;
}

void ApplyArchiveOptions(zipcomp::TZipExtractor& zip, const ArchiveOptions& options) {
  if (options.repair) zip.SetIncompleteZipMode(zipcomp::izAssumeBad);
  if (options.classicNames) zip.SetBlockMode(zipcomp::bmClassic);
}

void ReportArchiveError(const platform::WideString& archiveArg, const std::exception& error, const std::string& where) {
  std::string text = error.what();
  // The component's word for data that inflate refuses.
  if (dynamic_cast<const zipcomp::EZCompressionError*>(&error) != nullptr)
    text = "the compressed data is damaged (" + text + ")";
  // Lack of memory says nothing about the archive.
  if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr ||
      dynamic_cast<const zipcomp::EOutOfMemory*>(&error) != nullptr)
    text = "not enough memory";
  if (dynamic_cast<const zipcomp::EIncompleteZip*>(&error) != nullptr ||
      dynamic_cast<const zipcomp::ENotAZipFile*>(&error) != nullptr) {
    text = StartsLikeAZip(ArchivePath(archiveArg))
               ? "the archive has no end record: it is cut short or damaged, or it is one part of a split "
                 "archive (name its last part); --repair reads what its entries' own headers hold"
               : "not a ZIP archive";
  }
  ReportError(platform::WideToUtf8(archiveArg) + ": " + (where.empty() ? std::string() : where + ": ") + text);
}

void NoteRebuiltCatalogue(const zipcomp::TZipExtractor& zip, const platform::WideString& archiveArg) {
  const char* why = nullptr;
  switch (zip.RebuildReason()) {
    case zipcomp::rrNone: return;
    case zipcomp::rrNoEndRecord: why = "it has no end record"; break;
    case zipcomp::rrUnreadableRecord: why = "a record of its central directory cannot be read"; break;
    case zipcomp::rrSharedHeader: why = "two records of its central directory name the same entry"; break;
  }
  const int count = zip.Count();
  ReportError(platform::WideToUtf8(archiveArg) + ": " + why +
              "; the catalogue was rebuilt by scanning the entries' local headers: " + std::to_string(count) +
              (count == 1 ? " entry" : " entries") + " found");
}

std::string EntryShownName(const zipcomp::TZipExtractor& zip, int index) {
  const platform::WideString name = zip.EntryPath(index) + zip.EntryFileName(index);
  const zipcomp::TZipHeaderInfo& entry = zip.EntryInfo(index);
  if (name.empty() && entry.DataEnd == zipcomp::eeHeaderCut)
    return "the entry at offset " + std::to_string(entry.LocalHeaderOffset64());
  return ShownName(name);
}

std::string DataEndText(const zipcomp::TZipExtractor& zip, int index) {
  const zipcomp::TZipHeaderInfo& entry = zip.EntryInfo(index);
  switch (entry.DataEnd) {
    case zipcomp::eeHeaderCut:
      // A nameless one is named by its offset already.
      return entry.FileName().empty()
                 ? "the archive ends inside its local header: it is cut short"
                 : "the archive ends inside its local header (at offset " +
                       std::to_string(entry.LocalHeaderOffset64()) + "): it is cut short";
    case zipcomp::eeNoDescriptor:
      return "its sizes and CRC were left for a data descriptor, and none follows its data";
    case zipcomp::eeRunsToEnd:
      return "its sizes were left for a data descriptor, and none comes before the end of the file (the archive "
             "is cut short)";
    default:
      return "its sizes were left for a data descriptor, and where its data ends cannot be found";
  }
}

void NoteLeftBehind(const zipcomp::TZipExtractor& zip, const platform::WideString& archiveArg) {
  for (const platform::WideString& left : zip.LeftBehind())
    ReportError(platform::WideToUtf8(archiveArg) + ": a temporary name could not be removed: " + ShownName(left));
}

}  // namespace zipextract
