// Enough space before anything is written: the payload's size against the
// free space of the installation folder's volume.
//
// The payload is installed with the overwrite rule "replace when the
// date-times differ", so a file already in the folder with the entry's own
// date-time is kept and needs no space. Every other file is counted whole,
// even one that replaces an older file: the older one may have to be kept
// aside until the run ends, so its space is not counted as freed. Each file
// is rounded up to the volume's allocation unit, and the record's lines are
// counted too. The system calls are passed in, so the rule is tested
// natively.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "localization/translation.h"
#include "wizard/install_run.h"

namespace wizard {

// One entry of the payload, as its catalogue declares it.
struct TPayloadFile {
  WideString path;          // below the installation folder, backslashes
  uint64_t size = 0;        // uncompressed
  uint32_t dosDateTime = 0; // the entry's date-time, as the overwrite rule compares it
  bool isFolder = false;
};

struct TVolumeSpace {
  uint64_t available = 0;    // free bytes this user may fill
  uint64_t clusterSize = 0;  // allocation unit; 0 when unknown
  // The volume takes hard links: an older file kept aside until the run
  // ends is a second name and costs nothing. Without (FAT, exFAT, ReFS,
  // some shares) it is a copy, counted whole.
  bool hardLinks = true;
};

struct TSpaceOps {
  // The payload's entries; nullopt when its catalogue cannot be read, which
  // the extraction then reports with its own error.
  std::function<std::optional<std::vector<TPayloadFile>>()> payloadFiles;
  // The free space of the volume that holds `folder`; false when the system
  // cannot tell (then nothing is refused).
  std::function<bool(const WideString& folder, TVolumeSpace& space)> volumeSpace;
  // The date-time of the file at `path` as the overwrite rule reads it;
  // nullopt when no file is there.
  std::function<std::optional<uint32_t>(const WideString& path)> existingFileTime;
  // The size of the file at `path`; nullopt when no file is there. May be
  // empty: kept files are then not counted.
  std::function<std::optional<uint64_t>(const WideString& path)> existingFileSize;
};

// The installation stops before writing anything: the volume has less
// free space than the payload needs. Unattended, this is a failed run.
class EInsufficientSpace : public EInstallError {
 public:
  EInsufficientSpace(const WideString& text, uint64_t needed, uint64_t available);
  // The text of the box, in the active language.
  const WideString& Text() const { return text_; }
  uint64_t Needed() const { return needed_; }
  uint64_t Available() const { return available_; }

 private:
  WideString text_;
  uint64_t needed_;
  uint64_t available_;
};

// The bytes the payload needs in `folder` (ending in a backslash).
uint64_t SpaceNeeded(const WideString& folder, const std::vector<TPayloadFile>& files, uint64_t clusterSize,
                     const std::function<std::optional<uint32_t>(const WideString& path)>& existingFileTime);

// The same where older files are kept aside as copies (`hardLinks` false):
// each file the run replaces counts its older size too. The install
// record, rewritten in place, is always kept as a copy.
uint64_t SpaceNeeded(const WideString& folder, const std::vector<TPayloadFile>& files, uint64_t clusterSize,
                     const std::function<std::optional<uint32_t>(const WideString& path)>& existingFileTime,
                     bool hardLinks,
                     const std::function<std::optional<uint64_t>(const WideString& path)>& existingFileSize);

// A size for people: bytes, KB, MB or GB (of 1024) with one decimal,
// rounded up (`roundUp`) or down, so that a need just above what is free
// never shows as the same figure.
WideString ByteSizeText(uint64_t bytes, bool roundUp);

// The box's text: "sNoSpace", then the needed and the available space.
WideString InsufficientSpaceText(const TTranslation& texts, uint64_t needed, uint64_t available);

// Throws EInsufficientSpace when the volume of `folder` has less free space
// than the payload needs. An unreadable catalogue or an unknown free space
// lets the run go on.
void CheckFreeSpace(const TTranslation& texts, const WideString& folder, const TSpaceOps& ops);

}  // namespace wizard
