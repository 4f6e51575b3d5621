// TZipExtractor, the ZIP extraction component, with the enumerations,
// events and free functions of its interface.
//
// The class has two halves, each with its section below:
//   - the catalogue side names and opens the archive, reads its central
//     directory (or rebuilds it from the local headers) into the
//     catalogue, and hands out the entries through the sorted view;
//   - the extraction side runs UnZip over the chosen entries, with its
//     properties and events.
// Every position handed out or taken by the component (Index, FileIndex) is a
// 0-based position in the sorted view.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "zipextractor/entry.h"

namespace zipcomp {

class TStream;
class TEndCentral;
class TSortedZip;
struct TWorkerSystem;

// ------------------------------------------------------------ enumerations

// Order of the sorted view.
enum TZipSortMode : uint8_t {
  ByName = 0,              // Directory + FileName, ascending, case ignored
  ByFileName = 1,          // FileName, ascending, case ignored
  ByDirectoryName = 2,     // Directory, ascending, case ignored
  ByDate = 3,              // newest first
  ByCompressedSize = 4,    // largest first
  ByUnCompressedSize = 5,  // largest first
  ByRate = 6,              // least compressed first
  ByNone = 7,              // physical order: start disk, then local header offset
};

// What to assume when an archive has no end record.
enum TIncompleteZipMode : uint8_t {
  izAssumeMulti = 0,    // one part of a disk set: EIncompleteZip
  izAssumeBad = 1,      // damaged: rebuild the catalogue from the local headers
  izAssumeNotAZip = 2,  // not an archive: ENotAZipFile
};

// What the archive is spread over.
enum TDiskSetKind : uint8_t {
  dskNone = 0,        // one disk
  dskRemovable = 1,   // one file per removable disk, under the same path
  dskSplitFiles = 2,  // numbered part files side by side
};

// Why the catalogue was rebuilt from the local headers.
enum TRebuildReason : uint8_t {
  rrNone = 0,              // it was not
  rrNoEndRecord = 1,       // no end record (IncompleteZipMode izAssumeBad)
  rrUnreadableRecord = 2,  // a central-directory record could not be read
  rrSharedHeader = 3,      // two central records named the same local header
};

// True when the pattern matches the whole name; case is ignored. Stars,
// question marks and <set> classes; see the .cpp for the language.
bool MatchesPattern(const WideString& pattern, const WideString& name);

// The text of one of the component's numbered messages (176 to 207); empty
// for a number without a text.
ByteString ZipMessage(int id);

// The name of a compression method the ZIP format knows ("Deflate",
// "BZip2", "PPMd"...), whether or not this build decodes it; null for a
// number without one.
const char* CompressionMethodName(uint16_t method);

// ------------------------------------------------------------ extraction: enumerations

// What UnZip does when an entry's output file already exists.
enum TUZOverwriteMode : uint8_t {
  Prompt = 0,   // ask OnPromptForOverwrite, or the user through a message box
  Always = 1,   // replace it
  Never = 2,    // keep it
  ifNewer = 3,  // replace it when the entry's date-time is later
  ifOlder = 4,  // replace it when the entry's date-time is earlier
  ifDiff = 5,   // replace it when the two date-times differ
};

// Why an entry is not extracted (OnSkippingFile). Extraction produces
// srBadPassword, srNoOverwrite, srCreateError, srUnsafePath,
// srDataEndUnknown and srBadDecryptedData.
enum TSkipReason : uint8_t {
  srBadPassword = 0,        // the password check gave up
  srNoOverwrite = 1,        // the overwrite rule kept the existing file
  srFileOpenError = 2,      // not produced
  srCreateError = 3,        // the output file could not be created
  srExcludeList = 4,        // not produced
  srArchiveBitNotSet = 5,   // not produced
  srNoFileToFreshen = 6,    // not produced
  srSkippedInStartZip = 7,  // not produced
  srUnsafePath = 8,         // a folder on the output path below DestDir is a link, which is never entered;
                            // Retry walks the path again
  srDataEndUnknown = 9,     // a rebuilt entry without sizes: its data's end was not found (DataEnd says why)
  srBadDecryptedData = 10,  // an encrypted entry passed the password check and its decoded data then failed
                            // (CRC, AES code, inflating): damage, or the rare wrong password the check lets
                            // through; a caller that sees other entries fail the check can still blame the password
};

// How the part files of a split archive are named.
enum TBlockMode : uint8_t {
  bmStandard = 0,  // name.z01, name.z02, ..., name.zip
  bmClassic = 1,   // name.001, name.002, ..., the last one numbered too
};

// Which part of a split archive a name is asked for.
enum TSplitPartType : uint8_t {
  spFirst = 0,   // part 1
  spMiddle = 1,  // neither the first nor the last
  spLast = 2,    // the part holding the end record (also when it is part 1)
};

// What the component asks the system about the drive an archive lies on.
// Tests put a stand-in for a drive in place.
struct TDriveQueries {
  // True when the drive at root (a path's first three characters, upper
  // case, such as "A:\") holds removable media or is a CD-ROM drive.
  std::function<bool(const WideString& root)> IsRemovable;
  // The volume label of the drive at root; false when there is none to read.
  std::function<bool(const WideString& root, WideString& label)> VolumeLabel;
  // The system's own answers.
  static TDriveQueries System();
};

// A list of wide strings (patterns, path prefixes).
using TWideStringList = std::vector<WideString>;

// The processors the process may use, at most 8: how many threads UnZip
// decodes on unless told.
int DefaultWorkers();

// ------------------------------------------------------------ the component

class TZipExtractor : public TObject {
 public:
  // Event: asked what to assume when no end record is found. The component's
  // own IncompleteZipMode is passed; a value the handler sets stays there.
  using TIncompleteZip = std::function<void(TObject* Sender, TIncompleteZipMode& IncompleteMode)>;

  TZipExtractor();
  ~TZipExtractor() override;
  TZipExtractor(const TZipExtractor&) = delete;
  TZipExtractor& operator=(const TZipExtractor&) = delete;

  // ==================================================== catalogue side
  // Code: zip/src/catalogue/zipextractor_catalogue.cpp, and disksets.cpp for
  // archives spread over several disks.

  // ---- properties
  const WideString& ZipName() const { return zipName_; }
  // Records the path; reads nothing. A value ending in "?" asks for a file
  // first. The same path in other letter case changes nothing.
  void SetZipName(const WideString& value);
  // The archive named ZipName, opened by the caller (who checked what it
  // holds): from now on every read of the archive, the catalogue's, the
  // entries' and the decoding threads', goes through this open file, never
  // through the name again, nor any file beside it: an archive that spans
  // disks is refused (EBadZipFile). Setting ZipName forgets it.
  void SetZipFile(std::unique_ptr<platform::File> file);
  TZipSortMode SortMode() const { return sortMode_; }
  // Only stored: the view follows at the next read or ApplySortMode.
  void SetSortMode(TZipSortMode value) { sortMode_ = value; }
  TIncompleteZipMode IncompleteZipMode() const { return incompleteZipMode_; }
  void SetIncompleteZipMode(TIncompleteZipMode value) { incompleteZipMode_ = value; }
  bool KeepZipOpen() const { return keepZipOpen_; }
  void SetKeepZipOpen(bool value) { keepZipOpen_ = value; }
  TOEMConvert OEMConvert() const { return oemConvert_; }
  void SetOEMConvert(TOEMConvert value) { oemConvert_ = value; }
  bool DoProcessMessages() const { return doProcessMessages_; }
  void SetDoProcessMessages(bool value) { doProcessMessages_ = value; }
  bool FlushFilesOnClose() const { return flushFilesOnClose_; }
  void SetFlushFilesOnClose(bool value) { flushFilesOnClose_ = value; }

  // ---- events
  TIncompleteZip OnInCompleteZip;
  // Asked for disk NextDisk (from 1) of a set on removable media; FName
  // enters holding the path to open, and an empty FName cancels.
  using TGetNextDisk = std::function<void(TObject* Sender, int NextDisk, WideString& FName)>;
  TGetNextDisk OnGetNextDisk;
  // Asked for the path of part PartNum (from 1) of a split archive; FName
  // enters holding ZipNameStem and must leave holding the whole path.
  using TFileNameForSplitPartEvent =
      std::function<void(TObject* Sender, WideString& FName, int PartNum, TSplitPartType SplitType)>;
  TFileNameForSplitPartEvent OnFileNameForSplitPart;

  // The drive questions of disk sets (removable media, volume labels).
  void SetDriveQueries(TDriveQueries queries);

  // ---- operations
  // Makes sure the catalogue is read, retrying through OnInCompleteZip while
  // the archive is incomplete; releases the archive unless KeepZipOpen.
  void PrepareCatalogue();
  // Opens the archive when needed and reads the catalogue when there is none
  // or the file changed since it was read.
  void EnsureCatalogue();
  // Closes the archive unless KeepZipOpen.
  void ReleaseArchive();
  // Forgets the archive: stream, catalogue, end record and ZipName.
  void ClearCatalogue();
  // Finds the end record in the stream and reads the central directory.
  void ReadCatalogue(TStream& stream);
  // Rebuilds the sorted view in the given order; returns the mode.
  TZipSortMode ApplySortMode(TZipSortMode mode);

  // ---- catalogue
  int Count() const;
  // Index: position in the sorted view; EListError "Index %d is out of
  // range" outside 0 .. Count-1.
  WideString EntryFileName(int Index) const;
  WideString EntryPath(int Index) const;
  ByteString EntryComment(int Index);
  void SetEntryComment(int Index, const ByteString& comment);
  // The whole record at Index, for front ends that show more than the name.
  const TZipHeaderInfo& EntryInfo(int Index) const;
  ByteString ArchiveComment();
  void SetArchiveComment(const ByteString& comment);

  // ---- state, read-only
  const TEndCentral& EndRecord() const { return *endRecord_; }
  const WideString& ZipNameStem() const { return zipNameStem_; }
  bool RebuiltFromLocalHeaders() const { return rebuiltFromLocalHeaders_; }
  // Why the current catalogue was rebuilt; rrNone when it was not.
  TRebuildReason RebuildReason() const { return rebuiltFromLocalHeaders_ ? rebuildReason_ : rrNone; }
  // The distance by which the archive's offsets fall short of where its
  // records are in the file (bytes in front of it, offsets not adjusted);
  // every record read from the directory was moved by it.
  int64_t DirectoryShift() const { return directoryShift_; }
  int OpenDiskIndex() const { return openDiskIndex_; }
  int DiskCount() const { return diskCount_; }
  TDiskSetKind DiskSetKind() const { return diskSetKind_; }
  uint32_t CatalogueDate() const { return catalogueDate_; }
  bool ArchiveIsOpen() const { return archiveStream_ != nullptr; }

  // ==================================================== extraction side
  // UnZip, its published properties, its events and the decoding pipeline.
  // Code: zip/src/extraction/unzip*.cpp (unzip_run.h names their parts).

  // ---- events
  using TStartUnzipInfo = std::function<void(TObject* Sender, int NumFiles, int64_t TotalBytes, bool& StopNow)>;
  using TStartUnZipEvent = std::function<void(TObject* Sender, int FileIndex, WideString& FName, bool& Skip)>;
  using TPromptForOverwrite =
      std::function<void(TObject* Sender, bool& OverWriteIt, int FileIndex, WideString& FName)>;
  using TSkippingFile =
      std::function<void(TObject* Sender, TSkipReason Reason, const WideString& FName, int FileIndex, bool& Retry)>;
  using TBadPassword = std::function<void(TObject* Sender, int FileIndex, ByteString& NewPassword)>;
  using TBadCRC = std::function<void(TObject* Sender, uint32_t CalcCRC, uint32_t StoredCRC, int FileIndex)>;
  using TFilePercentDone = std::function<void(TObject* Sender, int Percent)>;
  using TTotalPercentDone = std::function<void(TObject* Sender, int Percent)>;
  using TEndUnZipEvent = std::function<void(TObject* Sender, int FileIndex, const WideString& FName)>;
  using TUnZipComplete = std::function<void(TObject* Sender, int FileCount)>;
  using THandleMessageEvent = std::function<void(TObject* Sender, int MessageID, const ByteString& Msg1,
                                                 const ByteString& Msg2, uint32_t flags, int& Return)>;
  // Raised on the calling thread when an entry's file, decoded and proved
  // good, is about to take the place of whatever stands at FName (a file or
  // a link), after the overwrite rule allowed it and before anything there
  // changes: the one moment a caller can keep the old file elsewhere. Not
  // raised when nothing stands at FName, nor when testing. An exception
  // thrown by the handler ends the run with the old file untouched.
  using TReplacingFile = std::function<void(TObject* Sender, int FileIndex, const WideString& FName)>;
  // Raised on the calling thread as an entry's file is about to be made,
  // before the component looks at its final name FName: the handler may
  // return that file itself, made new at FName by a create that fails
  // where anything, a link included, stands there (the component then
  // looks at what stands, as without the handler), open for writing, or
  // null (or a platform::Exception) for the component's own way (a temporary name beside FName, moved over it once
  // the entry proved good). A file given here is under its final name
  // while it is written, an exception to the rule that only a good entry
  // shows: only a caller that has written down FName as its run's own, and
  // removes it should the run not finish (a killed run too), may give one.
  // The component deletes it when the entry fails. Unassigned (the
  // default, and zipextract), every file takes the temporary name.
  using TCreateAtFinalName =
      std::function<std::unique_ptr<platform::File>(TObject* Sender, int FileIndex, const WideString& FName)>;

  TStartUnzipInfo OnStartUnZipInfo;
  TStartUnZipEvent OnStartUnZip;
  TPromptForOverwrite OnPromptForOverwrite;
  TSkippingFile OnSkippingFile;
  TBadPassword OnBadPassword;
  TBadCRC OnBadCRC;
  TFilePercentDone OnFilePercentDone;
  TTotalPercentDone OnTotalPercentDone;
  TEndUnZipEvent OnEndUnZip;
  TUnZipComplete OnUnZipComplete;
  THandleMessageEvent OnHandleMessage;
  TReplacingFile OnReplacingFile;
  TCreateAtFinalName OnCreateAtFinalName;
  // While testing (TestOnly): each piece of a chosen entry's decoded data,
  // in order, as the decoder hands it on, before the entry's checks are
  // done (the entry's outcome follows through OnEndUnZip, OnBadCRC or
  // OnSkippingFile). Assigned, it keeps the run on the calling thread, as
  // one worker would.
  using TDecodedData = std::function<void(TObject* Sender, int FileIndex, const uint8_t* Data, size_t Count)>;
  TDecodedData OnDecodedData;
  // Raised with RestoreMetadata for a symbolic-link entry that is written as
  // a plain file holding its target instead (Target, as stored): a target
  // that would lead out of DestDir, or a system that makes no such links.
  using TLinkRefused =
      std::function<void(TObject* Sender, int FileIndex, const WideString& FName, const ByteString& Target)>;
  TLinkRefused OnLinkRefused;

  // ---- properties
  const WideString& DestDir() const { return destDir_; }
  // One trailing backslash is dropped: C:\Dest\ is kept as C:\Dest, C:\ as C:.
  void SetDestDir(const WideString& value);
  const WideString& RootDir() const { return rootDir_; }
  // Kept with a trailing backslash (empty stays empty), and made the only
  // item of RelativePathList.
  void SetRootDir(const WideString& value);
  // Stored-folder prefixes dropped from entries' folders, first match wins.
  TWideStringList& RelativePathList() { return relativePathList_; }
  bool RecreateDirs() const { return recreateDirs_; }
  void SetRecreateDirs(bool value) { recreateDirs_ = value; }
  TUZOverwriteMode OverwriteMode() const { return overwriteMode_; }
  void SetOverwriteMode(TUZOverwriteMode value) { overwriteMode_ = value; }
  // Patterns choosing entries when DoAll is off; emptied by every run.
  TWideStringList& FilesList() { return filesList_; }
  bool DoAll() const { return doAll_; }
  void SetDoAll(bool value) { doAll_ = value; }
  // Patterns leaving entries out that DoAll or FilesList chose; emptied by
  // every run.
  TWideStringList& ExcludeList() { return excludeList_; }
  bool RetainAttributes() const { return retainAttributes_; }
  void SetRetainAttributes(bool value) { retainAttributes_ = value; }
  // What the Unix and Windows peers keep, off unless asked for: the stored
  // Unix mode of each file and folder (never set-ID or sticky bits; an
  // entry without one gets 0666, a folder 0777, under the creation mask),
  // the times of the NTFS and extended-time extra fields before the DOS
  // time, folder times and modes set once their contents are in, and
  // symbolic-link entries made as links when their target stays inside
  // DestDir (OnLinkRefused otherwise). A file is private to its owner
  // until it is complete.
  bool RestoreMetadata() const { return restoreMetadata_; }
  void SetRestoreMetadata(bool value) { restoreMetadata_ = value; }
  // Temporary files that a killed run left beside final names (the pattern's
  // names) are removed from each folder this run writes into, when no live
  // run holds them; this run holds its own while they are pending. POSIX
  // only; off unless asked for (the setup's journal recovers its own).
  bool RemoveDeadTemporaries() const { return removeDeadTemporaries_; }
  void SetRemoveDeadTemporaries(bool value) { removeDeadTemporaries_ = value; }
  bool ReplaceReadOnly() const { return replaceReadOnly_; }
  void SetReplaceReadOnly(bool value) { replaceReadOnly_ = value; }
  TBlockMode BlockMode() const { return blockMode_; }
  void SetBlockMode(TBlockMode value) { blockMode_ = value; }
  // The component's version stamp: fixed, whatever is written.
  int ThisVersion() const { return 451; }
  void SetThisVersion(int) {}
  int ThisBuild() const { return 1; }
  void SetThisBuild(int) {}
  ByteString ThisReleaseLevel() const { return "Release"; }
  void SetThisReleaseLevel(const ByteString&) {}
  // The archive password: 8-bit characters, used as they are.
  const ByteString& Password() const { return password_; }
  void SetPassword(const ByteString& value) { password_ = value; }
  // Testing instead of extracting: every chosen entry is decoded and checked
  // as UnZip would, into a sink that keeps nothing. No folder or file is
  // created, replaced, timed or deleted, and the overwrite rule is not asked.
  bool TestOnly() const { return testOnly_; }
  void SetTestOnly(bool value) { testOnly_ = value; }
  // How many threads UnZip decodes on. With more than one, the entries
  // after the current one are decoded ahead while the calling thread still
  // raises every event in order; files, events and result are those of a
  // run on one thread. 1 decodes everything on the calling thread. Starts
  // as the number of processors, at most 8; values below 1 are taken as 1.
  int Workers() const { return workers_; }
  void SetWorkers(int value) { workers_ = value < 1 ? 1 : value; }
  // What those threads ask of the system (extraction/decode_ahead.h); null
  // (the default) takes the system's own answers.
  void SetWorkerSystem(std::shared_ptr<const TWorkerSystem> system) { workerSystem_ = std::move(system); }

  // Inside OnBadCRC: how the entry's decoded data compares in size with the
  // size the entry declares: 0 the same (only the CRC differs), 1 larger
  // (decoding stopped where it passed that size), -1 smaller.
  int DecodedSizeOrder() const { return decodedSizeOrder_; }
  // Inside OnSkippingFile with srCreateError: why the file could not be made,
  // in the system's words where it gave any (empty when nothing is known).
  const std::string& CreateErrorReason() const { return systemReason_; }
  // During UnZip, and after an UnZip that ended on an error: the index (in
  // the sorted view) of the entry in hand, from its first step to its last;
  // -1 between entries, before the first and after a run that finished.
  int EntryInHand() const { return entryInHand_; }

  // After UnZip, also one that ended on an error: the temporary names in
  // DestDir that could not be removed (a staging folder of this run whose
  // file something still held, or a dead run's that would not go). Empty
  // normally; a later run into the same destination tries them again.
  const std::vector<WideString>& LeftBehind() const { return leftBehind_; }

  // ---- operation
  // Extracts the chosen entries of ZipName into DestDir; returns the number
  // extracted (folders included when RecreateDirs is on).
  int UnZip();

 protected:
  // ---- hook points of the catalogue reader
  // Rebuilds the catalogue from the local headers of ArchiveStream; true
  // when at least the first header was found.
  virtual bool RecoverFromLocalHeaders();
  // Closes the open disk and opens disk n (counted from 1) of a disk set;
  // returns the new ArchiveStream.
  virtual TStream* OpenDisk(int n);
  // On a disk set, an entry whose local header is not where its record
  // says is reported with the disk it was looked for on.
  void CheckEntryStart(TStream& stream, const TZipHeaderInfo& entry);
  // The sizes of the parts of a split archive, in order; false (and none)
  // when the set is on removable disks, a handler names the parts or a
  // part cannot be opened.
  bool PartSizes(std::vector<uint64_t>& sizes) const;
  // Completes the matching record of a rebuilt catalogue from a central
  // record read after the scan; the record itself is dropped afterwards.
  virtual void MergeCentralRecord(TZipHeaderInfo& record);

  // ---- state shared with the extraction side
  TStream* ArchiveStream() const { return archiveStream_.get(); }
  TSortedZip* SortedView() const { return sortedView_; }
  TSortedZip* Catalogue() const { return catalogue_.get(); }

 private:
  void OpenArchiveStream();
  void CloseArchiveStream();
  void FreeCatalogue();
  void ReadCentralDirectory(TStream*& current);
  // Where the end record places the directory and the archive's start
  // (directoryShift_, archiveStart_), and the central offset to read from.
  void FindArchiveStart(TStream& stream);
  // Moves a directory record's local header offset by directoryShift_.
  void ShiftRecord(TZipHeaderInfo& record) const;
  void CheckIndex(int Index) const;
  TZipHeaderInfo& ItemAt(int Index) const;
  uint32_t StreamDate(TStream& stream) const;
  [[noreturn]] void RaiseBadZip();
  // The disk-set part of the catalogue reader and OpenDisk (catalogue/disksets.cpp).
  TDiskSetKind KindOfDiskSet() const;
  WideString PartFileName(int n) const;
  WideString AskForDisk(int n, WideString fname);
  // The component's message routine: OnHandleMessage when assigned, else
  // the system's message box. The answer is the button chosen.
  int ShowMessage(int id, const ByteString& msg1, const ByteString& msg2, uint32_t flags);
  // The drive queries in use: the ones set, else the system's.
  TDriveQueries Drives() const;

  // catalogue-side state
  WideString zipName_;
  WideString zipNameStem_;
  WideString givenZipName_;  // the name as set: the last part of a split archive
  TZipSortMode sortMode_ = ByNone;
  TIncompleteZipMode incompleteZipMode_ = izAssumeMulti;
  bool keepZipOpen_ = false;
  TOEMConvert oemConvert_ = oemFlexible;
  bool doProcessMessages_ = true;
  bool flushFilesOnClose_ = false;
  std::unique_ptr<TStream> archiveStream_;
  std::unique_ptr<platform::File> zipFile_;  // SetZipFile's
  std::unique_ptr<TSortedZip> catalogue_;
  TSortedZip* sortedView_ = nullptr;  // the catalogue itself, or ownedView_
  std::unique_ptr<TSortedZip> ownedView_;
  std::unique_ptr<TEndCentral> endRecord_;
  uint32_t catalogueDate_ = 0;  // DOS date-time of the archive file; 0: none
  bool rebuiltFromLocalHeaders_ = false;
  bool endRecordFound_ = false;  // the last read found an end record (or its configuration file)
  int64_t scanShift_ = 0;        // distance by which the directory's offsets fall short, after a scan
  int64_t directoryShift_ = 0;   // the same, shown by a central record where the end record places the directory
  int64_t archiveStart_ = 0;     // where the end record places the archive's first byte; 0: unknown
  TRebuildReason rebuildReason_ = rrNone;
  int openDiskIndex_ = 0;
  int diskCount_ = 1;
  TDiskSetKind diskSetKind_ = dskNone;
  std::unique_ptr<TDriveQueries> driveQueries_;

  // ==================================================== extraction-side state
  friend class TUnzipRun;
  WideString destDir_;
  WideString rootDir_;
  TWideStringList relativePathList_;
  bool recreateDirs_ = false;
  TUZOverwriteMode overwriteMode_ = Prompt;
  TWideStringList filesList_;
  TWideStringList excludeList_;
  bool doAll_ = false;
  bool retainAttributes_ = true;
  bool replaceReadOnly_ = false;
  TBlockMode blockMode_ = bmStandard;
  ByteString password_;
  bool testOnly_ = false;
  int workers_ = DefaultWorkers();
  std::shared_ptr<const TWorkerSystem> workerSystem_;
  bool restoreMetadata_ = false;
  bool removeDeadTemporaries_ = false;
  int decodedSizeOrder_ = 0;
  std::string systemReason_;
  int entryInHand_ = -1;
  std::vector<WideString> leftBehind_;
};

// Removes the temporary files of entries still being written. An entry is
// written under a temporary name and gets its own name only once it proved
// good; a handler that ends the process from inside UnZip (the installer's
// Cancel) calls this first, so that nothing half-written stays behind.
// Until the next UnZip begins, no output file can be created any more: a
// worker thread still decoding ahead cannot leave one behind either.
void DiscardPendingOutput();

}  // namespace zipcomp
