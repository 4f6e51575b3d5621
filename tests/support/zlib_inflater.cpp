// Raw Deflate through zlib, with zlib's result codes passed through as they
// are.
#include "zlib_inflater.h"

#include <zlib.h>

#include <cstring>

namespace zipcomp {

static_assert(TZlibInflater::kOk == Z_OK && TZlibInflater::kStreamEnd == Z_STREAM_END &&
                  TZlibInflater::kNeedDict == Z_NEED_DICT && TZlibInflater::kStreamError == Z_STREAM_ERROR &&
                  TZlibInflater::kDataError == Z_DATA_ERROR && TZlibInflater::kMemError == Z_MEM_ERROR &&
                  TZlibInflater::kBufError == Z_BUF_ERROR,
              "result codes must be zlib's");

struct TZlibInflater::Stream {
  z_stream z;
};

TZlibInflater::TZlibInflater() : stream_(new Stream) { std::memset(&stream_->z, 0, sizeof stream_->z); }

TZlibInflater::~TZlibInflater() { End(); }

int TZlibInflater::Begin() {
  if (active_) {
    // Whatever the previous entry left unread must not leak into this one.
    SetInput(nullptr, 0);
    SetOutput(nullptr, 0);
    return inflateReset(&stream_->z);
  }
  std::memset(&stream_->z, 0, sizeof stream_->z);
  // Negative window bits: raw Deflate data with a 32 KB window, as ZIP
  // stores it. The version passed is the one of the headers we were built
  // against, which is what zlib checks for compatibility.
  const int result = inflateInit2_(&stream_->z, -MAX_WBITS, ZLIB_VERSION, static_cast<int>(sizeof(z_stream)));
  active_ = result == Z_OK;
  return result;
}

int TZlibInflater::Inflate() {
  if (!active_) return Z_STREAM_ERROR;
  return inflate(&stream_->z, Z_NO_FLUSH);
}

int TZlibInflater::End() {
  if (!active_) return Z_OK;
  active_ = false;
  return inflateEnd(&stream_->z);
}

void TZlibInflater::SetInput(const uint8_t* data, uint32_t length) {
  stream_->z.next_in = const_cast<Bytef*>(data);
  stream_->z.avail_in = length;
}

void TZlibInflater::SetOutput(uint8_t* data, uint32_t length) {
  stream_->z.next_out = data;
  stream_->z.avail_out = length;
}

uint32_t TZlibInflater::InputLeft() const { return stream_->z.avail_in; }

uint32_t TZlibInflater::OutputLeft() const { return stream_->z.avail_out; }

const uint8_t* TZlibInflater::InputPosition() const { return stream_->z.next_in; }

uint8_t* TZlibInflater::OutputPosition() const { return stream_->z.next_out; }

const char* TZlibInflater::ZlibVersion() { return zlibVersion(); }

}  // namespace zipcomp
