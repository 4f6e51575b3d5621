// The thread that reads and decrypts an entry's data a few blocks ahead of
// the inflater.
#include "decoding/input_ahead.h"

#include <algorithm>
#include <cstring>

#include "base/streams.h"

namespace zipcomp {

TInputAhead::TInputAhead(TStream& archive, int64_t total, uint32_t blockSize, DecryptFunc decrypt)
    : archive_(archive), total_(total), blockSize_(blockSize), decrypt_(std::move(decrypt)),
      start_(archive.Position()) {
  for (auto& slot : slots_) slot.data.reset(new uint8_t[blockSize_]);
  thread_ = std::thread([this] { Run(); });
}

TInputAhead::~TInputAhead() {
  try {
    Stop();
  } catch (...) {
    // Only the archive's position is at stake, and the entry is ending.
  }
}

void TInputAhead::Run() {
  int writeIndex = 0;
  int64_t left = total_;
  while (left > 0) {
    {
      std::unique_lock<std::mutex> hold(lock_);
      changed_.wait(hold, [this] { return stopping_ || filled_ < kSlots; });
      if (stopping_) break;
    }
    // A slot not yet filled belongs to this thread alone.
    TSlot& slot = slots_[writeIndex];
    const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(blockSize_, left));
    slot.wanted = n;
    slot.length = 0;
    slot.error = nullptr;
    bool last = false;
    try {
      const int64_t got = std::max<int64_t>(archive_.Read(slot.data.get(), n), 0);
      slot.length = static_cast<uint32_t>(got);
      if (slot.length == n)
        decrypt_(slot.data.get(), n);
      else
        last = true;  // the caller goes on from here itself
    } catch (...) {
      slot.error = std::current_exception();
      last = true;
    }
    left -= n;
    {
      std::lock_guard<std::mutex> hold(lock_);
      read_ += slot.length;
      ++filled_;
    }
    changed_.notify_all();
    writeIndex = (writeIndex + 1) % kSlots;
    if (last) break;
  }
  std::lock_guard<std::mutex> hold(lock_);
  ended_ = true;
  changed_.notify_all();
}

uint32_t TInputAhead::Take(uint8_t* dest, uint32_t n) {
  std::unique_lock<std::mutex> hold(lock_);
  changed_.wait(hold, [this] { return filled_ > 0 || ended_; });
  // The thread reads the caller's blocks in the caller's sizes, so a block
  // is always there unless the thread ended early; should the two ever
  // disagree, the caller reads from where the blocks taken end.
  if (filled_ == 0 || slots_[readIndex_].wanted != n) return 0;
  TSlot& slot = slots_[readIndex_];
  hold.unlock();
  const std::exception_ptr error = slot.error;
  const uint32_t length = slot.length;
  std::memcpy(dest, slot.data.get(), length);
  hold.lock();
  taken_ += length;
  --filled_;
  readIndex_ = (readIndex_ + 1) % kSlots;
  hold.unlock();
  changed_.notify_all();
  if (error) std::rethrow_exception(error);
  return length;
}

void TInputAhead::Stop() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
  // Blocks read but not taken are given back to the archive.
  if (read_ != taken_) {
    archive_.Seek(start_ + taken_, SeekOrigin::Begin);
    read_ = taken_;
  }
}

}  // namespace zipcomp
