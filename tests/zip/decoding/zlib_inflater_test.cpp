#include "zlib_inflater.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "fixture_support.h"

namespace {

using decodingtest::Bytes;
using zipcomp::TZlibInflater;

// Raw Deflate data made by zlib's own compressor, the producer side only.
Bytes RawDeflate(const Bytes& plain, int level = 6) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  Bytes out(deflateBound(&z, static_cast<uLong>(plain.size())));
  z.next_in = const_cast<Bytef*>(plain.data());
  z.avail_in = static_cast<uInt>(plain.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

Bytes Sample(size_t n) {
  Bytes out(n);
  uint32_t x = 1;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1664525u + 1013904223u;
    // Mostly text-like with repeats, so that matches reach back far.
    out[i] = (x >> 28) < 3 ? static_cast<uint8_t>(x >> 8) : static_cast<uint8_t>('a' + (i / 7) % 13);
  }
  return out;
}

// Drives the inflater the way the decoder does: input handed over in pieces
// of `inputPiece` bytes when it runs dry, output collected in buffers of
// `outputPiece` bytes. Returns the last result code.
int Drive(TZlibInflater& inflater, const Bytes& compressed, size_t inputPiece, size_t outputPiece, Bytes& out) {
  Bytes buffer(outputPiece);
  size_t fed = 0;
  inflater.SetOutput(buffer.data(), static_cast<uint32_t>(buffer.size()));
  for (;;) {
    if (inflater.InputLeft() == 0) {
      const size_t n = std::min(inputPiece, compressed.size() - fed);
      inflater.SetInput(compressed.data() + fed, static_cast<uint32_t>(n));
      fed += n;
    }
    const int r = inflater.Inflate();
    if (inflater.OutputLeft() == 0 || r == TZlibInflater::kStreamEnd) {
      out.insert(out.end(), buffer.begin(), buffer.end() - inflater.OutputLeft());
      inflater.SetOutput(buffer.data(), static_cast<uint32_t>(buffer.size()));
    }
    if (r != TZlibInflater::kOk) return r;
  }
}

TEST(ZlibInflater, InflatesInAnyBufferSizes) {
  const Bytes plain = Sample(200000);
  const Bytes compressed = RawDeflate(plain);
  struct Case {
    const char* name;
    size_t inputPiece, outputPiece;
  };
  const Case cases[] = {
      {"DecoderBuffers", 32768, 32768},
      {"ByteByByteInput", 1, 32768},
      {"TinyOutput", 32768, 1},
      {"OddSizes", 4093, 777},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TZlibInflater inflater;
    ASSERT_EQ(inflater.Begin(), TZlibInflater::kOk);
    Bytes out;
    EXPECT_EQ(Drive(inflater, compressed, c.inputPiece, c.outputPiece, out), TZlibInflater::kStreamEnd);
    EXPECT_EQ(out, plain);
    EXPECT_EQ(inflater.End(), TZlibInflater::kOk);
  }
}

TEST(ZlibInflater, EmptyStreamEndsWithoutOutput) {
  // A final stored block of length 0, as zip writes for an empty file.
  TZlibInflater inflater;
  ASSERT_EQ(inflater.Begin(), TZlibInflater::kOk);
  Bytes out;
  EXPECT_EQ(Drive(inflater, Bytes{0x03, 0x00}, 32768, 32768, out), TZlibInflater::kStreamEnd);
  EXPECT_TRUE(out.empty());
}

TEST(ZlibInflater, ReportsDamageAsNegativeCodes) {
  const Bytes plain = Sample(50000);
  const Bytes good = RawDeflate(plain);
  struct Case {
    const char* name;
    Bytes data;
    int expected;
  };
  Bytes truncated(good.begin(), good.begin() + good.size() / 2);
  const Case cases[] = {
      // Block type 3 does not exist.
      {"ReservedBlockType", Bytes{0x07, 0x00, 0x00}, TZlibInflater::kDataError},
      // A stored block whose length and its complement disagree.
      {"StoredLengthMismatch", Bytes{0x01, 0x05, 0x00, 0x00, 0x00}, TZlibInflater::kDataError},
      // Input running out before the stream ends: no progress is possible.
      {"Truncated", truncated, TZlibInflater::kBufError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TZlibInflater inflater;
    ASSERT_EQ(inflater.Begin(), TZlibInflater::kOk);
    Bytes out;
    EXPECT_EQ(Drive(inflater, c.data, 32768, 32768, out), c.expected);
  }
}

TEST(ZlibInflater, BeginAgainStartsAFreshStream) {
  // One inflater serves every entry of a run.
  TZlibInflater inflater;
  ASSERT_EQ(inflater.Begin(), TZlibInflater::kOk);
  Bytes out;
  ASSERT_EQ(Drive(inflater, Bytes{0x07, 0x00}, 32768, 32768, out), TZlibInflater::kDataError);
  for (int entry = 0; entry < 3; ++entry) {
    const Bytes plain = Sample(40000 + entry);
    ASSERT_EQ(inflater.Begin(), TZlibInflater::kOk);
    out.clear();
    EXPECT_EQ(Drive(inflater, RawDeflate(plain, 1 + entry), 32768, 32768, out), TZlibInflater::kStreamEnd);
    EXPECT_EQ(out, plain);
  }
}

TEST(ZlibInflater, InactiveInflaterRefusesWork) {
  TZlibInflater inflater;
  EXPECT_FALSE(inflater.Active());
  EXPECT_EQ(inflater.Inflate(), TZlibInflater::kStreamError);
  EXPECT_EQ(inflater.End(), TZlibInflater::kOk);
  ASSERT_EQ(inflater.Begin(), TZlibInflater::kOk);
  EXPECT_TRUE(inflater.Active());
  EXPECT_EQ(inflater.End(), TZlibInflater::kOk);
  EXPECT_FALSE(inflater.Active());
}

}  // namespace
