#include "extraction/decode_ahead.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <system_error>

#include "base/discard_stream.h"
#include "base/streams.h"
#include "base/zipformat.h"
#include "extraction/output_files.h"
#include "extraction/output_paths.h"
#include "zipextractor.h"

namespace zipcomp {

namespace {

// Thrown through the pipeline when the job is no longer wanted.
struct TAheadCancelled {};

// The workers read whole 32 KB blocks; a larger buffer halves the calls.
constexpr int32_t kArchiveBufferSize = 65536;

// A job the calling thread may decode while it waits: small enough that the
// events of the awaited entry are held back for a moment only.
constexpr uint64_t kSmallJobBytes = 256 * 1024;

void DeleteTemporary(WideString& path) {
  if (path.empty()) return;
  outputfiles::DeleteFailedFile(path);
  outputfiles::ForgetPending(path);
  path.clear();
}

// Worker threads that may still start; negative: as many as the system
// gives.
std::atomic<int>& ThreadStartsLeft() {
  static std::atomic<int> left{-1};
  return left;
}

std::thread StartThread(std::function<void()> body) {
  std::atomic<int>& left = ThreadStartsLeft();
  for (int now = left.load(); now >= 0;) {
    if (now == 0) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    if (left.compare_exchange_weak(now, now - 1)) break;
  }
  return std::thread(std::move(body));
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
    std::lock_guard<std::mutex> hold(owner.lock_);
    if (job->dropped || owner.stopping_) throw TAheadCancelled{};
  }
  void BlockWritten(uint32_t count, uint64_t) override {
    std::lock_guard<std::mutex> hold(owner.lock_);
    auto& blocks = job->blocks;
    if (!blocks.empty() && blocks.back().first == count && blocks.back().second < UINT32_MAX)
      ++blocks.back().second;
    else
      blocks.emplace_back(count, 1);
    if (job->watched) owner.progress_.notify_all();
  }
  bool NextDisk(TStream*&) override { return false; }
  void NoDecoder(uint16_t) override {}

  TDecodeAhead& owner;
  TDecodePipeline pipeline;
  std::unique_ptr<TStream> archive;
  TAheadJob* job = nullptr;
};

void TDecodeAhead::LimitThreadStartsForTesting(int count) { ThreadStartsLeft() = count < 0 ? -1 : count; }

TDecodeAhead::TDecodeAhead(WideString archive, int workers)
    : archive_(std::move(archive)), workerCount_(std::max(workers, 1)) {}

TDecodeAhead::~TDecodeAhead() {
  Stop();
  if (helper_) helper_->pipeline.Release();
}

// ------------------------------------------------------------ calling thread

void TDecodeAhead::Add(TAheadRequest request) {
  auto job = std::make_shared<TAheadJob>();
  job->request = std::move(request);
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (stopping_) return;
    waitingBytes_ += job->request.entry.uncompressedSize;
    jobs_.push_back(std::move(job));
  }
}

void TDecodeAhead::Wake() {
  if (!woken_) {
    woken_ = true;
    for (int i = 0; i < workerCount_; ++i) {
      try {
        threads_.push_back(StartThread([this] { WorkerMain(); }));
      } catch (const std::system_error&) {
        // The system has no more threads to give (a limit on threads or on
        // address space): the run goes on with the workers it has, or on
        // the calling thread alone.
        break;
      }
    }
  }
  workAvailable_.notify_all();
}

bool TDecodeAhead::Working() const { return !woken_ || !threads_.empty(); }

size_t TDecodeAhead::Waiting() const {
  std::lock_guard<std::mutex> hold(lock_);
  return jobs_.size();
}

uint64_t TDecodeAhead::WaitingBytes() const {
  std::lock_guard<std::mutex> hold(lock_);
  return waitingBytes_;
}

std::shared_ptr<TAheadJob> TDecodeAhead::Take(int index) {
  std::vector<std::shared_ptr<TAheadJob>> passed;
  std::shared_ptr<TAheadJob> taken;
  {
    std::lock_guard<std::mutex> hold(lock_);
    while (!jobs_.empty() && jobs_.front()->request.index <= index) {
      std::shared_ptr<TAheadJob> job = std::move(jobs_.front());
      jobs_.pop_front();
      waitingBytes_ -= job->request.entry.uncompressedSize;
      if (job->request.index == index && job->state != TAheadJob::State::Queued)
        taken = std::move(job);
      else
        passed.push_back(std::move(job));
    }
  }
  for (const auto& job : passed) Drop(job);
  return taken;
}

bool TDecodeAhead::HelpWithSmallJob(std::unique_lock<std::mutex>& hold) {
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
  hold.unlock();
  if (!helper_) {
    helper_ = std::make_unique<TWorker>(*this);
    try {
      helper_->pipeline.Allocate();
      helper_->pipeline.SetLegacyDecoder(&LegacyMethods());
    } catch (...) {
      // Left to a worker after all.
      helper_.reset();
      hold.lock();
      job->state = TAheadJob::State::Queued;
      return false;
    }
  }
  RunJob(*helper_, *job);
  hold.lock();
  return true;
}

void TDecodeAhead::WaitStep(std::unique_lock<std::mutex>& hold, const std::function<void()>& pump) {
  if (HelpWithSmallJob(hold)) return;
  if (!pump) {
    progress_.wait(hold);
    return;
  }
  progress_.wait_for(hold, std::chrono::milliseconds(10));
  hold.unlock();
  pump();
  hold.lock();
}

bool TDecodeAhead::WaitStarted(TAheadJob& job, const std::function<void()>& pump) {
  std::unique_lock<std::mutex> hold(lock_);
  job.watched = true;
  while (job.state == TAheadJob::State::Queued || job.state == TAheadJob::State::Running) WaitStep(hold, pump);
  return !(job.state == TAheadJob::State::Done && job.result == TAheadJob::Result::NotAhead);
}

bool TDecodeAhead::TakeBlocks(TAheadJob& job, std::vector<std::pair<uint32_t, uint32_t>>& out,
                              const std::function<void()>& pump) {
  std::unique_lock<std::mutex> hold(lock_);
  job.watched = true;
  for (;;) {
    if (!job.blocks.empty()) {
      out.swap(job.blocks);
      job.blocks.clear();
      return true;
    }
    if (job.state == TAheadJob::State::Done) return false;
    WaitStep(hold, pump);
  }
}

void TDecodeAhead::Drop(const std::shared_ptr<TAheadJob>& job) {
  if (!job) return;
  std::lock_guard<std::mutex> hold(lock_);
  job->dropped = true;
  // A running job's worker sees the mark at its next block and removes its
  // file itself.
  if (job->state == TAheadJob::State::Done) DeleteTemporary(job->temporary);
}

void TDecodeAhead::Stop() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
    for (const auto& job : jobs_) {
      job->dropped = true;
      if (job->state == TAheadJob::State::Done) DeleteTemporary(job->temporary);
    }
    jobs_.clear();
    waitingBytes_ = 0;
  }
  workAvailable_.notify_all();
  for (auto& thread : threads_) thread.join();
  threads_.clear();
}

bool TDecodeAhead::PlaceIn(TAheadJob& job, const WideString& folder) {
  std::unique_lock<std::mutex> hold(lock_);
  if (job.temporary.empty()) return true;
  WideString placed;
  if (job.state == TAheadJob::State::Done) {
    // No worker touches an ended job's file: the move need not hold up the
    // workers, which take the lock for every block.
    const WideString temporary = job.temporary;
    hold.unlock();
    if (!outputfiles::MoveTemporary(temporary, folder, placed)) return false;
    hold.lock();
  } else if (!outputfiles::MoveTemporary(job.temporary, folder, placed)) {
    // The worker reads and changes the name under the same lock: it never
    // loses track of its file.
    return false;
  }
  job.temporary = std::move(placed);
  return true;
}

// ------------------------------------------------------------ workers

void TDecodeAhead::WorkerMain() {
  TWorker worker(*this);
  try {
    worker.pipeline.Allocate();
    worker.pipeline.SetLegacyDecoder(&LegacyMethods());
  } catch (...) {
    // Without buffers this worker takes nothing: the calling thread decodes
    // what no worker started.
    return;
  }
  for (;;) {
    std::shared_ptr<TAheadJob> job;
    {
      std::unique_lock<std::mutex> hold(lock_);
      workAvailable_.wait(hold, [&] {
        if (stopping_) return true;
        for (const auto& waiting : jobs_) {
          if (waiting->state == TAheadJob::State::Queued && !waiting->dropped) {
            job = waiting;
            return true;
          }
        }
        return false;
      });
      if (!job) break;
      job->state = TAheadJob::State::Running;
    }
    RunJob(worker, *job);
  }
  worker.pipeline.Release();
}

void TDecodeAhead::Finish(TAheadJob& job, TAheadJob::Result result) {
  // Under lock_.
  job.result = result;
  job.state = TAheadJob::State::Done;
  if (job.dropped) DeleteTemporary(job.temporary);
  progress_.notify_all();
}

void TDecodeAhead::RunJob(TWorker& worker, TAheadJob& job) {
  const TAheadRequest& r = job.request;
  worker.job = &job;
  outputfiles::TOutputFile output;
  bool decoding = false;
  try {
    if (!worker.archive)
      worker.archive = std::make_unique<TLFNFileStream>(archive_, platform::kModeReadShareRead, false, kArchiveBufferSize);
    TStream* stream = worker.archive.get();
    TDecodeEntry entry = r.entry;

    // The local header's two lengths place the data; the calling thread
    // reads them too and checks what they imply.
    uint8_t local[zipformat::local::kSize];
    if (entry.localHeaderOffset > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ||
        stream->Seek(static_cast<int64_t>(entry.localHeaderOffset), SeekOrigin::Begin) < 0 ||
        !stream->ReadFully(local, sizeof local)) {
      std::lock_guard<std::mutex> hold(lock_);
      Finish(job, TAheadJob::Result::NotAhead);
      return;
    }
    entry.localNameLength =
        static_cast<uint16_t>(local[zipformat::local::kNameLength] | local[zipformat::local::kNameLength + 1] << 8);
    entry.localExtraLength =
        static_cast<uint16_t>(local[zipformat::local::kExtraLength] | local[zipformat::local::kExtraLength + 1] << 8);
    stream->Seek(int64_t{entry.localNameLength} + entry.localExtraLength, SeekOrigin::Current);

    bool passwordFits = true;
    if (entry.encrypted && entry.aesStrength != 0) {
      passwordFits = worker.pipeline.CheckAesPassword(*stream, entry.aesStrength, r.password);
    } else if (entry.encrypted) {
      passwordFits = worker.pipeline.CheckTraditionalHeader(*stream, r.password) == r.traditionalCheck;
    }
    if (entry.encrypted) entry.compressedSize -= TDecodePipeline::EncryptionOverhead(entry.aesStrength);
    if (!passwordFits) {
      // The password question belongs to the calling thread.
      std::lock_guard<std::mutex> hold(lock_);
      Finish(job, TAheadJob::Result::NotAhead);
      return;
    }

    WideString temporary;
    if (r.testOnly) {
      output.Open(std::make_unique<TDiscardStream>(), WideString(), false);
    } else {
      auto file = outputfiles::CreateTemporaryFile(r.stagingFolder, r.flushOnClose, temporary);
      // The file's name is the job's from now on: the calling thread may
      // move it while it is written. Removing it is the job's business.
      output.Open(std::move(file), WideString(), false);
    }
    {
      std::lock_guard<std::mutex> hold(lock_);
      job.temporary = std::move(temporary);
      if (job.dropped || stopping_) throw TAheadCancelled{};
      job.state = TAheadJob::State::Decoding;
      progress_.notify_all();
    }
    decoding = true;

    TDecodeEnd end;
    try {
      end = worker.pipeline.Decode(stream, entry, output.Stream(), !r.password.empty(), worker);
    } catch (const EZCompressionError&) {
      // As on the calling thread: garbage from a wrong password that passed
      // the header check by chance.
      if (!entry.encrypted) throw;
      end = TDecodeEnd::Garbled;
    }
    const bool aes = entry.encrypted && entry.aesStrength != 0;
    const bool aesCodeOk = aes && worker.pipeline.AesCodeMatches(*stream);
    const bool good = DecodedEntryIsGood(end, worker.pipeline.BytesWritten(), worker.pipeline.Crc(),
                                         entry.uncompressedSize, r.declaredCrc, aes, aesCodeOk);
    if (good) output.SetTimeAtClose(r.dosDateTime);
    output.Close();

    std::lock_guard<std::mutex> hold(lock_);
    if (!good) {
      DeleteTemporary(job.temporary);
    } else if (!job.temporary.empty() && r.retainAttributes) {
      platform::SetAttributes(job.temporary, r.externalAttributes);
    }
    job.end = end;
    job.crc = worker.pipeline.Crc();
    job.written = worker.pipeline.BytesWritten();
    job.good = good;
    Finish(job, TAheadJob::Result::Decoded);
  } catch (const TAheadCancelled&) {
    output.Discard();
    std::lock_guard<std::mutex> hold(lock_);
    DeleteTemporary(job.temporary);
    Finish(job, TAheadJob::Result::NotAhead);
  } catch (...) {
    // Before decoding began, the calling thread meets the same trouble in
    // its own order; while decoding, the error ends the run when the calling
    // thread reaches this entry.
    output.Discard();
    std::lock_guard<std::mutex> hold(lock_);
    DeleteTemporary(job.temporary);
    if (decoding) job.error = std::current_exception();
    Finish(job, decoding ? TAheadJob::Result::Failed : TAheadJob::Result::NotAhead);
  }
  worker.job = nullptr;
}

}  // namespace zipcomp
