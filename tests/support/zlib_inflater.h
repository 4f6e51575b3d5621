// Raw Deflate decompression (no zlib header or trailer) through zlib: the
// reference the tests, fuzzers and benchmarks hold the component's own
// inflater against; the component itself never links zlib. Nothing here
// throws: every call answers with zlib's own result code, and the caller
// decides what a failure means.
//
// Use for one stream:
//   TZlibInflater inflater;                  // may be kept for many streams
//   if (inflater.Begin() < 0) -> error
//   loop: SetInput(...) when InputLeft() == 0; SetOutput(...) when OutputLeft() == 0;
//         r = Inflate(); r < 0 -> error; r == kStreamEnd -> done
//   inflater.End()                          // also done by the destructor
// Begin on an inflater that is still active restarts it without a new
// allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace zipcomp {

class TZlibInflater {
 public:
  // zlib's result codes, the ones a caller needs to tell apart.
  enum Result : int {
    kOk = 0,
    kStreamEnd = 1,
    kNeedDict = 2,
    kStreamError = -2,
    kDataError = -3,
    kMemError = -4,
    kBufError = -5,  // no progress possible: more input or more output space needed
  };

  TZlibInflater();
  ~TZlibInflater();
  TZlibInflater(const TZlibInflater&) = delete;
  TZlibInflater& operator=(const TZlibInflater&) = delete;

  int Begin();
  // Runs inflate without flushing. Progress shows in InputLeft/OutputLeft.
  int Inflate();
  // Releases zlib's state; returns inflateEnd's result (kOk when not active).
  int End();
  bool Active() const { return active_; }

  // Buffers larger than 4 GB are not needed; lengths are
  // limited to 32-bit values.
  void SetInput(const uint8_t* data, uint32_t length);
  void SetOutput(uint8_t* data, uint32_t length);
  uint32_t InputLeft() const;
  uint32_t OutputLeft() const;
  // Next unread input byte and next free output byte.
  const uint8_t* InputPosition() const;
  uint8_t* OutputPosition() const;

  // The linked zlib's version text.
  static const char* ZlibVersion();

 private:
  struct Stream;
  std::unique_ptr<Stream> stream_;
  bool active_ = false;
};

}  // namespace zipcomp
