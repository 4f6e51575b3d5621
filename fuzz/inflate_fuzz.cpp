// Our inflater against a second opinion on every input: zlib for Deflate,
// the slow reference decoder of the tests for Deflate64 (which zlib lacks).
// Whole-buffer and streamed in pieces, the verdict (complete, damaged, cut
// short) and the bytes before it must agree; any read or write outside the
// buffers is the sanitizers' to find.
//
// Input: one byte of settings, then the compressed stream.
//   bit 0     Deflate64
//   bits 1-3  input piece of the streamed run: 1, 2, 3, 7, 64, 1000, 4096 or all
//   bits 4-6  output piece: 1, 2, 5, 100, 258, 4096, 32768 or 65536
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "decoding/inflater.h"
#include "reference_inflate.h"

namespace {

constexpr size_t kLimit = size_t{1} << 18;  // output judged per input

enum class Verdict { Ok, Damaged, Truncated, TooLarge };

struct Outcome {
  Verdict verdict;
  std::vector<uint8_t> out;
};

Outcome Zlib(const uint8_t* in, size_t size) {
  z_stream z{};
  inflateInit2(&z, -MAX_WBITS);
  Outcome o{Verdict::Truncated, std::vector<uint8_t>(kLimit)};
  z.next_in = const_cast<Bytef*>(in);
  z.avail_in = static_cast<uInt>(size);
  z.next_out = o.out.data();
  z.avail_out = static_cast<uInt>(kLimit);
  const int r = inflate(&z, Z_NO_FLUSH);
  o.out.resize(kLimit - z.avail_out);
  if (r == Z_STREAM_END)
    o.verdict = Verdict::Ok;
  else if (r == Z_DATA_ERROR || r == Z_MEM_ERROR || r == Z_STREAM_ERROR || r == Z_NEED_DICT)
    o.verdict = Verdict::Damaged;
  else if (z.avail_out == 0)
    o.verdict = Verdict::TooLarge;
  inflateEnd(&z);
  return o;
}

Outcome Reference(const uint8_t* in, size_t size, bool d64) {
  auto r = reftest::RefInflate(in, size, d64, kLimit);
  const Verdict v = r.verdict == reftest::RefVerdict::Ok        ? Verdict::Ok
                    : r.verdict == reftest::RefVerdict::Damaged ? Verdict::Damaged
                    : r.verdict == reftest::RefVerdict::TooLarge ? Verdict::TooLarge
                                                                : Verdict::Truncated;
  return {v, std::move(r.out)};
}

Verdict FromStatus(zipcomp::TInflateStatus s) {
  switch (s) {
    case zipcomp::TInflateStatus::Done: return Verdict::Ok;
    case zipcomp::TInflateStatus::Damaged: return Verdict::Damaged;
    case zipcomp::TInflateStatus::OutputFull: return Verdict::TooLarge;
    default: return Verdict::Truncated;
  }
}

Outcome Whole(const uint8_t* in, size_t size, bool d64) {
  Outcome o{Verdict::Ok, std::vector<uint8_t>(kLimit)};
  // The stream alone in a buffer of its own size, so that any read past it
  // is caught.
  std::vector<uint8_t> copy(in, in + size);
  const auto r = zipcomp::InflateBuffer(copy.data(), copy.size(), o.out.data(), kLimit, d64);
  o.out.resize(r.outputSize);
  o.verdict = FromStatus(r.status);
  if (r.inputUsed > size) std::abort();
  return o;
}

Outcome Streamed(const uint8_t* in, size_t size, bool d64, size_t inPiece, size_t outPiece) {
  static zipcomp::TInflater inflater;  // kept between inputs, as the pipeline keeps it
  inflater.Begin(d64);
  Outcome o{Verdict::Truncated, {}};
  size_t fed = 0;
  if (size == 0) inflater.SetInputEnd();
  std::vector<uint8_t> buffer(outPiece);
  for (;;) {
    if (inflater.InputLeft() == 0 && fed < size) {
      const size_t n = std::min(inPiece, size - fed);
      // Each piece in a buffer of its own size.
      static std::vector<uint8_t> held;
      held.assign(in + fed, in + fed + n);
      inflater.SetInput(held.data(), n);
      fed += n;
      if (fed == size) inflater.SetInputEnd();
    }
    inflater.SetOutput(buffer.data(), outPiece);
    const auto s = inflater.Inflate();
    o.out.insert(o.out.end(), buffer.begin(), buffer.end() - static_cast<std::ptrdiff_t>(inflater.OutputLeft()));
    if (o.out.size() > kLimit) {
      o.out.resize(kLimit);
      o.verdict = Verdict::TooLarge;
      return o;
    }
    if (s == zipcomp::TInflateStatus::NeedInput && fed == size) std::abort();  // told there is no more
    if (s != zipcomp::TInflateStatus::NeedInput && s != zipcomp::TInflateStatus::OutputFull) {
      o.verdict = FromStatus(s);
      return o;
    }
  }
}

void Same(const Outcome& want, const Outcome& got) {
  if (want.verdict != got.verdict) {
    // Past the limit one may stop where the other still finds a fault.
    if (want.verdict == Verdict::TooLarge || got.verdict == Verdict::TooLarge) {
      const size_t n = std::min(want.out.size(), got.out.size());
      if (std::memcmp(want.out.data(), got.out.data(), n) != 0) std::abort();
      return;
    }
    std::abort();
  }
  if (want.verdict == Verdict::Damaged) return;
  if (want.verdict == Verdict::TooLarge) {
    const size_t n = std::min(want.out.size(), got.out.size());
    if (std::memcmp(want.out.data(), got.out.data(), n) != 0) std::abort();
    return;
  }
  if (want.out != got.out) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t settings = data[0];
  const bool d64 = settings & 1;
  static const size_t inPieces[8] = {1, 2, 3, 7, 64, 1000, 4096, size_t{1} << 30};
  static const size_t outPieces[8] = {1, 2, 5, 100, 258, 4096, 32768, 65536};
  const uint8_t* in = data + 1;
  const size_t n = size - 1;
  const Outcome want = d64 ? Reference(in, n, true) : Zlib(in, n);
  const Outcome whole = Whole(in, n, d64);
  Same(want, whole);
  // Small output pieces on long outputs take long; the whole run covers those.
  const size_t outPiece = outPieces[(settings >> 4) & 7];
  if (whole.out.size() / outPiece < 5000) Same(whole, Streamed(in, n, d64, inPieces[(settings >> 1) & 7], outPiece));
  return 0;
}
