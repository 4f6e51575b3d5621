// Decoding ahead. While the calling thread of UnZip takes one entry through
// its events, worker threads decode the entries after it, and on Linux
// create, write, date and close their files too: the calling thread only
// names each file in entry order. What a worker makes is invisible until
// the calling thread reaches its entry:
//
// - Where the system has unnamed files (Linux) and the entry's folder
//   exists, the worker writes into an unnamed file there: a larger entry as
//   it decodes it, an entry of at most kMemoryEntryBytes decoded into memory
//   once it proved good. The file takes what that folder gives (the group
//   of a setgid folder; a volume mounted there), no listing shows it, and
//   it vanishes if the run ends first. The worker also gives it the entry's
//   time and attributes (restoring metadata: its stored mode and the exact
//   times of its local header instead of the attributes).
// - An entry in memory whose folder did not exist yet waits (parked) until
//   the calling thread makes that folder, at the folder's first entry
//   (FolderMade); the next free worker then writes it there as above. One
//   the calling thread reaches first, it writes itself, exactly as an
//   entry it decodes (a temporary file beside the final name, then a move).
// - Otherwise (Windows, or no folder for a larger entry) the file is written
//   in the run's staging folder, made in the destination at the first such
//   job (so on its volume), open to the running user alone. The calling
//   thread moves the file beside its final name and gives it what that
//   folder passes on (the group of a setgid folder; on Windows the
//   inheritable access entries).
//
// The calling thread names a worker's file where it would create its own:
// an unnamed file under a temporary name in the entry's folder (a staged
// file moved there), and only then replays the entry's progress, so that a
// folder taken away meanwhile fails the entry where one thread fails it,
// before any progress of it shows. Then it moves the file over its final
// name as for its own. A complete good unnamed file takes its final name in
// one link instead when nothing stands there and no progress handler could
// see the difference.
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

#include <atomic>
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

#include "base/thread_annotations.h"
#include "decoding/pipeline.h"
#include "platform/platform.h"
#include "platform/private_folder.h"

namespace zipcomp {

using platform::WideString;
using ByteString = std::string;

// Entries of at most this many bytes are decoded into memory; with the
// look-ahead's bound on the bytes waiting in memory per worker, that keeps
// each worker's memory fixed.
constexpr uint64_t kMemoryEntryBytes = 256 * 1024;
constexpr uint64_t kMemoryPerWorker = 1024 * 1024;

// What the engine asks of the system, given to its constructor: the
// threads of its workers and the room their output finds. A member left
// empty takes the system's own answer. An owner may put a stand-in in
// place (TZipExtractor::SetWorkerSystem): a system with fewer threads to
// give, a volume that fills up under the workers, or one that wants to
// know which jobs were used.
struct TWorkerSystem {
  // Starts a thread running `body`; throws (std::system_error) when the
  // system gives no more.
  std::function<std::thread(std::function<void()> body)> StartThread;
  // Whether the volume takes `count` more bytes of a worker's output at
  // `offset` (the bytes that output holds already); false fails that
  // output as a full volume or a quota would.
  std::function<bool(uint64_t offset, uint64_t count)> Room;
  // Told on the calling thread of each entry whose worker's result it used
  // (the entry was not decoded again).
  std::function<void()> JobUsed;
};

// The judgement of a decoded entry. Only a decoder that ran to its end can
// have made the whole entry; data that stopped early, went past the
// declared size or did not decrypt is bad whatever its CRC says. The
// declared size is a claim the decoded bytes must meet exactly. AE-2
// leaves the CRC at 0: the authentication code vouches for the data.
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
  // An unnamed file takes them too (not when the entry's own mode is
  // restored instead).
  bool attributesOnUnnamed = false;
  uint32_t externalAttributes = 0;
  // An unnamed file takes the entry's own mode (`mode`, -1: none) and the
  // exact times of its local header too, sparing the calling thread that
  // step (RestoreMetadata).
  bool restoreMetadata = false;
  int mode = -1;
};

// One entry decoded ahead, shared by the calling thread and the job's
// decoder (a worker, or the calling thread itself while it waits; see
// TDecodeAhead). Its protocol:
//
// States, each moved only under the engine's lock and only forward:
//   Queued    in the engine's list, nobody's yet. The first queued job is
//             taken (-> Running) by the next free worker, or by the calling
//             thread when it waits and the job is small. Take drops a
//             queued job it passes: that entry is the calling thread's.
//   Running   its decoder finds the entry's data behind the local header,
//             checks the password and makes its output; -> Decoding once
//             the output exists, -> Done (NotAhead) when it stops first.
//   Decoding  its decoder writes; each block written is added to `blocks`.
//             -> Done with the verdict (Decoded), or NotAhead (its own output
//             failed), or Failed (the archive's data ended the run).
//   Done      the decoder never touches the job again, with one exception:
//             a good job in memory whose folder did not exist yet when it
//             was decoded (so it has no unnamed file) is parked, and when
//             the calling thread has made that folder (FolderMade) it moves
//             the job -> WriteQueued, if it has not taken it yet.
//   WriteQueued  the first free worker takes it (-> Writing); the calling
//             thread, should it reach the job first, takes it back (-> Done)
//             and writes the bytes itself.
//   Writing   a worker writes the bytes into an unnamed file in the folder;
//             -> Done (with `unnamed` when that worked).
//
// Who owns which field:
//   request   written by the calling thread before Add; read-only after, by
//             anyone, without the lock.
//   state, result, watched, blocks, temporary
//             under the engine's lock while the job is not Done; once the
//             calling thread has seen it Done, its own without the lock.
//             `temporary` is the decoder's file: only the calling thread
//             moves it (PlaceIn), under the lock while Decoding, so that the
//             decoder never loses track of it.
//   dropped   set by the calling thread under the lock; the decoder reads it
//             under the lock as it moves the state, and without it at each
//             block (it is atomic) to stop early.
//   unnamed   set by the decoder before -> Decoding (a large job: a second
//             handle of the file it writes, which the calling thread names
//             while it is written) or before -> Done (a good job in memory);
//             read by the calling thread once it has seen that state.
//   data, end, crc, written, good, error, times, unnamedAttributes,
//   unnamedMetadata
//             the decoder's until Done, the calling thread's after; while
//             Writing, `data` and `times` are read and `unnamed`,
//             `unnamedAttributes` and `unnamedMetadata` written by the
//             worker that writes.
// A dropped job's leftovers (its file, bytes and unnamed file) are taken
// away by whoever sees it both dropped and Done first, under the lock: Drop
// on the calling thread, Finish on the decoder. Files are deleted after the
// lock is let go.
struct TAheadJob {
  enum class State { Queued, Running, Decoding, Done, WriteQueued, Writing };
  // NotAhead: the entry is the calling thread's to decode (nothing of the
  // job is usable); Failed: the archive's data ended the run while decoding.
  enum class Result { None, Decoded, NotAhead, Failed };

  TAheadRequest request;
  State state = State::Queued;
  Result result = Result::None;
  std::atomic<bool> dropped{false};  // not wanted any more: its file goes
  bool watched = false;   // the calling thread waits on it: its changes wake it
  WideString temporary;   // its file, in the staging folder until placed (empty when testing, in memory or gone)
  std::vector<uint8_t> data;  // the decoded bytes of a job in memory
  // The worker's output as an unnamed file in the entry's folder (see
  // platform/unnamed_file.h): for a large job from the start of its
  // decoding, for a good job in memory once complete (its bytes then go).
  std::unique_ptr<platform::File> unnamed;
  bool unnamedAttributes = false;  // the unnamed file has the entry's attributes already
  bool unnamedMetadata = false;    // ... and its mode and exact times (restoreMetadata)
  platform::FileTimes times;       // the exact times of the local header (restoreMetadata)
  std::vector<std::pair<uint32_t, uint32_t>> blocks;  // written blocks not yet replayed: (size, how many)
  TDecodeEnd end = TDecodeEnd::Completed;
  uint32_t crc = 0;
  uint64_t written = 0;
  bool good = false;
  std::exception_ptr error;  // what ended the run while decoding
};

// The engine. Lock order: lock_ first; outputfiles' own lock of pending
// files may be taken inside it (a staged file is moved under lock_ while
// its worker writes it). stagingLock_ is never held together with lock_.
// Nothing sleeps, waits for a file or for another thread under lock_: the
// workers take it for every block they write.
//
// The calling thread adds jobs in entry order, takes each job as it reaches
// the job's entry, and waits only for that job (WaitStarted, WaitDone,
// TakeBlocks). While it waits it is one decoder more: it decodes the first
// queued job itself when that one is small, and otherwise sleeps until the
// awaited job moves or writes a block (nothing else wakes it), or for 10
// ms at most to run the message pump when there is one.
class TDecodeAhead {
 public:
  // Workers start at the first Wake; as many as the system gives, up to
  // `workers`. `archive` is a handle of the calling thread's archive, from
  // which each worker takes its own; staged files go into a folder made in
  // `destFolder` (ending in a backslash) when first needed.
  // `system` (null: the system's own) gives the threads and the room.
  TDecodeAhead(std::unique_ptr<platform::File> archive, WideString destFolder, int workers,
               const TWorkerSystem* system = nullptr);
  ~TDecodeAhead();
  TDecodeAhead(const TDecodeAhead&) = delete;
  TDecodeAhead& operator=(const TDecodeAhead&) = delete;

  // ---- calling thread only
  // Queues a job; Wake hands the queued jobs to the workers (starting them
  // the first time).
  void Add(TAheadRequest request) ZX_EXCLUDES(lock_);
  void Wake() ZX_EXCLUDES(lock_);
  // False once no worker could be started: jobs would wait for nobody.
  bool Working() const ZX_EXCLUDES(lock_);
  // Jobs not yet taken, their declared sizes, and those of the jobs in
  // memory (the calling thread's own counts).
  size_t Waiting() const { return waitingJobs_; }
  uint64_t WaitingBytes() const { return waitingBytes_; }
  uint64_t WaitingMemory() const { return waitingMemory_; }
  // Drops the jobs of entries before `index`; returns the job of `index`
  // once a decoder has taken it, or null (no job, or none started: the
  // caller decodes the entry itself).
  std::shared_ptr<TAheadJob> Take(int index) ZX_EXCLUDES(lock_);
  // Waits until the job has its output and decodes, or has ended; `pump`
  // runs between short waits (null: wait without it). False when the
  // decoder stopped before decoding (NotAhead): the entry is then the
  // caller's.
  bool WaitStarted(TAheadJob& job, const std::function<void()>& pump) ZX_EXCLUDES(lock_);
  // Waits until the job has ended.
  void WaitDone(TAheadJob& job, const std::function<void()>& pump) ZX_EXCLUDES(lock_);
  // Moves the blocks written since the last call into `out`; false once the
  // job has ended and everything was handed over.
  bool TakeBlocks(TAheadJob& job, std::vector<std::pair<uint32_t, uint32_t>>& out,
                  const std::function<void()>& pump) ZX_EXCLUDES(lock_);
  // The job is not wanted (any more): its file goes, at once or as its
  // decoder stops.
  void Drop(const std::shared_ptr<TAheadJob>& job) ZX_EXCLUDES(lock_);
  // The entry's folder `folder` (ending in a backslash) exists now: parked
  // jobs in memory bound for it go to the workers to be written there.
  void FolderMade(const WideString& folder) ZX_EXCLUDES(lock_);
  // Moves the job's staged file (once it has one) from the staging folder
  // into `folder`, under a temporary name there; the worker may still be
  // writing it. True when it was moved, or when there is no file to move
  // (the job ended without one). False when it cannot be moved (another
  // volume, the folder or the file gone, what the folder passes on
  // refused): the entry is then the caller's.
  bool PlaceIn(TAheadJob& job, const WideString& folder) ZX_EXCLUDES(lock_);
  // Stops and joins the workers; files of jobs not taken go, and then the
  // staging folder.
  void Stop() ZX_EXCLUDES(lock_);
  // The staging folders Stop could not remove (a file inside still held).
  const std::vector<WideString>& LeftBehind() const { return leftBehind_; }

  // The calling thread used the job of the entry in hand: it is not
  // decoded again.
  void Used() const;

 private:
  struct TWorker;
  struct TJobRun;
  // What a dropped job leaves, taken out of it under lock_ and removed
  // after (a file's deletion may wait for a scanner).
  struct TLeftovers {
    WideString temporary;
    std::vector<uint8_t> data;
    std::unique_ptr<platform::File> unnamed;
    void Remove();
  };
  static void TakeLeftovers(TAheadJob& job, TLeftovers& into);

  void WorkerMain() ZX_EXCLUDES(lock_);
  // One step of waiting on the calling thread for `job`: a small job
  // decoded, or a sleep until the job moves (and, with a pump, at most 10
  // ms, then the pump).
  void WaitStep(const std::function<void()>& pump) ZX_REQUIRES(lock_);
  // The calling thread decodes the first queued job when it is small
  // enough that the awaited entry's events are held back for a moment only.
  // Called and returning with the lock held; false when there was none.
  bool HelpWithSmallJob() ZX_REQUIRES(lock_);

  // ---- the decoder of a job (a worker, or the calling thread helping)
  // Decodes a Running job to its end; false when the worker should stop
  // (no handle of the archive, or no memory).
  bool RunJob(TWorker& worker, TAheadJob& job) ZX_EXCLUDES(lock_);
  // The steps of RunJob: the worker's handle of the archive; the entry's
  // data found and its password checked (false: the calling thread's
  // business); the output made; -> Decoding; the decoding and its verdict;
  // the good result published (-> Done).
  bool OpenArchive(TWorker& worker);
  bool FindData(TWorker& worker, TJobRun& run);
  void OpenOutput(TJobRun& run);
  void StartDecoding(TJobRun& run) ZX_EXCLUDES(lock_);
  void DecodeData(TWorker& worker, TJobRun& run);
  void Publish(TJobRun& run) ZX_EXCLUDES(lock_);
  // Deletes the job's file, outside the lock, before the job ends.
  void RemoveFileBeforeEnd(TAheadJob& job) ZX_EXCLUDES(lock_);
  // The steps of a Writing job: its bytes into an unnamed file, -> Done.
  void WriteJob(TAheadJob& job) ZX_EXCLUDES(lock_);
  // -> Done, waking the calling thread when it waits on the job; what a
  // dropped job leaves goes into `left`.
  void Finish(TAheadJob& job, TAheadJob::Result result, TLeftovers& left) ZX_REQUIRES(lock_);
  // A good job's bytes in an unnamed file in its folder, or null;
  // `attributesGiven` when it has the entry's attributes too, `metadataGiven`
  // its mode and exact times.
  std::unique_ptr<platform::File> WriteUnnamed(const TAheadRequest& r, const uint8_t* data, size_t size,
                                               const platform::FileTimes& times, bool& attributesGiven,
                                               bool& metadataGiven) const;
  // The time, and the attributes or the mode and exact times, of a good
  // unnamed file; false when its time could not be set.
  static bool DateUnnamed(const TAheadRequest& r, platform::File& file, const platform::FileTimes& times,
                          bool& attributesGiven, bool& metadataGiven);
  // The staging folder, made at the first call; empty when none can be made.
  WideString StagingFolder() ZX_EXCLUDES(stagingLock_);
  void ForgetStagingFolder(const WideString& folder) ZX_EXCLUDES(stagingLock_);

  std::thread StartThread();

  const TWorkerSystem system_;
  const std::unique_ptr<platform::File> archive_;
  const WideString destFolder_;
  const int workerCount_;
  mutable TMutex lock_;
  std::condition_variable_any workAvailable_;  // workers wait on it for queued jobs
  std::condition_variable_any progress_;       // the calling thread waits on it for its job
  std::deque<std::shared_ptr<TAheadJob>> jobs_ ZX_GUARDED_BY(lock_);  // in entry order
  int liveWorkers_ ZX_GUARDED_BY(lock_) = 0;
  // Unnamed files the calling thread is done with, for a worker to close.
  std::vector<std::unique_ptr<platform::File>> closing_ ZX_GUARDED_BY(lock_);
  // Read by the decoders at every block, without the lock.
  std::atomic<bool> stopping_{false};
  // The calling thread's own.
  std::vector<std::thread> threads_;
  std::unique_ptr<TWorker> helper_;  // its decoder state, made when first needed
  size_t waitingJobs_ = 0;
  uint64_t waitingBytes_ = 0;
  uint64_t waitingMemory_ = 0;
  bool woken_ = false;  // the workers were started (as many as could be)
  std::vector<WideString> leftBehind_;  // what Stop could not remove
  // The staging folder, shared by the decoders.
  TMutex stagingLock_;
  WideString staging_ ZX_GUARDED_BY(stagingLock_);  // the one in use (ending in a backslash), or empty
  std::vector<WideString> stagingMade_ ZX_GUARDED_BY(stagingLock_);  // every one made, removed by Stop
  // The marks that this run is alive, one per staging folder: a later run
  // removes only folders nobody holds.
  std::vector<std::unique_ptr<platform::FolderHold>> stagingHolds_ ZX_GUARDED_BY(stagingLock_);
};

}  // namespace zipcomp
