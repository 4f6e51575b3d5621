// One entry of a run, from its local header to its file under its final
// name: the password, the overwrite rule, the output file, the decoding, the
// outcome, the metadata and links, and the ending every placed entry shares.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/discard_stream.h"
#include "base/zipformat.h"
#include "base/zipmessages.h"
#include "catalogue/endcentral.h"
#include "catalogue/sortedzip.h"
#include "extraction/entry_start.h"
#include "extraction/output_paths.h"
#include "platform/unnamed_file.h"
#include "base/streams.h"
#include "extraction/unzip_run.h"

namespace zipcomp {

namespace {

// The question of the Prompt mode is cut to this many characters.
constexpr size_t kPromptLimit = 300;
using outputfiles::TOutputFile;

// The output of a test run whose caller takes the decoded data: each piece
// goes to OnDecodedData, and nothing is kept.
class TDecodedDataStream final : public TStream {
 public:
  TDecodedDataStream(TZipExtractor& z, int index) : z_(z), index_(index) {}
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void* buffer, int64_t count) override {
    if (count <= 0) return 0;
    z_.OnDecodedData(&z_, index_, static_cast<const uint8_t*>(buffer), static_cast<size_t>(count));
    sink_.Write(buffer, count);
    return count;
  }
  int64_t Seek(int64_t offset, SeekOrigin origin) override { return sink_.Seek(offset, origin); }
  int64_t Size() override { return sink_.Size(); }
  bool SetSize(int64_t size) override { return sink_.SetSize(size); }

 private:
  TZipExtractor& z_;
  int index_;
  TDiscardStream sink_;
};

}  // namespace

void TUnzipRun::ProcessEntry(int index) {
  repeatEntry_ = false;
  shownAlready_ = 0;
  working_.Assign(*z_.SortedView()->Entry(index));
  const bool testOnly = z_.TestOnly();
  TTakenJob job(ahead_.get(), ahead_ ? ahead_->Take(index) : nullptr);
  ScheduleAhead(index);

  // A rebuilt entry whose local header the file ends inside: nothing of it
  // can be read, nameless or not.
  if (working_.DataEnd == eeHeaderCut) {
    SkipEntry(srDataEndUnknown, StoredPath(), index);
    return;
  }

  uint16_t localNameLength = 0, localExtraLength = 0;
  TStream* stream = ReadLocalHeader(testOnly, localNameLength, localExtraLength);

  const WideString folder = outputpaths::BuildOutputFolder(z_.DestDir(), z_.RecreateDirs(), working_.Directory(),
                                                           z_.RelativePathList());
  if (working_.FileName().empty()) {
    MakeFolderEntry(index, folder, testOnly);
    return;
  }

  WideString fname = folder + outputpaths::SafeFileName(working_.FileName());
  bool skip = false;
  if (z_.OnStartUnZip) z_.OnStartUnZip(&z_, index, fname, skip);
  if (skip) return;

  // A rebuilt entry without sizes to check its data against would come out
  // as whatever its header's zeros say: it fails instead.
  if (working_.DataEnd != eeKnown) {
    SkipEntry(srDataEndUnknown, StoredPath(), index);
    return;
  }

  // The entry's bytes as its local header places them, before any of them
  // is read.
  const uint64_t headerEnd = AddClamped(working_.LocalHeaderOffset64(),
                                        uint64_t{zipformat::local::kSize} + localNameLength + localExtraLength);
  CheckDataEnd(index, AddClamped(headerEnd, working_.CompressedSize64()));

  if (!testOnly) {
    if (!Retrying(srUnsafePath, fname, index, [&] { return FolderReady(outputpaths::FolderPartWithSlash(fname)); })) {
      SkipAccounting();
      return;
    }
  }

  // A worker's result is used only where it equals what this thread would
  // make; otherwise the entry is decoded here. What the overwrite rule
  // keeps is not waited for.
  TRuleVerdict seen = TRuleVerdict::Ask;
  bool looked = false;
  if (job && WeighJob(index, fname, job, seen, looked)) return;

  int64_t compressed = static_cast<int64_t>(std::min<uint64_t>(working_.CompressedSize64(), INT64_MAX));
  if (!job && working_.IsEncrypted() && !PasswordCheck(index, *stream, compressed)) {
    SkipEntry(srBadPassword, StoredPath(), index);
    return;
  }

  if (!testOnly && !OverwriteAllowed(index, fname, looked ? &seen : nullptr)) {
    SkipEntry(srNoOverwrite, fname, index);
    return;
  }

  if (job) {
    switch (UseJob(index, fname, job)) {
      case TPlacing::Done:
        return;
      case TPlacing::Redo:
        // Decoded here after all, as if no worker had been: the worker
        // checked the same password on the same bytes, so the check here
        // passes without a question.
        job.Drop();
        if (working_.IsEncrypted() && !PasswordCheck(index, *stream, compressed)) {
          SkipEntry(srBadPassword, StoredPath(), index);
          return;
        }
        break;
    }
  }

  DecodeHere(index, fname, testOnly, stream, compressed, localNameLength, localExtraLength);
}

TStream* TUnzipRun::ReadLocalHeader(bool testOnly, uint16_t& localNameLength, uint16_t& localExtraLength) {
  TStream* stream = z_.ArchiveStream();
  if (!working_.FileName().empty()) {
    // A disk after the last (0 to OpenDisk) is the set ending too early.
    const uint32_t disk = working_.StartDisk32();
    if (SpansDisks() && disk != static_cast<uint32_t>(z_.OpenDiskIndex()))
      stream = z_.OpenDisk(disk <= z_.EndRecord().ThisDisk32() ? static_cast<int>(disk) + 1 : 0);
    z_.CheckEntryStart(*stream, working_);
    if (z_.RestoreMetadata()) {
      // The extra field holds the exact times.
      std::vector<uint8_t> extra;
      SeekEntryData(*stream, working_.LocalHeaderOffset64(), localNameLength, localExtraLength, &extra);
      meta_ = entrymeta::ForEntry(working_, false, extra.data(), extra.size(), creationMask_);
    } else {
      SeekEntryData(*stream, working_.LocalHeaderOffset64(), localNameLength, localExtraLength);
    }
  } else if (z_.RestoreMetadata() && !testOnly) {
    // A folder's times are in its local header's extra field too; a header
    // that cannot be read leaves it the time of its making.
    std::vector<uint8_t> extra;
    try {
      uint16_t nameLength = 0, extraLength = 0;
      if (SpansDisks() || !SeekEntryData(*stream, working_.LocalHeaderOffset64(), nameLength, extraLength, &extra))
        extra.clear();
    } catch (const std::exception&) {
      extra.clear();
    }
    meta_ = entrymeta::ForEntry(working_, true, extra.data(), extra.size(), creationMask_);
  }
  return stream;
}

void TUnzipRun::MakeFolderEntry(int index, const WideString& folder, bool testOnly) {
  if (!testOnly) {
    // A link on the way may be taken away while the handler asks: Retry
    // walks the path again.
    if (!Retrying(srUnsafePath, folder, index, [&] { return FolderReady(folder); })) return;
    if (z_.RetainAttributes()) platform::SetAttributes(folder, working_.ExternalAttributes);
    if (z_.RestoreMetadata()) folderMeta_.emplace_back(folder, meta_);
  }
  ++filesDone_;
}

bool TUnzipRun::WeighJob(int index, const WideString& fname, TTakenJob& job, TRuleVerdict& seen, bool& looked) {
  looked = true;
  const bool linkFirst = LinksFirst(*job);
  if ((!linkFirst && RuleKeeps(working_, fname, &seen)) || !TakeOverUsable(job)) {
    job.Drop();
    looked = false;
  } else if (linkFirst) {
    if (LinkedAtOnce(index, fname, job)) return true;
    // Something stands at the name, or the job made no good file: the
    // rule looks now, as it would have.
    if (RuleKeeps(working_, fname, &seen)) {
      job.Drop();
      looked = false;
    }
  }
  // Without a message pump, nothing ran meanwhile but the wait for the
  // job: the rule's look stands, and is not taken twice.
  if (looked && (pump_ || seen == TRuleVerdict::Ask)) looked = false;
  return false;
}

void TUnzipRun::DecodeHere(int index, const WideString& fname, bool testOnly, TStream* stream, int64_t compressed,
                           uint16_t localNameLength, uint16_t localExtraLength) {
  TOutputFile output;
  if (!CreateOutput(index, fname, output)) {
    SkipAccounting();
    return;
  }

  TDecodeEntry entry;
  entry.method = working_.EffectiveMethod();
  entry.bitFlags = working_.BitFlags;
  entry.encrypted = working_.IsEncrypted();
  entry.aesStrength = working_.AesStrength;
  entry.compressedSize = compressed;
  entry.uncompressedSize = working_.UncompressedSize64();
  entry.localHeaderOffset = working_.LocalHeaderOffset64();
  entry.localNameLength = localNameLength;
  entry.localExtraLength = localExtraLength;

  // A run-ending error from here on leaves through TOutputFile, which
  // deletes the partial file before the error reaches the caller.
  TDecodeEnd end;
  try {
    end = pipeline_.Decode(stream, entry, output.Stream(), !z_.Password().empty(), *this);
  } catch (const EZCompressionError&) {
    // The header check lets one wrong password in 256 through, and its
    // garbage then fails to inflate. That is the password's fault, not
    // damage to the archive: the entry is bad and the password handling
    // decides, instead of the whole run ending.
    if (!entry.encrypted) throw;
    end = TDecodeEnd::Garbled;
  }
  const bool aes = entry.encrypted && entry.aesStrength != 0;
  const bool aesCodeOk = aes && pipeline_.AesCodeMatches(*stream);

  const bool good = OutcomeIsGood(end, aesCodeOk);
  // A good file takes the entry's time through its own handle as it closes.
  if (good && !testOnly) SetAtClose(output);
  output.Close();
  if (!good) {
    BadOutcome(index, pipeline_.Crc(), end, pipeline_.BytesWritten());
    // `output` deletes the file now; an older file of that name stays.
    return;
  }
  if (!testOnly && z_.RestoreMetadata() && meta_.isLink) {
    output.LetGoOfHandle();
    if (MakeLink(index, fname, output)) return;
    ApplyMetadata(output.Path());
  }
  EndPlaced(index, fname, testOnly ? nullptr : &output, !testOnly);
}

bool TUnzipRun::PasswordCheck(int index, TStream& stream, int64_t& compressed) {
  const int strength = working_.AesStrength;
  const int64_t overhead = TDecodePipeline::EncryptionOverhead(strength);
  const uint8_t check = TTraditionalCipher::CheckByte(working_.HasDataDescriptor(), working_.ModifiedDateTime,
                                                      working_.Crc32);
  for (;;) {
    if (PasswordFits(pipeline_, stream, strength, z_.Password(), check)) {
      compressed -= overhead;
      return true;
    }
    if (!FireBadPassword(index)) return false;
    // A failed AES check leaves the stream where the salt starts; the
    // traditional header was read.
    if (strength == 0) stream.Seek(-overhead, SeekOrigin::Current);
  }
}

bool TUnzipRun::FireBadPassword(int index) {
  if (!z_.OnBadPassword) return false;
  ByteString newPassword = z_.Password();
  z_.OnBadPassword(&z_, index, newPassword);
  if (newPassword == z_.Password()) return false;
  z_.SetPassword(newPassword);
  return true;
}

bool TUnzipRun::OverwriteAllowed(int index, WideString& fname, const TRuleVerdict* seen) {
  switch (seen != nullptr ? *seen : OverwriteRuleVerdict(z_.OverwriteMode(), working_.ModifiedDateTime, fname)) {
    case TRuleVerdict::Write:
      return true;
    case TRuleVerdict::Keep:
      return false;
    case TRuleVerdict::Ask:
      break;
  }
  if (z_.OnPromptForOverwrite) {
    bool overwrite = false;
    z_.OnPromptForOverwrite(&z_, overwrite, index, fname);
    return overwrite;
  }
  ByteString text = ZipMessage(kMsgReplaceExisting);
  const size_t at = text.find("%s");
  if (at != ByteString::npos) text.replace(at, 2, platform::WideToAnsi(working_.FileName()));
  if (text.size() > kPromptLimit) text.resize(kPromptLimit);
  return z_.ShowMessage(kMsgReplaceExisting, text, "File Exists Alert", platform::kMbYesNo) == platform::kIdYes;
}

bool TUnzipRun::FolderReady(const WideString& folder) {
  // Entries come folder by folder: the folder of the previous file needs no
  // second walk.
  if (!folder.empty() && folder == readyFolder_) return true;
  std::vector<WideString> made;
  if (outputfiles::MakeFolderBelow(z_.DestDir(), folder, &made) == outputfiles::TFolderOutcome::LinkInPath)
    return false;
  readyFolder_ = folder;
  if (ahead_ && !made.empty() && made.back().size() + 1 == folder.size() &&
      folder.compare(0, made.back().size(), made.back()) == 0) {
    if (madeFolders_.size() == 8) madeFolders_.pop_front();
    madeFolders_.push_back(folder);
  }
  SweepFolder(folder);
  // Entries after this one that a worker decoded into memory while their
  // folder was not there yet can be written by the workers now.
  if (ahead_ && !z_.TestOnly()) ahead_->FolderMade(folder);
  return true;
}

bool TUnzipRun::FinalNameUsable(const WideString& fname) {
  finalKind_ = platform::GetPathKind(fname);
  switch (finalKind_) {
    case platform::PathKind::None:
    case platform::PathKind::Link:
      // A link at the name is replaced by the new file, never written through.
      return true;
    case platform::PathKind::Folder:
      z_.systemReason_ = "a folder stands at its name";
      return false;
    case platform::PathKind::File:
      break;
  }
  if (!platform::IsFileFree(fname)) {
    z_.systemReason_ = "another program holds the file at its name";
    return false;
  }
  const uint32_t attributes = platform::GetAttributes(fname);
  const bool usable = z_.ReplaceReadOnly() || attributes == platform::kInvalidAttributes ||
                      !(attributes & platform::kAttrReadOnly);
  if (!usable) z_.systemReason_ = "the file at its name is read-only";
  return usable;
}

bool TUnzipRun::CreateOutput(int index, const WideString& fname, TOutputFile& output) {
  if (z_.TestOnly()) {
    if (z_.OnDecodedData) {
      output.Open(std::make_unique<TDecodedDataStream>(z_, index), fname, false);
    } else {
      output.Open(std::make_unique<TDiscardStream>(), fname, false);
    }
    return true;
  }
  // Whether the file can take the final name is asked now, before any
  // decoding, so that a file held open by another program is reported
  // (and retried) at the same point as a file that cannot be created.
  // The caller's file under the final name is an atomic create-new, which
  // fails where anything stands: made, it answers the look at the name.
  // A link entry's data is its target, written to a file of its own.
  std::unique_ptr<platform::File> made;
  if (z_.OnCreateAtFinalName && !(z_.RestoreMetadata() && meta_.isLink)) {
    try {
      made = z_.OnCreateAtFinalName(&z_, index, fname);
    } catch (const platform::Exception&) {
      // Something stands there: looked at below.
    }
  }
  return Retrying(srCreateError, fname, index, [&] {
    if (made) finalKind_ = platform::PathKind::None;
    if (!made && !FinalNameUsable(fname)) return false;
    try {
      WideString path;
      std::unique_ptr<TLFNFileStream> stream;
      const bool atFinalName = made != nullptr;
      if (atFinalName) {
        path = fname;
        stream = outputfiles::AdoptNewFile(std::move(made), fname, z_.FlushFilesOnClose());
      } else {
        stream = outputfiles::CreateTemporaryFile(outputpaths::FolderPartWithSlash(fname), z_.FlushFilesOnClose(),
                                                  path);
      }
      // Private until complete, when its own mode keeps from others what
      // a new file would show them.
      if (z_.RestoreMetadata() && meta_.mode >= 0 && ((0666u & ~creationMask_) & ~static_cast<uint32_t>(meta_.mode) & 066u))
        stream->Handle().SetMetadata(0600, platform::FileTimes());
      output.Open(std::move(stream), path, true, atFinalName);
      return true;
    } catch (const platform::Exception& e) {
      // What the failed attempt opened is gone already.
      z_.systemReason_ = e.what();
      return false;
    }
  });
}

bool TUnzipRun::FinalNameReady(int index, const WideString& fname) {
  if (Retrying(srCreateError, fname, index, [&] { return FinalNameUsable(fname); })) return true;
  SkipAccounting();
  return false;
}

bool TUnzipRun::Retrying(TSkipReason reason, const WideString& name, int index, const std::function<bool()>& attempt) {
  while (!attempt()) {
    FireSkipping(reason, name, index);
    if (!retry_) return false;
  }
  return true;
}

bool TUnzipRun::CommitOutput(int index, const WideString& fname, TOutputFile& output) {
  // Made under its final name, where nothing stood: nothing is replaced.
  if (output.AtFinalName() && output.Commit(fname)) return true;
  bool told = false;
  return Retrying(srCreateError, fname, index, [&] {
    // The caller hears of a replacement once, as late as it can: only a good
    // entry reaches this point, and what stands at the name is looked at now.
    if (!told && z_.OnReplacingFile && platform::GetPathKind(fname) != platform::PathKind::None) {
      told = true;
      z_.OnReplacingFile(&z_, index, fname);
    }
    // Only a file that stood at the name before decoding can carry them.
    if (z_.ReplaceReadOnly() && finalKind_ == platform::PathKind::File) {
      // Read-only, hidden and system files refuse to be replaced on Windows.
      constexpr uint32_t kGuarded = platform::kAttrReadOnly | platform::kAttrHidden | platform::kAttrSystem;
      const uint32_t attributes = platform::GetAttributes(fname);
      if (attributes != platform::kInvalidAttributes && (attributes & kGuarded))
        platform::SetAttributes(fname, attributes & ~kGuarded);
    }
    return output.Commit(fname);
  });
}

bool TUnzipRun::EndPlaced(int index, const WideString& fname, TOutputFile* output, bool retainAttributes,
                          const WideString* madeIn) {
  if (output != nullptr && !CommitOutput(index, fname, *output)) return false;
  if (madeIn != nullptr) {
    // An unnamed file made in another folder than its own (a handler moved
    // the entry) takes what its own passes on.
    const WideString folder = outputpaths::FolderPartWithSlash(fname);
    if (folder != *madeIn) platform::TakeFolderInheritance(fname, folder);
  }
  if (retainAttributes && (output == nullptr || !output->AttributesGiven())) RetainAttributesOf(fname);
  if (z_.OnEndUnZip) z_.OnEndUnZip(&z_, index, fname);
  ++filesDone_;
  return true;
}

bool TUnzipRun::OutcomeIsGood(TDecodeEnd end, bool aesCodeOk) const {
  return DecodedEntryIsGood(end, pipeline_.BytesWritten(), pipeline_.Crc(), working_.UncompressedSize64(),
                            working_.Crc32, working_.IsEncrypted() && working_.AesStrength != 0, aesCodeOk);
}

void TUnzipRun::BadOutcome(int index, uint32_t crc, TDecodeEnd end, uint64_t written) {
  if (working_.IsEncrypted()) {
    // A wrong password can pass the header check by chance; a bad result is
    // taken as that rather than as damage.
    if (FireBadPassword(index)) repeatEntry_ = true;
    if (!repeatEntry_) {
      FireSkipping(srBadDecryptedData, StoredPath(), index);
    }
  } else if (z_.OnBadCRC) {
    const uint64_t declared = working_.UncompressedSize64();
    z_.decodedSizeOrder_ = end == TDecodeEnd::TooLarge || written > declared ? 1 : written < declared ? -1 : 0;
    z_.OnBadCRC(&z_, crc, working_.Crc32, index);
    z_.decodedSizeOrder_ = 0;
  }
}

void TUnzipRun::SweepFolder(const WideString& folder) {
  if (!z_.RemoveDeadTemporaries() || !swept_.insert(folder).second) return;
  for (const WideString& left : outputfiles::RemoveDeadTemporaryFiles(folder)) z_.leftBehind_.push_back(left);
}

void TUnzipRun::RetainAttributesOf(const WideString& fname) {
  if (!z_.RetainAttributes()) return;
#ifndef _WIN32
  if (z_.RestoreMetadata()) return;
#endif
  platform::SetAttributes(fname, working_.ExternalAttributes);
}

void TUnzipRun::SetAtClose(TOutputFile& output) {
  output.SetTimeAtClose(TZipHeaderInfo::SanitizeDosDateTime(working_.ModifiedDateTime));
  SetMetadataAtClose(output);
  SetAttributesAtClose(output);
}

void TUnzipRun::SetAttributesAtClose(TOutputFile& output) {
  // Through the handle that wrote the file where the system takes them so
  // (Windows), sparing an open of the file by its name afterwards.
  if (!z_.RetainAttributes()) return;
#ifndef _WIN32
  if (z_.RestoreMetadata()) return;
#endif
  output.SetAttributesAtClose(working_.ExternalAttributes);
}

void TUnzipRun::SetMetadataAtClose(TOutputFile& output) {
  if (z_.RestoreMetadata() && !meta_.isLink) output.SetMetadataAtClose(meta_.mode, meta_.times);
}

void TUnzipRun::ApplyMetadata(const WideString& path) {
  if (z_.RestoreMetadata() && !path.empty()) platform::SetPathMetadata(path, meta_.mode, meta_.times);
}

bool TUnzipRun::MakeLink(int index, const WideString& fname, TOutputFile& output) {
  // The decoded data is the link's target, which no system takes longer
  // than this.
  constexpr int64_t kLongestTarget = 4095;
  std::string target;
  try {
    auto file = platform::File::Open(output.Path(), platform::kModeReadShareAll | platform::kModeRegularOnly);
    target.resize(static_cast<size_t>(kLongestTarget) + 1);
    target.resize(static_cast<size_t>(std::max<int64_t>(file->Read(&target[0], kLongestTarget + 1), 0)));
  } catch (const platform::Exception&) {
    return false;
  }
  const WideString folder = outputpaths::FolderPartWithSlash(fname);
  if (target.size() <= static_cast<size_t>(kLongestTarget) && entrymeta::LinkStaysInside(z_.DestDir(), fname, target)) {
    // The link is made under a temporary name of its own, which a file
    // reserves first, and then takes the entry's name as a file would.
    WideString linkName;
    try {
      outputfiles::CreateTemporaryFile(folder, false, linkName).reset();
    } catch (const platform::Exception&) {
      linkName.clear();
    }
    if (!linkName.empty()) {
      TOutputFile link;
      link.Adopt(linkName);
      if (platform::DeleteFileAt(linkName) && platform::MakeSymbolicLink(linkName, target)) {
        output.Discard();
        // A link takes no attributes.
        EndPlaced(index, fname, &link, false);
        return true;
      }
    }
  }
  // A plain file holding the target, with a word.
  meta_.mode = static_cast<int>(0666u & ~creationMask_);
  if (z_.OnLinkRefused) z_.OnLinkRefused(&z_, index, fname, target);
  return false;
}

void TUnzipRun::SkipEntry(TSkipReason reason, const WideString& fname, int index) {
  FireSkipping(reason, fname, index);
  SkipAccounting();
}

void TUnzipRun::FireSkipping(TSkipReason reason, const WideString& fname, int index) {
  if (z_.OnSkippingFile) z_.OnSkippingFile(&z_, reason, fname, index, retry_);
  z_.systemReason_.clear();
}

}  // namespace zipcomp
