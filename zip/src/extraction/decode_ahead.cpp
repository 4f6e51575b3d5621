// Decoding ahead: the worker threads that decode the entries after the
// current one, and the jobs through which the calling thread takes them over.
#include "extraction/decode_ahead.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <system_error>
#include <thread>

#include "base/discard_stream.h"
#include "base/streams.h"
#include "base/zipformat.h"
#include "decoding/crc32.h"
#include "decoding/inflater.h"
#include "extraction/output_files.h"
#include "extraction/entry_metadata.h"
#include "extraction/entry_start.h"
#include "extraction/output_paths.h"
#include "platform/private_folder.h"
#include "platform/retry.h"
#include "platform/unnamed_file.h"
#include "zipextractor.h"

namespace zipcomp {

namespace {

// Thrown through the pipeline when the job is no longer wanted.
struct TAheadCancelled {};

// The workers read whole blocks of data straight into their own buffers;
// this one serves the local headers and the small entries between them,
// and each worker keeps one (so it is no larger than those need).
constexpr int32_t kArchiveBufferSize = 16384;
// Thrown through the pipeline when the worker's own output failed.
struct TOutputFailed {};

// The output of a worker: whatever goes wrong in writing it (an error of
// the file system, a full volume, memory) is the worker's failure, told
// apart from the archive's data errors as TOutputFailed. `room` is the
// system's say on the volume's room, if it has one.
class TWorkerOutput final : public TStream {
 public:
  TWorkerOutput(TStream& inner, const std::function<bool(uint64_t, uint64_t)>& room) : inner_(inner), room_(room) {}
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void* buffer, int64_t count) override {
    if (room_ && !room_(written_, static_cast<uint64_t>(count))) throw TOutputFailed{};
    written_ += static_cast<uint64_t>(count);
    int64_t done = 0;
    try {
      done = inner_.Write(buffer, count);
    } catch (...) {
      throw TOutputFailed{};
    }
    if (done < count) throw TOutputFailed{};
    return done;
  }
  int64_t Seek(int64_t offset, SeekOrigin origin) override { return inner_.Seek(offset, origin); }
  bool SetSize(int64_t) override { return false; }

 private:
  TStream& inner_;
  const std::function<bool(uint64_t, uint64_t)>& room_;
  uint64_t written_ = 0;
};

// Decoded bytes kept in memory, never more than the entry declares (the
// pipeline refuses more before writing them).
class TMemoryOutput final : public TStream {
 public:
  TMemoryOutput(std::vector<uint8_t>& data, uint64_t declared) : data_(data) {
    data_.clear();
    data_.reserve(static_cast<size_t>(declared));
  }
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void* buffer, int64_t count) override {
    const auto* p = static_cast<const uint8_t*>(buffer);
    data_.insert(data_.end(), p, p + count);
    return count;
  }
  int64_t Seek(int64_t offset, SeekOrigin origin) override {
    return offset == 0 && origin != SeekOrigin::Begin ? static_cast<int64_t>(data_.size()) : -1;
  }
  bool SetSize(int64_t) override { return false; }

 private:
  std::vector<uint8_t>& data_;
};

// A worker's buffered writer over an unnamed file, which outlives it: its
// close hands the file to `keep` for the calling thread to name.
class TUnnamedWriter final : public TS_BufferStream {
 public:
  TUnnamedWriter(std::unique_ptr<TWideFileStream> file, std::unique_ptr<platform::File>& keep)
      : TS_BufferStream(*file, kOutputBlock, true), file_(std::move(file)), keep_(keep) {
    // The pipeline's whole blocks go out from its buffer as they are.
    SetDirectTransfers(true);
  }
  ~TUnnamedWriter() override {
    try {
      Close();
    } catch (...) {
      // Close reports its failure to whoever calls it first.
    }
  }

 protected:
  void CloseInner() override {
    if (file_) keep_ = file_->ReleaseFile();
    file_.reset();
  }

 private:
  static constexpr int32_t kOutputBlock = 32768;
  std::unique_ptr<TWideFileStream> file_;
  std::unique_ptr<platform::File>& keep_;
};

// The workers' buffered reader over their own handle of the archive.
class TArchiveReader final : public TS_BufferStream {
 public:
  explicit TArchiveReader(std::unique_ptr<TWideFileStream> file)
      : TS_BufferStream(*file, kArchiveBufferSize, true), file_(std::move(file)) {
    // Blocks of data and whole entries are read into their buffers as they
    // are; the headers between them through this one.
    SetDirectTransfers(true);
  }

 private:
  std::unique_ptr<TWideFileStream> file_;
};

// A job the calling thread may decode while it waits: small enough that the
// events of the awaited entry are held back for a moment only.
constexpr uint64_t kSmallJobBytes = 256 * 1024;

void DeleteTemporary(WideString& path) {
  if (path.empty()) return;
  // A scanner may hold a file for a moment: tried again before it is left
  // to the staging folder's removal (and, at worst, to a later run's).
  platform::RetryPolicy{3, 10}.Run([&] {
    outputfiles::DeleteFailedFile(path);
    return platform::GetPathKind(path) == platform::PathKind::None;
  });
  outputfiles::ForgetPending(path);
  path.clear();
}

}  // namespace

bool DecodedEntryIsGood(TDecodeEnd end, uint64_t written, uint32_t crc, uint64_t declaredSize, uint32_t declaredCrc,
                        bool aes, bool aesCodeOk) {
  if (end != TDecodeEnd::Completed && end != TDecodeEnd::NoDecoder) return false;
  if (written != declaredSize) return false;
  const bool crcMatches = crc == declaredCrc;
  if (aes) return aesCodeOk && (crcMatches || declaredCrc == 0);
  return crcMatches;
}

// One worker thread: its own pipeline and its own handle on the archive.
struct TDecodeAhead::TWorker final : TDecodeHost {
  explicit TWorker(TDecodeAhead& o) : owner(o) {}

  void BeforeInputBlock() override {
    if (job->dropped || owner.stopping_) throw TAheadCancelled{};
  }
  void BlockWritten(uint32_t count, uint64_t) override {
    TLock hold(owner.lock_);
    auto& blocks = job->blocks;
    if (!blocks.empty() && blocks.back().first == count && blocks.back().second < UINT32_MAX)
      ++blocks.back().second;
    else
      blocks.emplace_back(count, 1);
    if (job->watched) owner.progress_.notify_one();
  }
  bool NextDisk(TStream*&) override { return false; }
  void NoDecoder(uint16_t) override {}

  // Only the thread running the worker touches these.
  TDecodeAhead& owner;
  TDecodePipeline pipeline;
  std::vector<uint8_t> input;  // a whole entry's compressed bytes (InflateWhole)
  std::unique_ptr<TStream> archive;
  TAheadJob* job = nullptr;
};

namespace {

// An entry held in memory, in one call: a Deflate entry's compressed bytes
// in the worker's buffer `input`, its output straight into the job's
// `data`; a Stored entry's bytes read straight into `input`, where they
// stay (`data` left empty, `inInput` set): its CRC is taken there and its
// file written from there, the only copy they take in user space. `input`
// only grows (to the largest entry in memory), so its pages are neither
// cleared nor faulted in again for every entry. Taken only when the result
// is plainly good (the data ends at the declared size with the declared
// CRC), and then reported in the blocks the streaming pipeline would have
// written; anything else leaves `data` empty and the entry to the
// pipeline, whose verdicts and events are the reference.
bool InflateWhole(TDecodeHost& host, std::vector<uint8_t>& input, TStream& stream, const TDecodeEntry& entry,
                  uint32_t declaredCrc, std::vector<uint8_t>& data, bool& inInput) {
  inInput = false;
  const bool stored = entry.method == zipformat::kMethodStored;
  const bool deflated = entry.method == zipformat::kMethodDeflate || entry.method == zipformat::kMethodDeflate64;
  if (entry.encrypted || (!stored && !deflated) || entry.compressedSize < 0) return false;
  const uint64_t size = entry.uncompressedSize;
  // A valid stream is at most an eighth longer than its output (every
  // literal in nine bits) plus its block headers; a longer claim is not
  // believed here. Stored data is exactly as long as the entry.
  if (stored ? static_cast<uint64_t>(entry.compressedSize) != size
             : static_cast<uint64_t>(entry.compressedSize) > size + size / 8 + 1024)
    return false;
  const auto compressed = static_cast<size_t>(entry.compressedSize);
  try {
    if (input.size() < compressed) input.resize(compressed);
    if (!stored) data.resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    data.clear();
    return false;
  }
  host.BeforeInputBlock();
  const uint64_t header = uint64_t{zipformat::local::kSize} + entry.localNameLength + entry.localExtraLength;
  const bool read = entry.localHeaderOffset <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) - header &&
                    stream.Seek(static_cast<int64_t>(entry.localHeaderOffset + header), SeekOrigin::Begin) >= 0 &&
                    stream.ReadFully(input.data(), static_cast<int64_t>(compressed));
  if (read) {
    bool complete = stored;
    if (!stored) {
      const TInflateResult result = InflateBuffer(input.data(), compressed, data.data(), data.size(),
                                                  entry.method == zipformat::kMethodDeflate64);
      complete = result.status == TInflateStatus::Done && result.outputSize == size;
    }
    const uint8_t* bytes = stored ? input.data() : data.data();
    if (complete && Crc32Of(bytes, static_cast<size_t>(size)) == declaredCrc) {
      for (uint64_t done = 0; done < size;) {
        const auto block = static_cast<uint32_t>(std::min<uint64_t>(kBlockSize, size - done));
        done += block;
        host.BlockWritten(block, done);
      }
      inInput = stored;
      return true;
    }
  }
  data.clear();
  return false;
}

}  // namespace

void TDecodeAhead::Used() const {
  if (system_.JobUsed) system_.JobUsed();
}

std::thread TDecodeAhead::StartThread() {
  auto body = [this] { WorkerMain(); };
  return system_.StartThread ? system_.StartThread(body) : std::thread(body);
}

TDecodeAhead::TDecodeAhead(std::unique_ptr<platform::File> archive, WideString destFolder, int workers,
                           const TWorkerSystem* system)
    : system_(system != nullptr ? *system : TWorkerSystem{}),
      archive_(std::move(archive)), destFolder_(std::move(destFolder)), workerCount_(std::max(workers, 1)) {}

TDecodeAhead::~TDecodeAhead() {
  Stop();
  if (helper_) helper_->pipeline.Release();
}

namespace {

// No thread works on a job in these states: its leftovers may be taken.
bool Settled(TAheadJob::State state) {
  return state == TAheadJob::State::Done || state == TAheadJob::State::WriteQueued;
}

}  // namespace

void TDecodeAhead::TLeftovers::Remove() {
  DeleteTemporary(temporary);
  std::vector<uint8_t>().swap(data);
  unnamed.reset();
}

void TDecodeAhead::TakeLeftovers(TAheadJob& job, TLeftovers& into) {
  // A job has one file at most: what `into` holds already is another part.
  if (!job.temporary.empty()) into.temporary.swap(job.temporary);
  if (!job.data.empty()) into.data.swap(job.data);
  if (job.unnamed) into.unnamed = std::move(job.unnamed);
}

// ------------------------------------------------------------ calling thread

void TDecodeAhead::Add(TAheadRequest request) {
  if (stopping_) return;
  auto job = std::make_shared<TAheadJob>();
  job->request = std::move(request);
  const uint64_t size = job->request.entry.uncompressedSize;
  ++waitingJobs_;
  waitingBytes_ += size;
  if (job->request.inMemory) waitingMemory_ += size;
  TLock hold(lock_);
  jobs_.push_back(std::move(job));
}

void TDecodeAhead::Wake() {
  if (!woken_) {
    woken_ = true;
    try {
      // Room for every thread first: a thread that started must be kept
      // track of, whatever memory is left by then.
      threads_.reserve(static_cast<size_t>(workerCount_));
    } catch (const std::bad_alloc&) {
      return;
    }
    for (int i = 0; i < workerCount_; ++i) {
      {
        TLock hold(lock_);
        ++liveWorkers_;
      }
      try {
        threads_.push_back(StartThread());
      } catch (...) {
        // The system has no more threads (or memory for one) to give: the
        // run goes on with the workers it has, or on the calling thread
        // alone.
        TLock hold(lock_);
        --liveWorkers_;
        break;
      }
    }
  }
  workAvailable_.notify_all();
}

bool TDecodeAhead::Working() const {
  TLock hold(lock_);
  return !woken_ || liveWorkers_ > 0;
}

std::shared_ptr<TAheadJob> TDecodeAhead::Take(int index) {
  std::vector<TLeftovers> left;
  std::shared_ptr<TAheadJob> taken;
  {
    TLock hold(lock_);
    while (!jobs_.empty() && jobs_.front()->request.index <= index) {
      std::shared_ptr<TAheadJob> job = std::move(jobs_.front());
      jobs_.pop_front();
      --waitingJobs_;
      waitingBytes_ -= job->request.entry.uncompressedSize;
      if (job->request.inMemory) waitingMemory_ -= job->request.entry.uncompressedSize;
      if (job->request.index == index && job->state != TAheadJob::State::Queued) {
        taken = std::move(job);
        continue;
      }
      // Passed over (or never taken by a decoder): dropped.
      job->dropped = true;
      if (Settled(job->state)) {
        left.emplace_back();
        TakeLeftovers(*job, left.back());
      }
    }
  }
  for (auto& l : left) l.Remove();
  return taken;
}

bool TDecodeAhead::HelpWithSmallJob() {
  std::shared_ptr<TAheadJob> job;
  for (const auto& waiting : jobs_) {
    if (waiting->state != TAheadJob::State::Queued || waiting->dropped) continue;
    const TDecodeEntry& e = waiting->request.entry;
    if (e.uncompressedSize <= kSmallJobBytes && e.compressedSize >= 0 &&
        static_cast<uint64_t>(e.compressedSize) <= kSmallJobBytes)
      job = waiting;
    // Only the first job waiting is a candidate: the workers take them in
    // order, and a later one would be decoded out of turn.
    break;
  }
  if (!job) return false;
  job->state = TAheadJob::State::Running;
  lock_.unlock();
  if (!helper_) {
    try {
      helper_ = std::make_unique<TWorker>(*this);
      helper_->pipeline.Allocate();
      helper_->pipeline.SetLegacyDecoder(&LegacyMethods());
    } catch (...) {
      // Without its own buffers the calling thread only waits: the job is
      // given up (its entry decoded in turn on the calling thread).
      helper_.reset();
      TLeftovers left;
      {
        TLock again(lock_);
        Finish(*job, TAheadJob::Result::NotAhead, left);
      }
      left.Remove();
      lock_.lock();
      return true;
    }
  }
  RunJob(*helper_, *job);
  lock_.lock();
  return true;
}

void TDecodeAhead::WaitStep(const std::function<void()>& pump) {
  if (HelpWithSmallJob()) return;
  if (!pump) {
    progress_.wait(lock_);
    return;
  }
  progress_.wait_for(lock_, std::chrono::milliseconds(10));
  lock_.unlock();
  pump();
  lock_.lock();
}

bool TDecodeAhead::WaitStarted(TAheadJob& job, const std::function<void()>& pump) {
  TLock hold(lock_);
  job.watched = true;
  while (job.state == TAheadJob::State::Queued || job.state == TAheadJob::State::Running) WaitStep(pump);
  return !(job.state == TAheadJob::State::Done && job.result == TAheadJob::Result::NotAhead);
}

void TDecodeAhead::WaitDone(TAheadJob& job, const std::function<void()>& pump) {
  TLock hold(lock_);
  job.watched = true;
  // A parked job no worker has taken yet to write is the calling thread's
  // to write at once.
  if (job.state == TAheadJob::State::WriteQueued) job.state = TAheadJob::State::Done;
  while (job.state != TAheadJob::State::Done) WaitStep(pump);
}

void TDecodeAhead::FolderMade(const WideString& folder) {
  bool queued = false;
  {
    TLock hold(lock_);
    for (const auto& job : jobs_) {
      const TAheadRequest& r = job->request;
      if (job->state != TAheadJob::State::Done || job->dropped || job->result != TAheadJob::Result::Decoded ||
          !job->good || !r.inMemory || job->unnamed || r.folder != folder)
        continue;
      job->state = TAheadJob::State::WriteQueued;
      queued = true;
    }
  }
  if (queued) workAvailable_.notify_all();
}

bool TDecodeAhead::TakeBlocks(TAheadJob& job, std::vector<std::pair<uint32_t, uint32_t>>& out,
                              const std::function<void()>& pump) {
  TLock hold(lock_);
  job.watched = true;
  for (;;) {
    if (!job.blocks.empty()) {
      out.swap(job.blocks);
      job.blocks.clear();
      return true;
    }
    if (job.state == TAheadJob::State::Done) return false;
    WaitStep(pump);
  }
}

void TDecodeAhead::Drop(const std::shared_ptr<TAheadJob>& job) {
  if (!job) return;
  TLeftovers left;
  {
    TLock hold(lock_);
    job->dropped = true;
    // A job still being decoded: its decoder sees the mark at its next
    // block, or as it ends, and takes its leftovers away itself.
    if (!Settled(job->state)) return;
    TakeLeftovers(*job, left);
    // Its unnamed file (named by now, or not wanted) is closed by the next
    // worker to take a job: one system call less on this thread, which
    // names every file.
    if (left.unnamed && liveWorkers_ > 0) closing_.push_back(std::move(left.unnamed));
  }
  left.Remove();
}

void TDecodeAhead::Stop() {
  std::vector<TLeftovers> left;
  {
    TLock hold(lock_);
    stopping_ = true;
    for (const auto& job : jobs_) {
      job->dropped = true;
      if (Settled(job->state)) {
        left.emplace_back();
        TakeLeftovers(*job, left.back());
      }
    }
    jobs_.clear();
  }
  waitingJobs_ = 0;
  waitingBytes_ = 0;
  waitingMemory_ = 0;
  for (auto& l : left) l.Remove();
  workAvailable_.notify_all();
  for (auto& thread : threads_) thread.join();
  threads_.clear();
  {
    TLock hold(lock_);
    closing_.clear();
  }
  // Only now, with every worker gone, is nothing written into them any
  // more.
  TLock hold(stagingLock_);
  // Held folders refuse deletion on Windows.
  stagingHolds_.clear();
  for (const auto& folder : stagingMade_)
    if (!outputfiles::RemoveStagingFolder(folder)) leftBehind_.push_back(folder);
  stagingMade_.clear();
  staging_.clear();
}

WideString TDecodeAhead::StagingFolder() {
  TLock hold(stagingLock_);
  if (staging_.empty()) {
    WideString made = outputfiles::MakeStagingFolder(destFolder_);
    if (made.empty()) return made;
    stagingMade_.push_back(made);
    if (auto folderHold = platform::HoldFolder(made)) stagingHolds_.push_back(std::move(folderHold));
    staging_ = made + u'\\';
  }
  return staging_;
}

void TDecodeAhead::ForgetStagingFolder(const WideString& folder) {
  // A handler took it away: the next large job makes another.
  TLock hold(stagingLock_);
  if (staging_ == folder) staging_.clear();
}

bool TDecodeAhead::PlaceIn(TAheadJob& job, const WideString& folder) {
  TLock hold(lock_);
  if (job.temporary.empty()) return true;
  WideString placed;
  bool moved = false;
  if (job.state == TAheadJob::State::Done) {
    // No decoder touches an ended job: the move need not hold up the
    // workers, which take the lock for every block.
    const WideString temporary = job.temporary;
    hold.Unlock();
    moved = outputfiles::MoveTemporary(temporary, folder, placed);
    hold.Lock();
  } else {
    // The decoder reads and changes the name under the same lock: it never
    // loses track of its file. A rename, no wait.
    moved = outputfiles::MoveTemporary(job.temporary, folder, placed);
  }
  if (!moved) return false;
  job.temporary = placed;
  hold.Unlock();
  // A move keeps what the file took from the staging folder; it takes what
  // its own folder passes on instead, as a file made there would.
  return platform::TakeFolderInheritance(placed, folder);
}

// ------------------------------------------------------------ workers

void TDecodeAhead::WorkerMain() {
  // The worker's own state allocates too (the pipeline's cipher buffers):
  // made inside the guard, so that a thread short of memory only ends.
  std::unique_ptr<TWorker> own;
  try {
    own = std::make_unique<TWorker>(*this);
    own->pipeline.Allocate();
    own->pipeline.SetLegacyDecoder(&LegacyMethods());
  } catch (...) {
    // Without buffers this worker takes nothing: the calling thread decodes
    // what no worker started.
    TLock hold(lock_);
    --liveWorkers_;
    return;
  }
  TWorker& worker = *own;
  std::vector<std::unique_ptr<platform::File>> toClose;
  for (;;) {
    std::shared_ptr<TAheadJob> job;
    bool writing = false;
    {
      TLock hold(lock_);
      for (;;) {
        if (stopping_) break;
        for (const auto& waiting : jobs_) {
          const TAheadJob::State state = waiting->state;
          if ((state == TAheadJob::State::Queued || state == TAheadJob::State::WriteQueued) && !waiting->dropped) {
            job = waiting;
            break;
          }
        }
        if (job) break;
        workAvailable_.wait(lock_);
      }
      if (!job) break;
      toClose.swap(closing_);
      writing = job->state == TAheadJob::State::WriteQueued;
      job->state = writing ? TAheadJob::State::Writing : TAheadJob::State::Running;
    }
    toClose.clear();
    if (writing) {
      WriteJob(*job);
    } else if (!RunJob(worker, *job)) {
      break;
    }
  }
  worker.pipeline.Release();
  worker.archive.reset();
  TLock hold(lock_);
  --liveWorkers_;
}

void TDecodeAhead::Finish(TAheadJob& job, TAheadJob::Result result, TLeftovers& left) {
  job.result = result;
  job.state = TAheadJob::State::Done;
  if (job.dropped) TakeLeftovers(job, left);
  if (job.watched) progress_.notify_one();
}

bool TDecodeAhead::DateUnnamed(const TAheadRequest& r, platform::File& file, const platform::FileTimes& times,
                               bool& attributesGiven, bool& metadataGiven) {
  if (!file.SetLastWriteDosTime(r.dosDateTime)) return false;
  attributesGiven = r.attributesOnUnnamed && platform::SetUnnamedFileAttributes(file, r.externalAttributes);
  metadataGiven = r.restoreMetadata && file.SetMetadata(r.mode, times);
  return true;
}

std::unique_ptr<platform::File> TDecodeAhead::WriteUnnamed(const TAheadRequest& r, const uint8_t* data, size_t count,
                                                           const platform::FileTimes& times, bool& attributesGiven,
                                                           bool& metadataGiven) const {
  try {
    if (system_.Room && !system_.Room(0, count)) return nullptr;
    std::unique_ptr<platform::File> file = platform::CreateUnnamedFile(r.folder);
    if (!file) return nullptr;
    const auto size = static_cast<int64_t>(count);
    if (file->Write(data, size) != size || (r.flushOnClose && size > 0 && !file->FlushToDisk()) ||
        !DateUnnamed(r, *file, times, attributesGiven, metadataGiven))
      return nullptr;
    return file;
  } catch (...) {
    // The calling thread writes the bytes kept in memory instead.
    return nullptr;
  }
}

namespace {

// An unnamed file for a large entry in its folder, and in `reader` a
// second handle of it that the calling thread names while the worker
// writes; null when there is none (the file is staged instead).
std::unique_ptr<platform::File> OpenUnnamed(const WideString& folder, std::unique_ptr<platform::File>& reader) {
  if (folder.empty()) return nullptr;
  std::unique_ptr<platform::File> file = platform::CreateUnnamedFile(folder);
  if (file) reader = file->ReopenForReading();
  if (!reader) return nullptr;
  return file;
}

}  // namespace

// What the decoder of one job holds from step to step of RunJob.
struct TDecodeAhead::TJobRun {
  explicit TJobRun(TAheadJob& j) : job(j), r(j.request), entry(j.request.entry) {}
  TAheadJob& job;
  const TAheadRequest& r;
  TDecodeEntry entry;  // as the local header places it, without the encryption header
  // The unnamed file written, once its writer closed; outlives `output`,
  // whose close hands it over.
  std::unique_ptr<platform::File> kept;
  std::unique_ptr<platform::File> reader;  // for the job: the calling thread's handle of the unnamed file
  outputfiles::TOutputFile output;
  bool unnamedOutput = false;
  WideString staging;    // the staging folder of its file
  WideString temporary;  // its staged file, until handed to the job
  bool decoding = false;
  // A good Stored entry in memory whose bytes are in the worker's buffer
  // (InflateWhole), not in the job's `data`: written from there.
  const std::vector<uint8_t>* held = nullptr;
  // The verdict.
  TDecodeEnd end = TDecodeEnd::Completed;
  uint32_t crc = 0;
  uint64_t written = 0;
  bool good = false;
};

bool TDecodeAhead::OpenArchive(TWorker& worker) {
  if (worker.archive) return true;
  std::unique_ptr<platform::File> own = archive_ ? archive_->ReopenForReading() : nullptr;
  if (!own) return false;
  worker.archive = std::make_unique<TArchiveReader>(std::make_unique<TWideFileStream>(std::move(own)));
  return true;
}

bool TDecodeAhead::FindData(TWorker& worker, TJobRun& run) {
  // The calling thread takes the same steps on the same bytes, and checks
  // what the local lengths imply.
  TStream& stream = *worker.archive;
  std::vector<uint8_t> extra;
  if (!SeekEntryData(stream, run.entry.localHeaderOffset, run.entry.localNameLength, run.entry.localExtraLength,
                     run.r.restoreMetadata ? &extra : nullptr))
    return false;
  if (run.r.restoreMetadata) run.job.times = entrymeta::ExactTimes(extra.data(), extra.size());
  if (!run.entry.encrypted) return true;
  // The password question belongs to the calling thread.
  if (!PasswordFits(worker.pipeline, stream, run.entry.aesStrength, run.r.password, run.r.traditionalCheck))
    return false;
  run.entry.compressedSize -= TDecodePipeline::EncryptionOverhead(run.entry.aesStrength);
  return true;
}

void TDecodeAhead::OpenOutput(TJobRun& run) {
  const TAheadRequest& r = run.r;
  if (r.testOnly) {
    run.output.Open(std::make_unique<TDiscardStream>(), WideString(), false);
  } else if (r.inMemory) {
    run.output.Open(std::make_unique<TMemoryOutput>(run.job.data, run.entry.uncompressedSize), WideString(), false);
  } else if (std::unique_ptr<platform::File> unnamed = OpenUnnamed(r.folder, run.reader)) {
    run.output.Open(std::make_unique<TUnnamedWriter>(std::make_unique<TWideFileStream>(std::move(unnamed)), run.kept),
                    WideString(), false);
    run.unnamedOutput = true;
  } else {
    run.staging = StagingFolder();
    if (run.staging.empty()) throw TOutputFailed{};
    std::unique_ptr<TLFNFileStream> file;
    try {
      file = outputfiles::CreateTemporaryFile(run.staging, r.flushOnClose, run.temporary);
    } catch (const platform::Exception&) {
      throw TOutputFailed{};
    }
    // Its removal is the job's business once StartDecoding hands the name
    // over.
    run.output.Open(std::move(file), WideString(), false);
  }
}

void TDecodeAhead::StartDecoding(TJobRun& run) {
  TLock hold(lock_);
  // From now on the calling thread may move the staged file or name the
  // unnamed one while it is written.
  run.job.temporary = std::move(run.temporary);
  run.job.unnamed = std::move(run.reader);
  if (run.job.dropped || stopping_) throw TAheadCancelled{};
  run.job.state = TAheadJob::State::Decoding;
  run.decoding = true;
  if (run.job.watched) progress_.notify_one();
}

void TDecodeAhead::DecodeData(TWorker& worker, TJobRun& run) {
  const TAheadRequest& r = run.r;
  TStream* stream = worker.archive.get();
  run.crc = r.declaredCrc;
  run.written = run.entry.uncompressedSize;
  bool inInput = false;
  if (r.inMemory && InflateWhole(worker, worker.input, *stream, run.entry, r.declaredCrc, run.job.data, inInput)) {
    if (inInput) run.held = &worker.input;
  } else {
    TWorkerOutput guarded(run.output.Stream(), system_.Room);
    try {
      run.end = worker.pipeline.Decode(stream, run.entry, guarded, !r.password.empty(), worker);
    } catch (const EZCompressionError&) {
      // As on the calling thread: garbage from a wrong password that passed
      // the header check by chance.
      if (!run.entry.encrypted) throw;
      run.end = TDecodeEnd::Garbled;
    }
    run.crc = worker.pipeline.Crc();
    run.written = worker.pipeline.BytesWritten();
  }
  const bool aes = run.entry.encrypted && run.entry.aesStrength != 0;
  const bool aesCodeOk = aes && worker.pipeline.AesCodeMatches(*stream);
  run.good = DecodedEntryIsGood(run.end, run.written, run.crc, run.entry.uncompressedSize, r.declaredCrc, aes,
                                aesCodeOk);
  if (run.good) run.output.SetTimeAtClose(r.dosDateTime);
  try {
    run.output.Close();
  } catch (...) {
    throw TOutputFailed{};
  }
}

void TDecodeAhead::WriteJob(TAheadJob& job) {
  bool attributesGiven = false, metadataGiven = false;
  std::unique_ptr<platform::File> unnamed =
      WriteUnnamed(job.request, job.data.data(), job.data.size(), job.times, attributesGiven, metadataGiven);
  TLeftovers left;
  {
    TLock hold(lock_);
    if (unnamed) {
      job.unnamed = std::move(unnamed);
      job.unnamedAttributes = attributesGiven;
      job.unnamedMetadata = metadataGiven;
      left.data.swap(job.data);
    }
    job.state = TAheadJob::State::Done;
    if (job.dropped) TakeLeftovers(job, left);
    if (job.watched) progress_.notify_one();
  }
  left.Remove();
}

void TDecodeAhead::RemoveFileBeforeEnd(TAheadJob& job) {
  WideString temporary;
  {
    // Taken under the lock, the name is the decoder's again: the calling
    // thread moves only a name it finds in the job.
    TLock hold(lock_);
    temporary.swap(job.temporary);
  }
  DeleteTemporary(temporary);
}

void TDecodeAhead::Publish(TJobRun& run) {
  const TAheadRequest& r = run.r;
  TAheadJob& job = run.job;
  std::unique_ptr<platform::File> unnamed;
  bool attributesGiven = false, metadataGiven = false;
  if (run.good && r.inMemory) {
    const auto size = static_cast<size_t>(run.entry.uncompressedSize);
    const uint8_t* bytes = run.held != nullptr ? run.held->data() : job.data.data();
    if (!r.folder.empty()) unnamed = WriteUnnamed(r, bytes, size, job.times, attributesGiven, metadataGiven);
    // Not written here (its folder is not there yet, or its file failed):
    // the job keeps the bytes for whoever writes them later.
    if (!unnamed && run.held != nullptr) job.data.assign(bytes, bytes + size);
  }
  if (run.good && run.unnamedOutput) {
    // Its time now that every byte is in; its attributes (or its mode and
    // exact times) too, sparing the calling thread that step.
    if (!run.kept || (r.flushOnClose && !run.kept->FlushToDisk()) ||
        !DateUnnamed(r, *run.kept, job.times, attributesGiven, metadataGiven))
      throw TOutputFailed{};
    run.kept.reset();
  }
  // A bad entry's file goes before the calling thread can see the job
  // ended, as its own would. Its bytes in memory stay: the calling thread
  // writes them as it would have decoded them, and its output fails as it
  // would.
  if (!run.good) RemoveFileBeforeEnd(job);
  TLeftovers left;
  {
    TLock hold(lock_);
    // The staged file's name is read under the lock: the calling thread
    // may have moved it.
    if (run.good && !job.temporary.empty() && r.retainAttributes &&
        !platform::SetAttributes(job.temporary, r.externalAttributes))
      throw TOutputFailed{};
    if (unnamed) {
      job.unnamed = std::move(unnamed);
      std::vector<uint8_t>().swap(job.data);
    }
    job.unnamedAttributes = attributesGiven;
    job.unnamedMetadata = metadataGiven;
    job.end = run.end;
    job.crc = run.crc;
    job.written = run.written;
    job.good = run.good;
    Finish(job, TAheadJob::Result::Decoded, left);
  }
  left.Remove();
}

bool TDecodeAhead::RunJob(TWorker& worker, TAheadJob& job) {
  TJobRun run(job);
  worker.job = &job;
  bool keepWorking = true;
  TAheadJob::Result result = TAheadJob::Result::NotAhead;
  std::exception_ptr error;
  try {
    // Without a handle of the same file this worker can do nothing.
    if (!OpenArchive(worker)) {
      keepWorking = false;
      throw TAheadCancelled{};
    }
    if (!FindData(worker, run)) throw TAheadCancelled{};
    OpenOutput(run);
    StartDecoding(run);
    DecodeData(worker, run);
    Publish(run);
    worker.job = nullptr;
    return true;
  } catch (const TAheadCancelled&) {
  } catch (const TOutputFailed&) {
    // The worker's own trouble: the calling thread decodes the entry again,
    // into its own output. A staging folder that is gone is made anew for
    // the next job.
    if (!run.staging.empty() && !platform::IsExistingFolder(run.staging.substr(0, run.staging.size() - 1)))
      ForgetStagingFolder(run.staging);
  } catch (const std::bad_alloc&) {
    // Short of memory: one worker fewer, and this entry on the calling
    // thread.
    keepWorking = false;
  } catch (const EOutOfMemory&) {
    keepWorking = false;
  } catch (...) {
    // Before decoding began, the calling thread meets the same trouble in
    // its own order; while decoding, the error ends the run when the calling
    // thread reaches this entry. A job in memory is decoded again there
    // instead: none of it was shown yet.
    if (run.decoding && !run.r.inMemory) {
      error = std::current_exception();
      result = TAheadJob::Result::Failed;
    }
  }
  run.output.Discard();
  DeleteTemporary(run.temporary);
  // The unnamed file's second handle stays unless the job was dropped: the
  // calling thread may be naming it, and removes that name itself.
  RemoveFileBeforeEnd(job);
  TLeftovers left;
  {
    TLock hold(lock_);
    std::vector<uint8_t>().swap(job.data);
    job.error = error;
    Finish(job, result, left);
  }
  left.Remove();
  worker.job = nullptr;
  return keepWorking;
}

}  // namespace zipcomp
