// Raw Deflate and Deflate64 decompression of our own.
//
// Two ways in:
//   InflateBuffer: the whole compressed data in one buffer, the whole output
//     into another, in one call. For entries whose sizes are known and small
//     enough to be held in memory.
//   TInflater: a stream in pieces of any size, input and output alike, with
//     the window (32 KB; 64 KB for Deflate64) kept inside.
//
// Neither reads or writes outside the buffers it is given, whatever the
// compressed bytes hold. Damaged data and data cut short are told apart the
// way zlib tells them apart: a stream is cut short when its bytes end before
// a fault is seen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace zipcomp {

enum class TInflateStatus {
  Done,        // the last block has ended
  NeedInput,   // streaming only: every byte given is taken; more are wanted
  OutputFull,  // the output space is used up and the stream goes on
  Damaged,     // not a valid stream
  Truncated,   // the input ended (and was said to end) inside the stream
};

struct TInflateResult {
  TInflateStatus status;
  size_t inputUsed;   // up to the end of the last block when Done
  size_t outputSize;  // bytes written to the output
};

namespace inflate_detail {
struct TCore;
}

// Turns the caller's input bytes into the stream's as the streaming
// inflater takes them into its own buffer (a cipher: decrypting there saves
// a pass over the input). Every byte given goes through it once, in order,
// except those after the stream's end that were never taken in.
class TInflateInputFilter {
 public:
  virtual ~TInflateInputFilter() = default;
  virtual void Take(const uint8_t* in, uint8_t* out, size_t length) = 0;
};

// Decodes the stream in [in, in + inLength) into [out, out + outCapacity).
// Output bytes up to outputSize are written even when the status is a
// failure: they are what the stream held before the fault.
TInflateResult InflateBuffer(const uint8_t* in, size_t inLength, uint8_t* out, size_t outCapacity,
                             bool deflate64 = false);

// Streaming use for one entry:
//   inflater.Begin(deflate64);
//   loop: SetInput(...) when InputLeft() == 0 (SetInputEnd() once there is no
//         more); SetOutput(...) when OutputLeft() == 0;
//         s = Inflate(): Done -> finished; Damaged / Truncated -> failed (the
//         output given back so far is what the stream held before the fault);
//         NeedInput / OutputFull -> go on.
// The buffers are allocated by the first Begin and kept for the next entry.
class TInflater {
 public:
  TInflater();
  ~TInflater();
  TInflater(const TInflater&) = delete;
  TInflater& operator=(const TInflater&) = delete;

  // `filter` (null: none) stays in use until the next Begin.
  void Begin(bool deflate64, TInflateInputFilter* filter = nullptr);
  void SetInput(const uint8_t* data, size_t length);
  // No input follows what was given last.
  void SetInputEnd() { inputEnd_ = true; }
  void SetOutput(uint8_t* data, size_t length);
  size_t InputLeft() const { return inLeft_; }
  size_t OutputLeft() const { return outLeft_; }
  TInflateStatus Inflate();
  // Once Inflate answered Done: how many of the bytes given since Begin lie
  // after the stream's end (in the inflater's buffer or never taken in), so
  // that the caller can tell where the stream ended in its input.
  size_t BytesAfterEnd() const { return inLeft_ + (inEnd_ - inBegin_); }
  // Gives the buffers back; the next Begin allocates them again.
  void Release();

 private:
  bool Deliver();

  std::unique_ptr<inflate_detail::TCore> core_;
  std::unique_ptr<uint8_t[]> input_;   // unread input, copied from the caller's
  std::unique_ptr<uint8_t[]> window_;  // history, then the decoded bytes
  size_t inBegin_ = 0, inEnd_ = 0;
  size_t decoded_ = 0;    // window_ bytes decoded
  size_t delivered_ = 0;  // of those, copied to the caller
  size_t history_ = 0;    // where matches may reach back to
  const uint8_t* in_ = nullptr;
  size_t inLeft_ = 0;
  uint8_t* out_ = nullptr;
  size_t outLeft_ = 0;
  bool inputEnd_ = false;
  bool finished_ = false;
  TInflateStatus end_ = TInflateStatus::Done;
  TInflateInputFilter* filter_ = nullptr;
};

}  // namespace zipcomp
