// Archives spread over several disks: OpenDisk, which closes the disk that is
// open and opens another, naming the part file of a split archive or asking
// for the disk of a set on removable media; the kind of a set; the check of
// an entry's start on a set.
#include <cstdio>

#include "base/lereader.h"
#include "base/streams.h"
#include "base/zipformat.h"
#include "base/zipmessages.h"
#include "catalogue/endcentral.h"
#include "widetext/widetext.h"
#include "zipextractor.h"

namespace zipcomp {

namespace {

// Disks are opened for reading with others free to read and write. A part
// that is no regular file (a FIFO would hold the run until something writes
// to it) is refused.
constexpr uint16_t kDiskOpenMode = platform::kModeReadShareAll | platform::kModeRegularOnly;
// The answer of the system's message box to Cancel.
constexpr int kPromptCancelled = platform::kIdCancel;

WideString DriveRoot(const WideString& path) { return platform::UpperCase(path.substr(0, 3)); }

// n with at least `digits` digits.
WideString Numbered(const char* prefix, int n, int digits) {
  char text[32];
  std::snprintf(text, sizeof text, "%s%0*d", prefix, digits, n);
  return platform::Widen(text);
}

// A path as the user knows it from the system.
std::string ShownPath(const WideString& path) {
  WideString shown = path;
  for (auto& c : shown) {
    if (c == u'\\') c = platform::kPathSeparator;
#ifndef _WIN32
    else if (c == platform::kLiteralBackslash)
      c = u'\\';
#endif
  }
  return platform::WideToUtf8(shown);
}

}  // namespace

TDriveQueries TDriveQueries::System() {
  TDriveQueries q;
  q.IsRemovable = [](const WideString& root) {
    if (root.size() < 2 || root[1] != u':') return false;
    const platform::DriveKind kind = platform::GetDriveKind(root[0]);
    return kind == platform::DriveKind::Removable || kind == platform::DriveKind::CdRom;
  };
  q.VolumeLabel = [](const WideString& root, WideString& label) {
    return root.size() >= 2 && root[1] == u':' && platform::GetVolumeLabel(root[0], label);
  };
  return q;
}

void TZipExtractor::SetDriveQueries(TDriveQueries queries) {
  driveQueries_ = std::make_unique<TDriveQueries>(std::move(queries));
}

TDiskSetKind TZipExtractor::KindOfDiskSet() const {
  const TDriveQueries q = Drives();
  return q.IsRemovable && q.IsRemovable(DriveRoot(zipName_)) ? dskRemovable : dskSplitFiles;
}

WideString TZipExtractor::PartFileName(int n) const {
  // The number of disks is the end record's, known from the first disk
  // opened on.
  const int disks = static_cast<int>(endRecord_->ThisDisk32()) + 1;
  const TSplitPartType type = n == disks ? spLast : n == 1 ? spFirst : spMiddle;
  WideString fname = zipNameStem_;
  if (OnFileNameForSplitPart) {
    OnFileNameForSplitPart(const_cast<TZipExtractor*>(this), fname, n, type);
    return fname;
  }
  // The default names keep every dot of the archive's name but the last, as
  // the tools that split archives name their parts: backup.2024.zip comes
  // with backup.2024.z01, not backup.z01.
  // The last part is the file the user named, whatever the case of its
  // extension: zip -s names the others .z01, .z02, ... beside UP.ZIP.
  if (type == spLast && !givenZipName_.empty()) return givenZipName_;
  const WideString stem = widetext::ChangeFileExt(zipName_, WideString());
  if (blockMode_ == bmClassic) return stem + Numbered(".", n, 3);
  return stem + (type == spLast ? WideString(u".zip") : Numbered(".z", n, 2));
}

int TZipExtractor::ShowMessage(int id, const ByteString& msg1, const ByteString& msg2, uint32_t flags) {
  if (OnHandleMessage) {
    int answer = 0;
    OnHandleMessage(this, id, msg1, msg2, flags, answer);
    return answer;
  }
  return platform::ShowMessageBox(platform::AnsiToWide(msg1), platform::AnsiToWide(msg2), flags);
}

TDriveQueries TZipExtractor::Drives() const { return driveQueries_ ? *driveQueries_ : TDriveQueries::System(); }

WideString TZipExtractor::AskForDisk(int n, WideString fname) {
  const TDriveQueries q = Drives();
  for (;;) {
    if (OnGetNextDisk) {
      OnGetNextDisk(this, n, fname);
    } else {
      const ByteString prompt = platform::FormatInt(ZipMessage(kMsgInsertDisk).c_str(), n);
      if (ShowMessage(kMsgInsertDisk, prompt, ByteString(), platform::kMbOkCancel) == kPromptCancelled) fname.clear();
    }
    if (!fname.empty()) {
      // Disk n of a set carries a label ending in n with three digits.
      WideString label;
      const WideString wanted = Numbered("", n, 3);
      const bool labelled = q.VolumeLabel && q.VolumeLabel(DriveRoot(zipName_), label);
      if (!labelled || label.size() < 3 || label.compare(label.size() - 3, 3, wanted) != 0) continue;
    }
    if (fname.empty()) throw EUserCanceled(kTextUserCanceledNewDisk);
    if (platform::IsExistingFile(fname)) return fname;
  }
}

TStream* TZipExtractor::OpenDisk(int n) {
  CloseArchiveStream();
  // Data that runs on past the last disk: the set ends too early.
  if (n < 1 || n > static_cast<int>(endRecord_->ThisDisk32()) + 1)
    throw EFatalUnzipError(ZipMessage(kMsgPrematureEnd));
  WideString fname;
  if (diskSetKind_ == dskSplitFiles) {
    fname = PartFileName(n);
    try {
      archiveStream_ = std::make_unique<TLFNFileStream>(fname, kDiskOpenMode, false, TLFNFileStream::kDefaultBufferSize);
    } catch (const platform::EOSError& e) {
      const int disks = static_cast<int>(endRecord_->ThisDisk32()) + 1;
      throw platform::EOSError(ShownPath(fname) + ": " + e.what() + " (part " + std::to_string(n) + " of " +
                                   std::to_string(disks) + " of the split archive)",
                               e.ErrorCode());
    }
  } else {
    fname = AskForDisk(n, zipName_);
    archiveStream_ = std::make_unique<TLFNFileStream>(fname, kDiskOpenMode, false, TLFNFileStream::kDefaultBufferSize);
  }
  openDiskIndex_ = n - 1;
  catalogueDate_ = StreamDate(*archiveStream_);
  zipName_ = fname;
  return archiveStream_.get();
}

bool TZipExtractor::PartSizes(std::vector<uint64_t>& sizes) const {
  sizes.clear();
  // A handler that names the parts is asked as each part is opened, in the
  // order of the run, and only then.
  if (diskSetKind_ != dskSplitFiles || OnFileNameForSplitPart) return false;
  const int disks = static_cast<int>(endRecord_->ThisDisk32()) + 1;
  for (int n = 1; n <= disks; ++n) {
    try {
      TLFNFileStream part(PartFileName(n), kDiskOpenMode, false, 1);
      const int64_t size = part.Size();
      if (size < 0) break;
      sizes.push_back(static_cast<uint64_t>(size));
    } catch (const platform::Exception&) {
      // Reported with its part number when the run gets there.
      break;
    }
  }
  if (sizes.size() == static_cast<size_t>(disks)) return true;
  sizes.clear();
  return false;
}

void TZipExtractor::CheckEntryStart(TStream& stream, const TZipHeaderInfo& entry) {
  if (endRecord_->ThisDisk32() == 0) return;
  // On one disk a header that is not there shows in the decoding; on a set
  // it most likely means a part that is missing, short or out of order, and
  // the part is what the user needs to hear about.
  const int64_t back = stream.Position();
  uint8_t signature[4] = {};
  const uint64_t at = entry.LocalHeaderOffset64();
  const bool there = at <= static_cast<uint64_t>(INT64_MAX) &&
                     stream.Seek(static_cast<int64_t>(at), SeekOrigin::Begin) == static_cast<int64_t>(at) &&
                     stream.Read(signature, 4) == 4 &&
                     LeReader(signature, sizeof signature).U32(0) == zipformat::kLocalHeaderSignature;
  stream.Seek(back, SeekOrigin::Begin);
  if (!there)
    throw EBadZipFile(ShownPath(zipName_) + ": no entry starts where the directory says (part " +
                      std::to_string(openDiskIndex_ + 1) + "): a part of the set is damaged, short or out of order");
}

}  // namespace zipcomp
