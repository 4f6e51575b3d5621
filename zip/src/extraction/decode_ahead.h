// Decoding ahead. While the calling thread of UnZip takes one entry through
// its events, worker threads decode the entries after it. What a worker
// makes is invisible until the calling thread reaches its entry:
//
// - An entry of at most kMemoryEntryBytes is decoded into memory. The
//   calling thread writes it into its final folder exactly as it writes an
//   entry it decodes itself (a temporary file beside the final name, then
//   a move), so the file gets what that folder gives and costs nothing
//   more than decoding on one thread.
// - A larger entry is written to a temporary file in the run's staging
//   folder, made in the destination at the first such job (so on its
//   volume), open to the running user alone. The calling thread moves the
//   file beside its final name, gives it what that folder passes on (the
//   group of a setgid folder; on Windows the inheritable access entries),
//   replays the progress of the blocks written and moves it to its name.
// - Where the system has unnamed files (Linux) and the entry's folder
//   exists already, the worker writes into an unnamed file there instead:
//   a good entry decoded into memory once it is complete, a larger entry
//   as it decodes it (no staging folder then). The file takes what that
//   folder gives, no listing shows it, and the calling thread only links
//   it to its name. That takes the writing, too, off the calling thread.
//
// So during a run the destination holds, beyond what one worker would make:
// at most the staging folder `.zx` + 12 letters and digits + `.tmp`
// directly in it (only once an entry larger than kMemoryEntryBytes is
// decoded ahead), with temporary files of the same pattern inside; and,
// as with one worker, the temporary file of the entry in hand beside its
// final name. Nothing appears at or below an entry's final place before the
// calling thread reaches that entry. All of it is removed as the run ends,
// once the workers are stopped and joined.
//
// A run that is killed leaves what it had: the staging folder and its
// files, and the temporary file of the entry in hand. A live run holds its
// staging folder (platform::HoldFolder: a lock on POSIX, a handle that
// refuses deletion on Windows); every later run into the same destination
// removes, as it starts, the staging folders that no live run holds
// (outputfiles::RemoveDeadStagingFolders). What will not go, of this run's
// or a dead run's, is named in TZipExtractor::LeftBehind. Temporary files
// beside final names are not looked for: they carry the same name pattern,
// for the caller's own recovery to find.
//
// The workers read the archive through handles of the file the calling
// thread opened, never by its name, so an archive replaced meanwhile is
// not read as two. A job only holds what its entry needs; the worker never
// touches the component. Whatever could make the result differ from
// decoding on the calling thread (another password, a password that does
// not fit, a file that cannot be moved where it belongs, any failure of the
// worker's own output or memory) sends the entry back to the calling
// thread, which then decodes it as it always did. Only the archive's own
// data errors end a run.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "decoding/pipeline.h"
#include "platform/platform.h"
#include "platform/private_folder.h"

namespace zipcomp {

using platform::WideString;
using ByteString = std::string;

// The judgement of a decoded entry. Only a decoder that ran to its end can
// have made the whole entry; data that stopped early, went past the
// declared size or did not decrypt is bad whatever its CRC says. The
// declared size is a claim the decoded bytes must meet exactly. AE-2
// leaves the CRC at 0: the authentication code vouches for the data.
// Entries of at most this many bytes are decoded into memory; with the
// look-ahead's bound on the bytes waiting in memory per worker, that keeps
// each worker's memory fixed.
constexpr uint64_t kMemoryEntryBytes = 256 * 1024;
constexpr uint64_t kMemoryPerWorker = 1024 * 1024;

bool DecodedEntryIsGood(TDecodeEnd end, uint64_t written, uint32_t crc, uint64_t declaredSize, uint32_t declaredCrc,
                        bool aes, bool aesCodeOk);

// What a worker needs of one entry, taken on the calling thread.
struct TAheadRequest {
  int index = 0;
  TDecodeEntry entry;  // compressedSize still holds the encryption header; local lengths unknown
  uint32_t declaredCrc = 0;
  uint32_t dosDateTime = 0;        // the time the good file gets
  uint8_t traditionalCheck = 0;    // the byte a traditional header must decrypt to
  ByteString password;
  WideString folder;               // the entry's folder as it stands now (ending in a backslash; empty when testing)
  bool inMemory = false;           // decoded into memory (see kMemoryEntryBytes), else into a staged file
  bool testOnly = false;
  bool flushOnClose = false;
  // The good file takes the entry's attributes before it is moved to its
  // name (a move keeps them), sparing the calling thread that step.
  bool retainAttributes = false;
  uint32_t externalAttributes = 0;
};

struct TAheadJob {
  enum class State { Queued, Running, Decoding, Done };
  // NotAhead: the entry is the calling thread's to decode (nothing of the
  // job is usable); Failed: the archive's data ended the run while decoding.
  enum class Result { None, Decoded, NotAhead, Failed };

  TAheadRequest request;
  // From here on guarded by the engine's lock.
  State state = State::Queued;
  Result result = Result::None;
  bool dropped = false;   // not wanted any more: its file goes
  bool watched = false;   // the calling thread waits on it
  WideString temporary;   // its file, in the staging folder until placed (empty when testing, in memory or gone)
  std::vector<uint8_t> data;  // the decoded bytes of a job in memory
  // The worker's output as an unnamed file in the entry's folder (see
  // platform/unnamed_file.h): a large job's from the start of its decoding
  // (a handle the calling thread names while the worker writes), a good
  // job in memory's once complete (its bytes then go).
  std::unique_ptr<platform::File> unnamed;
  std::vector<std::pair<uint32_t, uint32_t>> blocks;  // written blocks not yet replayed: (size, how many)
  TDecodeEnd end = TDecodeEnd::Completed;
  uint32_t crc = 0;
  uint64_t written = 0;
  bool good = false;
  std::exception_ptr error;  // what ended the run while decoding
};

class TDecodeAhead {
 public:
  // Workers start at the first Wake; as many as the system gives, up to
  // `workers`. `archive` is a handle of the calling thread's archive, from
  // which each worker takes its own; staged files go into a folder made in
  // `destFolder` (ending in a backslash) when first needed.
  TDecodeAhead(std::unique_ptr<platform::File> archive, WideString destFolder, int workers);
  ~TDecodeAhead();
  TDecodeAhead(const TDecodeAhead&) = delete;
  TDecodeAhead& operator=(const TDecodeAhead&) = delete;

  // ---- calling thread
  // Queues a job; Wake hands the queued jobs to the workers (starting them
  // the first time).
  void Add(TAheadRequest request);
  void Wake();
  // False once no worker could be started: jobs would wait for nobody.
  bool Working() const;
  // Jobs not yet taken, their declared sizes, and those of the jobs in
  // memory.
  size_t Waiting() const;
  uint64_t WaitingBytes() const;
  uint64_t WaitingMemory() const;
  // Drops the jobs of entries before `index`; returns the job of `index`
  // once a worker has taken it, or null (no job, or none started: the
  // caller decodes the entry itself).
  std::shared_ptr<TAheadJob> Take(int index);
  // Waits until the job has its file and decodes, or has ended; `pump` runs
  // between short waits (null: wait without it). False when the worker
  // stopped before decoding (NotAhead): the entry is then the caller's.
  bool WaitStarted(TAheadJob& job, const std::function<void()>& pump);
  // Waits until the job has ended.
  void WaitDone(TAheadJob& job, const std::function<void()>& pump);
  // Moves the blocks written since the last call into `out`; false once the
  // job has ended and everything was handed over.
  bool TakeBlocks(TAheadJob& job, std::vector<std::pair<uint32_t, uint32_t>>& out,
                  const std::function<void()>& pump);
  // The job is not wanted (any more): its file goes, at once or as its
  // worker stops.
  void Drop(const std::shared_ptr<TAheadJob>& job);
  // Moves the job's file (once it has one) from the staging folder into
  // `folder`, under a temporary name there; the worker may still be writing
  // it. True when it was moved, or when there is no file to move (the job
  // ended without one). False when it cannot be moved (another volume, the
  // folder or the file gone, what the folder passes on refused): the entry
  // is then the caller's.
  bool PlaceIn(TAheadJob& job, const WideString& folder);
  // Stops and joins the workers; files of jobs not taken go, and then the
  // staging folder.
  void Stop();
  // The staging folders Stop could not remove (a file inside still held).
  const std::vector<WideString>& LeftBehind() const { return leftBehind_; }

  // Lets only `count` more worker threads start (a negative count: no
  // limit), as when the system has no more threads to give.
  static void LimitThreadStartsForTesting(int count);
  // Makes every worker's output fail after its first block, as a full
  // volume or a quota below the destination would.
  static void FailWorkerOutputForTesting(bool fail);
  // Jobs the workers (or the calling thread helping them) began to decode
  // since the process started.
  static uint64_t JobsRunForTesting();
  // Jobs whose result the calling thread used (the entry was not decoded
  // again).
  static uint64_t JobsUsedForTesting();
  static void CountUsed();

 private:
  struct TWorker;
  void WorkerMain();
  // Instead of sleeping while a worker finishes the awaited job, the
  // calling thread decodes the next small job itself: sleeping and waking
  // for every entry costs more than small entries take. Called and
  // returning with `hold` locked; false when there was none.
  bool HelpWithSmallJob(std::unique_lock<std::mutex>& hold);
  // One step of waiting on the calling thread: a small job decoded, or a
  // short sleep and the pump, or (without a pump) a sleep until progress.
  void WaitStep(std::unique_lock<std::mutex>& hold, const std::function<void()>& pump);
  // A good job's bytes in an unnamed file in its folder, or null.
  static std::unique_ptr<platform::File> WriteUnnamed(const TAheadRequest& r, const std::vector<uint8_t>& data);
  // False when the worker should stop (it ran out of memory).
  bool RunJob(TWorker& worker, TAheadJob& job);
  void Finish(TAheadJob& job, TAheadJob::Result result);
  // The staging folder, made at the first call; empty when none can be made.
  WideString StagingFolder();
  void ForgetStagingFolder(const WideString& folder);

  const std::unique_ptr<platform::File> archive_;
  const WideString destFolder_;
  const int workerCount_;
  mutable std::mutex lock_;
  std::condition_variable workAvailable_;
  std::condition_variable progress_;
  std::deque<std::shared_ptr<TAheadJob>> jobs_;  // in entry order
  std::vector<std::thread> threads_;
  std::unique_ptr<TWorker> helper_;  // the calling thread's own, made when first needed
  uint64_t waitingBytes_ = 0;
  uint64_t waitingMemory_ = 0;
  int liveWorkers_ = 0;
  std::mutex stagingLock_;
  WideString staging_;                  // the staging folder in use (ending in a backslash), or empty
  std::vector<WideString> stagingMade_;  // every one made, removed by Stop
  std::vector<WideString> leftBehind_;   // what Stop could not remove
  // The marks that this run is alive, one per staging folder: a later run
  // removes only folders nobody holds.
  std::vector<std::unique_ptr<platform::FolderHold>> stagingHolds_;
  bool stopping_ = false;
  bool woken_ = false;  // the workers were started (as many as could be)
};

}  // namespace zipcomp
