// Taking over what a worker decoded ahead: its data in memory written here,
// its unnamed or staged file given the entry's name, and its progress shown
// as if this thread had decoded the entry; a result that would differ from
// this thread's own sends the entry back to be decoded here.
#include <cstdint>
#include <vector>

#include "base/zipmessages.h"
#include "extraction/output_paths.h"
#include "platform/unnamed_file.h"
#include "base/streams.h"
#include "extraction/unzip_run.h"

namespace zipcomp {

bool TUnzipRun::TakeOverUsable(TTakenJob& job) {
  // What the worker was given must still be what this thread would use.
  // The name is not among it: the bytes (or the staged file) go wherever
  // the entry goes now, a name changed by a handler included.
  const TAheadRequest& r = job->request;
  if (r.testOnly != z_.TestOnly() || r.flushOnClose != z_.FlushFilesOnClose() ||
      r.retainAttributes != z_.RetainAttributes() || r.attributesOnUnnamed != AttributesOnUnnamed() ||
      r.restoreMetadata != (z_.RestoreMetadata() && !z_.TestOnly()) || (r.restoreMetadata && r.mode != meta_.mode))
    return false;
  if (working_.IsEncrypted() && r.password != z_.Password()) return false;
  // A password that did not fit, or anything else that stopped the worker
  // before decoding, is met again here in its own order.
  return ahead_->WaitStarted(*job, pump_);
}

TUnzipRun::TPlacing TUnzipRun::UseJob(int index, const WideString& fname, TTakenJob& job) {
  if (z_.TestOnly()) {
    TOutputFile none;
    return FinishTakenOver(index, fname, job, none);
  }
  if (job->request.inMemory) return WriteFromMemory(index, fname, job);
  return PlaceTakenOver(index, fname, job);
}

TUnzipRun::TPlacing TUnzipRun::WriteFromMemory(int index, const WideString& fname, TTakenJob& job) {
  ahead_->WaitDone(*job, pump_);
  if (job->result != TAheadJob::Result::Decoded) return TPlacing::Redo;
  if (job->unnamed) return LinkUnnamed(index, fname, job);
  ahead_->Used();
  // From here on as if this thread decoded the entry, block by block: the
  // same file, folder and events, the decoding left out.
  TOutputFile output;
  if (!CreateOutput(index, fname, output)) {
    SkipAccounting();
    return TPlacing::Done;
  }
  const std::vector<uint8_t>& data = job->data;
  uint64_t written = 0;
  ReplayProgress(job->blocks, written, true, [&](uint64_t at, uint32_t count) {
    if (at + count > data.size() || output.Stream().Write(data.data() + at, count) < static_cast<int64_t>(count))
      throw ECantWriteUCF(ZipMessage(kMsgCantWriteUCF));
  });
  if (job->end == TDecodeEnd::NoDecoder) NoDecoder(job->request.entry.method);
  if (!job->good) {
    output.Close();
    BadOutcome(index, job->crc, job->end, job->written);
    return TPlacing::Done;
  }
  SetAtClose(output);
  output.Close();
  job.Drop();
  EndPlaced(index, fname, &output, true);
  return TPlacing::Done;
}

TUnzipRun::TPlacing TUnzipRun::LinkUnnamed(int index, const WideString& fname, TTakenJob& job) {
  // The worker wrote the good file, unnamed, into the folder the entry had
  // then. The steps and events are those of CreateOutput and CommitOutput.
  TOutputFile output;
  GiveUnnamedMetadata(*job);
  const bool named = NameAtOnce(fname, *job->unnamed);
  if (!named) {
    if (!FinalNameReady(index, fname)) return TPlacing::Done;
    // Where this thread would create the file, the worker's takes a name
    // in the entry's folder; no progress of the entry shows before.
    if (!NameWorkersFile(fname, *job->unnamed, output)) return TPlacing::Redo;
  }
  uint64_t written = 0;
  ReplayProgress(job->blocks, written, true);
  ahead_->Used();
  return EndUnnamed(index, fname, job, named ? nullptr : &output);
}

bool TUnzipRun::LinksFirst(const TAheadJob& job) const {
#ifdef _WIN32
  // No unnamed files: a job in memory is written here, after the rule's
  // look.
  (void)job;
  return false;
#else
  // Only where nothing between the rule's look and the link can be seen:
  // no message pump, no progress handler (NameAtOnce), a file in memory.
  return job.request.inMemory && !z_.TestOnly() && !pump_ && !z_.OnFilePercentDone && !z_.OnTotalPercentDone;
#endif
}

bool TUnzipRun::LinkedAtOnce(int index, const WideString& fname, TTakenJob& job) {
  // A good unnamed file that takes the name in one step shows that nothing
  // stood there, which every overwrite rule writes over: the rule need not
  // look first. The steps after are those of LinkUnnamed.
  ahead_->WaitDone(*job, pump_);
  if (job->result != TAheadJob::Result::Decoded || !job->good || !job->unnamed) return false;
  GiveUnnamedMetadata(*job);
  if (!NameAtOnce(fname, *job->unnamed)) return false;
  ahead_->Used();
  EndUnnamed(index, fname, job, nullptr);
  return true;
}

bool TUnzipRun::NameAtOnce(const WideString& fname, const platform::File& file) {
  // Nothing at the name, and no handler to see what stands there before
  // the entry ends: the good file takes its name in one step, which is
  // refused when anything stands there.
  if (z_.OnFilePercentDone || z_.OnTotalPercentDone || !platform::LinkUnnamedFile(file, fname)) return false;
  finalKind_ = platform::PathKind::None;
  return true;
}

bool TUnzipRun::NameWorkersFile(const WideString& fname, const platform::File& file, TOutputFile& output) {
  const WideString folder = outputpaths::FolderPartWithSlash(fname);
  WideString temporary;
  // The folder went, or is on another volume: the entry is decoded here,
  // and its own file meets the same.
  if (!outputfiles::LinkUnnamed(file, folder, temporary)) return false;
  output.Adopt(temporary);
  return true;
}

void TUnzipRun::GiveUnnamedMetadata(TAheadJob& job) {
  if (z_.RestoreMetadata() && !job.unnamedMetadata) job.unnamed->SetMetadata(meta_.mode, meta_.times);
}

TUnzipRun::TPlacing TUnzipRun::EndUnnamed(int index, const WideString& fname, TTakenJob& job, TOutputFile* output) {
  const WideString madeIn = job->request.folder;
  // Most unnamed files got the entry's attributes from their worker.
  const bool attributesGiven = job->unnamedAttributes;
  job.Drop();
  EndPlaced(index, fname, output, !attributesGiven, &madeIn);
  return TPlacing::Done;
}

void TUnzipRun::ReplayProgress(const TBlockRuns& blocks, uint64_t& written, bool pumpEach,
                               const std::function<void(uint64_t, uint32_t)>& write) {
  for (const auto& run : blocks) {
    for (uint32_t k = 0; k < run.second; ++k) {
      if (pumpEach) BeforeInputBlock();
      if (write) write(written, run.first);
      written += run.first;
      BlockWritten(run.first, written);
    }
  }
}

TUnzipRun::TPlacing TUnzipRun::PlaceTakenOver(int index, const WideString& fname, TTakenJob& job) {
  // The file exists already; whether it may take the final name is asked
  // at the same point as when it is created here.
  if (!FinalNameReady(index, fname)) return TPlacing::Done;
  // Where this thread would now create the entry's file, the worker's file
  // comes in from the staging folder, or its unnamed file takes a
  // temporary name in the entry's folder, while the worker may still be
  // writing it.
  const WideString folder = outputpaths::FolderPartWithSlash(fname);
  TOutputFile output;
  if (job->unnamed) {
    if (!NameWorkersFile(fname, *job->unnamed, output)) return TPlacing::Redo;
  } else if (!ahead_->PlaceIn(*job, folder)) {
    unplaceable_.insert(folder);
    return TPlacing::Redo;
  }
  return FinishTakenOver(index, fname, job, output);
}

TUnzipRun::TPlacing TUnzipRun::FinishTakenOver(int index, const WideString& fname, TTakenJob& job,
                                               TOutputFile& output) {
  const bool testOnly = z_.TestOnly();
  TBlockRuns blocks;
  uint64_t written = 0;
  for (;;) {
    BeforeInputBlock();
    if (!ahead_->TakeBlocks(*job, blocks, pump_)) break;
    ReplayProgress(blocks, written, false);
    blocks.clear();
  }
  // The job has ended: its results stay as they are.
  if (job->result == TAheadJob::Result::Failed) std::rethrow_exception(job->error);
  if (job->result == TAheadJob::Result::NotAhead) {
    // The worker's output failed: decoded here again, without showing
    // twice the progress shown already.
    shownAlready_ = written;
    return TPlacing::Redo;
  }
  ahead_->Used();
  if (job->end == TDecodeEnd::NoDecoder) NoDecoder(job->request.entry.method);
  if (!job->good) {
    BadOutcome(index, job->crc, job->end, job->written);
    return TPlacing::Done;
  }
  if (testOnly) {
    EndPlaced(index, fname, nullptr, false);
    return TPlacing::Done;
  }
  if (!job->unnamed) {
    output.Adopt(job->temporary);
    job.Release();
    // The worker gave the staged file its attributes already.
    ApplyMetadata(output.Path());
    EndPlaced(index, fname, &output, false);
    return TPlacing::Done;
  }
  // Its mode and times now that the worker has written every byte.
  GiveUnnamedMetadata(*job);
  return EndUnnamed(index, fname, job, &output);
}

}  // namespace zipcomp
