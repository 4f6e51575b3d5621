// The component's streams: the file by wide name and the buffering layer
// through which archives are read and outputs written.
#include "base/streams.h"

#include <algorithm>
#include <cstring>

#include "base/zipmessages.h"
#include "zipextractor.h"

namespace zipcomp {

// Puts one buffer, shared by reading and writing, between callers and an inner stream. pos_, end_
// and state_ tell what the buffer holds, while innerPos_ mirrors where the inner stream stands, so
// code that moves the inner stream must update it too. Read, Write and Seek switch between the
// states through WriteOut and DropReadAhead, and Close ends the stream's life. The general Size
// measures by seeking to the end and back, which on a buffered stream can write pending bytes out.
int64_t TStream::Size() {
  const int64_t here = Position();
  const int64_t end = Seek(0, SeekOrigin::End);
  Seek(here, SeekOrigin::Begin);
  return end;
}

// Makes a single Read call, so a short read counts as the end. With count 10 and 4 bytes got,
// bytes 4 to 9 are zeroed and the result is false; a negative result zeroes all 10.
bool TStream::ReadFully(void* buffer, int64_t count) {
  const int64_t got = count > 0 ? Read(buffer, count) : 0;
  if (got >= count) return true;
  std::memset(static_cast<uint8_t*>(buffer) + std::max<int64_t>(got, 0), 0,
              static_cast<size_t>(count - std::max<int64_t>(got, 0)));
  return false;
}

// ------------------------------------------------------------ TWideFileStream

TWideFileStream::TWideFileStream(const platform::WideString& fileName, uint16_t mode)
    : file_(platform::File::Open(fileName, mode)) {}

int64_t TWideFileStream::Seek(int64_t offset, SeekOrigin origin) {
  if (origin == SeekOrigin::Begin && offset < 0) return -1;
  return file_->Seek(offset, origin);
}

// ------------------------------------------------------------ TS_BufferStream

TS_BufferStream::TS_BufferStream(TStream& inner, int32_t bufferSize, bool innerAtStart)
    : inner_(inner), buffer_(new uint8_t[bufferSize > 0 ? bufferSize : 1]), bufferSize_(bufferSize > 0 ? bufferSize : 1) {
  innerPos_ = innerAtStart ? 0 : inner_.Position();
  if (innerPos_ < 0) innerPos_ = 0;
}

TS_BufferStream::~TS_BufferStream() {
  try {
    Close();
  } catch (...) {
    // A destructor cannot report; callers that care call Close first.
  }
}

void TS_BufferStream::Close() {
  if (closed_) return;
  // Set before the work, so that a second Close, such as the destructor's after a throw, does
  // nothing.
  closed_ = true;
  // A short write is only remembered here: the buffer and the inner stream are released first, and
  // the exception comes last.
  const bool complete = state_ != State::Writing || WriteOut();
  if (flushOnClose_ && written_) ForceToDisk();
  buffer_.reset();
  CloseInner();
  if (!complete) throw ECantWriteUCF(ZipMessage(kMsgCantWriteUCF));
}

int64_t TS_BufferStream::LogicalPosition() const {
  switch (state_) {
    case State::Writing: return innerPos_ + pos_;
    // With the inner stream at 8192, end_ 8192 and pos_ 100, the caller stands at 8192 - 8092 =
    // 100.
    case State::Reading: return innerPos_ - (end_ - pos_);
    default: return innerPos_;
  }
}

bool TS_BufferStream::WriteOut() {
  const int64_t wanted = pos_;
  int64_t taken = wanted > 0 ? inner_.Write(buffer_.get(), wanted) : 0;
  if (taken < 0) taken = 0;
  // Advances by what was taken, not by what was wanted, so that innerPos_ still matches the inner
  // stream after a short write.
  innerPos_ += taken;
  pos_ = end_ = 0;
  state_ = State::None;
  return taken == wanted;
}

bool TS_BufferStream::SetBufferSize(int32_t bufferSize) {
  if (bufferSize < 1 || state_ == State::Writing) return false;
  if (bufferSize == bufferSize_) return true;
  // Allocated before anything changes: if this throws, the old buffer and its read-ahead are
  // intact.
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[static_cast<size_t>(bufferSize)]);
  DropReadAhead();
  buffer_ = std::move(buffer);
  bufferSize_ = bufferSize;
  return true;
}

void TS_BufferStream::DropReadAhead() {
  const int64_t logical = LogicalPosition();
  if (logical != innerPos_) {
    const int64_t r = inner_.Seek(logical, SeekOrigin::Begin);
    if (r >= 0) innerPos_ = r;
  }
  pos_ = end_ = 0;
  state_ = State::None;
}

int64_t TS_BufferStream::Write(const void* buffer, int64_t count) {
  if (state_ == State::Reading) DropReadAhead();
  const auto* src = static_cast<const uint8_t*>(buffer);
  int64_t done = 0;
  while (done < count) {
    // Direct only with an empty buffer, which keeps the bytes in order. With 100 of 8192 bytes
    // pending, a write of 20000 first fills the buffer with 8092 and writes it out, then passes
    // the other 11908 straight on.
    if (pos_ == 0 && direct_ && count - done >= bufferSize_) {
      const int64_t wanted = count - done;
      int64_t taken = inner_.Write(src + done, wanted);
      if (taken < 0) taken = 0;
      innerPos_ += taken;
      written_ = true;
      state_ = State::None;
      if (taken < wanted) return done + taken;
      done += wanted;
      continue;
    }
    const int64_t n = std::min<int64_t>(count - done, bufferSize_ - pos_);
    std::memcpy(buffer_.get() + pos_, src + done, static_cast<size_t>(n));
    pos_ += static_cast<int32_t>(n);
    state_ = State::Writing;
    if (pos_ == bufferSize_ && !WriteOut()) {
      // The bytes of this call that completed the refused buffer are not
      // counted: the caller learns that the write fell short.
      written_ = true;
      return done;
    }
    done += n;
  }
  written_ = true;
  state_ = pos_ > 0 ? State::Writing : State::None;
  return done;
}

int64_t TS_BufferStream::Read(void* buffer, int64_t count) {
  if (state_ == State::Writing) WriteOut();
  auto* dst = static_cast<uint8_t*>(buffer);
  int64_t done = 0;
  while (done < count) {
    // Buffered bytes are delivered first. With a buffer of 8192, a remainder of 4096 or more then
    // bypasses it, while a smaller one refills it and leaves read-ahead.
    if (pos_ == end_ && direct_ && count - done >= bufferSize_ / 2) {
      const int64_t got = inner_.Read(dst + done, count - done);
      pos_ = end_ = 0;
      state_ = State::None;
      if (got <= 0) break;
      innerPos_ += got;
      done += got;
      continue;
    }
    if (pos_ == end_) {
      const int64_t got = inner_.Read(buffer_.get(), bufferSize_);
      pos_ = end_ = 0;
      if (got <= 0) {
        state_ = State::None;
        break;
      }
      innerPos_ += got;
      end_ = static_cast<int32_t>(got);
      state_ = State::Reading;
    }
    const int64_t n = std::min<int64_t>(count - done, end_ - pos_);
    std::memcpy(dst + done, buffer_.get() + pos_, static_cast<size_t>(n));
    pos_ += static_cast<int32_t>(n);
    done += n;
  }
  return done;
}

int64_t TS_BufferStream::Seek(int64_t offset, SeekOrigin origin) {
  const int64_t logical = LogicalPosition();
  int64_t target;
  switch (origin) {
    case SeekOrigin::Begin: target = offset; break;
    case SeekOrigin::Current: target = logical + offset; break;
    default: {
      const int64_t innerSize = inner_.Size();
      // Pending bytes may reach past the inner stream's end: with 1000 bytes there and 200 more
      // pending, the end is 1200.
      target = std::max(innerSize, logical) + offset;
      break;
    }
  }
  // Position() comes through here, so asking for the position neither writes out nor drops the
  // buffer.
  if (target == logical) return logical;
  if (target < 0) return -1;
  // A move within what was read ahead keeps it: entries read one after the
  // other mostly lie in the same buffer.
  if (state_ == State::Reading && target >= innerPos_ - end_ && target <= innerPos_) {
    // With innerPos_ 16384 and end_ 8192 the buffer starts at 8192, so target 9000 gives pos_ 808.
    pos_ = static_cast<int32_t>(target - (innerPos_ - end_));
    return target;
  }
  if (state_ == State::Writing) WriteOut();
  pos_ = end_ = 0;
  state_ = State::None;
  const int64_t r = inner_.Seek(target, SeekOrigin::Begin);
  if (r < 0) {
    // The buffer is already empty, so the logical position now rests on innerPos_ alone and is
    // asked for afresh.
    innerPos_ = std::max<int64_t>(inner_.Position(), 0);
    return -1;
  }
  innerPos_ = r;
  return r;
}

// ------------------------------------------------------------ TLFNFileStream

namespace {
bool AsksForWriting(uint16_t mode) { return mode == platform::kModeCreate || (mode & 0x3) != 0; }
}  // namespace

TLFNFileStream::TLFNFileStream(const platform::WideString& fileName, uint16_t mode, bool flushWish,
                               int32_t bufferSize)
    : TLFNFileStream(std::make_unique<TWideFileStream>(fileName, mode), mode, flushWish, bufferSize) {}

// The base is built before file_, so *file is still valid there; moving the pointer afterwards
// leaves the stream object where it is. Passing true requires the file to stand at 0, also when it
// was opened elsewhere.
TLFNFileStream::TLFNFileStream(std::unique_ptr<TWideFileStream> file, uint16_t mode, bool flushWish,
                               int32_t bufferSize)
    : TS_BufferStream(*file, bufferSize, true), file_(std::move(file)) {
  SetFlushOnClose(flushWish && AsksForWriting(mode));
}

TLFNFileStream::TLFNFileStream(std::unique_ptr<platform::File> file, int32_t bufferSize)
    : TLFNFileStream(std::make_unique<TWideFileStream>(std::move(file)), platform::kModeReadShareRead, false,
                     bufferSize) {}

std::unique_ptr<TLFNFileStream> TLFNFileStream::ForNewFile(std::unique_ptr<platform::File> file, bool flushWish,
                                                           int32_t bufferSize) {
  // The file is open already, so the mode serves only to decide whether the flush wish counts. The
  // constructor is private, which rules out make_unique.
  return std::unique_ptr<TLFNFileStream>(new TLFNFileStream(std::make_unique<TWideFileStream>(std::move(file)),
                                                            platform::kModeCreateNew, flushWish, bufferSize));
}

// Close has to run here: in the base destructor the overrides of ForceToDisk and CloseInner would
// no longer be called, and file_, to which inner_ refers, would be gone.
TLFNFileStream::~TLFNFileStream() {
  try {
    Close();
  } catch (...) {
    // See ~TS_BufferStream.
  }
}

}  // namespace zipcomp
