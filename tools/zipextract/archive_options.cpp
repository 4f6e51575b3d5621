// What list, test and extract share about the archive: the options that say
// how it is read, and the words for an archive that cannot be read.
#include <cstring>
#include <new>
#include <string>

#include "commands.h"
#include "output.h"
#include "zipextractor.h"

namespace zipextract {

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

void NoteLeftBehind(const zipcomp::TZipExtractor& zip, const platform::WideString& archiveArg) {
  for (const platform::WideString& left : zip.LeftBehind())
    ReportError(platform::WideToUtf8(archiveArg) + ": a temporary name could not be removed: " + ShownName(left));
}

}  // namespace zipextract
