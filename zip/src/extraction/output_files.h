// The component's file layer for extraction: folders, output files, the
// steps after writing, and the date comparison of the overwrite rule.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/streams.h"
#include "platform/platform.h"

namespace zipcomp {
namespace outputfiles {

using platform::WideString;

// Creates a folder and its missing parents. True when the folder exists
// afterwards as far as this call can tell (a drive root, or a path ending in
// a colon, is taken as there). An empty path raises EInOutError "Unable to
// create directory" with error code 3.
bool ForceFolderPath(const WideString& path);

// How making an entry's folder ended.
enum class TFolderOutcome {
  Ready,       // the folder is there (or its creation failed quietly: the file's creation then tells)
  LinkInPath,  // a folder on the way below the destination is a link, which is never entered
};

// Makes `folder` and its missing parents. The part below `base` (the
// destination folder) is walked one level at a time and no link there is
// entered, so nothing an archive names can end up outside `base` through a
// link planted in it. `base` itself may be a link, and a folder that is not
// below `base` (a name the component's user chose) is made the plain way.
// Folders it creates below `base` are added to `made` when one is given.
// Several threads may make folders of one tree at the same time.
TFolderOutcome MakeFolderBelow(const WideString& base, const WideString& folder,
                               std::vector<WideString>* made = nullptr);

// An entry's data is written to a new file of its own in `folder` (empty or
// ending in a backslash) and moved over its final name only once the entry
// proved good. Creates that file under a name nothing else uses, standing at
// 0, and returns its path in `path`. Raises the system's error when no file
// can be created there; nothing stays open then. The file is recorded as
// pending until ForgetPending. Safe to call from several threads.
std::unique_ptr<TLFNFileStream> CreateTemporaryFile(const WideString& folder, bool flushOnClose, WideString& path);
void ForgetPending(const WideString& path);
// The same for a new file the caller made under an entry's final name
// (`path`): pending, and so deleted by DiscardPendingOutput, until
// ForgetPending. Raises when the output was discarded (the file is then
// deleted).
std::unique_ptr<TLFNFileStream> AdoptNewFile(std::unique_ptr<platform::File> file, const WideString& path,
                                             bool flushOnClose);
// Moves a pending temporary file into `folder` (empty or ending in a
// backslash) under a new temporary name, returned in `to`; the file stays
// pending under that name. False when it cannot be moved there (another
// volume, the folder or the file gone): it then stays where it was.
bool MoveTemporary(const WideString& from, const WideString& folder, WideString& to);
// Gives an unnamed file (platform::CreateUnnamedFile) a temporary name in
// `folder` (ending in a backslash), returned in `to` and pending from then
// on. False when it cannot be named there.
bool LinkUnnamed(const platform::File& file, const WideString& folder, WideString& to);
// Makes a new folder of temporary files in `folder` (empty or ending in a
// backslash) and returns its path, without a trailing backslash; empty when
// none can be made. It is recorded as pending until RemoveStagingFolder
// removes it, once the files written in it have gone.
WideString MakeStagingFolder(const WideString& folder);
// True when it is gone (or was never made).
bool RemoveStagingFolder(const WideString& path);
// Whether a leaf is one of the component's temporary names: `.zx`, twelve
// letters and digits, `.tmp` (files beside an entry's final name, and the
// staging folder with the files in it).
bool IsTemporaryName(const WideString& leaf);
// Removes the staging folders that runs which ended without removing them
// (killed) left directly in `folder` (ending in a backslash, or empty): a
// live run holds its staging folder (platform::HoldFolder), a dead one no
// longer does. Returns what could not be removed.
std::vector<WideString> RemoveDeadStagingFolders(const WideString& folder);
// Whether the temporary files made from now on are held (HoldOpenFile) while
// they are pending, so that RemoveDeadTemporaryFiles of another run leaves
// them alone. Set by each UnZip.
void HoldTemporaryFiles(bool value);
// Removes the temporary files directly in `folder` (ending in a backslash,
// or empty) that no live run holds: those a killed run left beside its
// final names. Returns what could not be removed.
std::vector<WideString> RemoveDeadTemporaryFiles(const WideString& folder);
// After DiscardPendingOutput no file can be created until this is called
// (as each UnZip begins).
void AllowOutput();

// Removes a file that failed its check, clearing a read-only attribute
// first so that it goes in every case.
void DeleteFailedFile(const WideString& path);

// The output file of one entry, under its temporary name. Unless Commit
// moves it to its final name or Release hands it on, the file is closed and
// deleted when the entry ends, whichever way it ends, so that neither a file
// that failed nor one whose run failed ever appears, and the file it was to
// replace stays as it was.
class TOutputFile {
 public:
  TOutputFile() = default;
  TOutputFile(const TOutputFile&) = delete;
  TOutputFile& operator=(const TOutputFile&) = delete;
  ~TOutputFile();

  // `onDisk` false: a stream with no file behind it (a test run).
  // `atFinalName`: the file was made under its final name (AdoptNewFile),
  // and Commit to that name only ends its pending state.
  void Open(std::unique_ptr<TStream> stream, const WideString& path, bool onDisk, bool atFinalName = false);
  // Takes over a file written and closed on another thread.
  void Adopt(const WideString& path);
  TStream& Stream() { return *stream_; }
  const WideString& Path() const { return path_; }

  void SetTimeAtClose(uint32_t dosDateTime);
  // The mode (-1: none) and times the file takes as it closes.
  void SetMetadataAtClose(int mode, const platform::FileTimes& times);
  // The DOS attributes the file takes as it closes, where the system sets
  // them through its handle: AttributesGiven says so after Close.
  void SetAttributesAtClose(uint32_t attributes);
  bool AttributesGiven() const { return attributesGiven_; }
  bool AtFinalName() const { return atFinalName_; }
  // Lets go of the handle kept for Commit: the file is read or changed by
  // its name next.
  void LetGoOfHandle() { closed_.reset(); }
  // Writes out what is buffered and closes the file; a failure to write it
  // out (ECantWriteUCF) propagates, and the file is then still deleted.
  void Close();
  // Moves the closed file over `finalPath`; false leaves it pending.
  bool Commit(const WideString& finalPath);
  // Closes (errors swallowed) and deletes the file now.
  void Discard();
  // Hands the closed file on, still pending, to whoever moves or deletes
  // it (the thread that adopts it); returns its path, empty when nothing is
  // on disk.
  WideString Release();

 private:
  std::unique_ptr<TStream> stream_;
  WideString path_;
  bool onDisk_ = false;
  // The file, still open after Close, for Commit to move it through its
  // handle (closed before anything else touches it by name).
  std::unique_ptr<platform::File> closed_;
  bool atFinalName_ = false;
  bool attributesGiven_ = false;
};

// The calendar order of two DOS date-times: negative, zero or positive.
// Raises the platform's date-conversion error ("Invalid argument to date
// encode" or "... time encode") when either is not a real calendar
// date-time.
int CompareDosDateTimes(uint32_t a, uint32_t b);

}  // namespace outputfiles
}  // namespace zipcomp
