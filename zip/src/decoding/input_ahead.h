// Reading and decrypting an entry's data on a thread of its own, a few
// blocks ahead of the inflater, so that one large encrypted entry keeps two
// cores busy (the cipher's byte chain on one, inflate, CRC and writing on
// the other).
//
//   TInputAhead ahead(archive, total, decrypt);   // starts reading at once
//   got = ahead.Take(block, n);    // the blocks in order, n as they are read
//   ahead.Stop();                  // before the archive or the cipher is used again
//
// The blocks are the ones the reader on the calling thread would read, in
// the same sizes and order, decrypted by the same cipher object. When the
// archive runs short (a disk set's part ends, or the file is cut), the
// thread stops after that block and hands over what it read undecrypted:
// the caller goes on from there exactly as without the thread. An error
// while reading reaches the caller at the block it belongs to.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace zipcomp {

class TStream;

class TInputAhead {
 public:
  using DecryptFunc = std::function<void(uint8_t*, size_t)>;

  // Reads `total` bytes from `archive` in blocks of `blockSize`.
  TInputAhead(TStream& archive, int64_t total, uint32_t blockSize, DecryptFunc decrypt);
  ~TInputAhead();
  TInputAhead(const TInputAhead&) = delete;
  TInputAhead& operator=(const TInputAhead&) = delete;

  // Copies the next block (`n` bytes, as the caller counts them) to `dest`
  // and returns how many of them the archive gave. Fewer than `n` means the
  // archive ran short: those bytes are not decrypted, the thread has ended,
  // and the caller reads the rest itself.
  uint32_t Take(uint8_t* dest, uint32_t n);
  // Ends the thread. Afterwards the archive stands just past the blocks
  // taken, as if only they had been read, and the cipher is free again
  // (its state is then only meaningful when every block was taken).
  void Stop();

 private:
  struct TSlot {
    std::unique_ptr<uint8_t[]> data;
    uint32_t length = 0;      // bytes the archive gave
    uint32_t wanted = 0;      // bytes the block should have
    std::exception_ptr error;
  };
  static constexpr int kSlots = 8;

  void Run();

  TStream& archive_;
  const int64_t total_;
  const uint32_t blockSize_;
  const DecryptFunc decrypt_;
  const int64_t start_;

  std::mutex lock_;
  std::condition_variable changed_;
  TSlot slots_[kSlots];
  int filled_ = 0;        // slots holding a block not yet taken
  int readIndex_ = 0;     // the next slot to take
  bool stopping_ = false;
  bool ended_ = false;    // the thread has read its last block
  int64_t taken_ = 0;     // bytes handed to the caller
  int64_t read_ = 0;      // bytes the thread read from the archive
  std::thread thread_;
};

}  // namespace zipcomp
