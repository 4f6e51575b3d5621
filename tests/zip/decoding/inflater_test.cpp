// Our inflater against zlib: the same bytes and the same verdict (complete,
// damaged, cut short) for every stream, whole-buffer and in pieces.
#include "../../../zip/src/decoding/inflater.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fixture_support.h"
#include "reference_inflate.h"

namespace {

using decodingtest::Bytes;
using decodingtest::Noise;
using zipcomp::InflateBuffer;
using zipcomp::TInflater;
using zipcomp::TInflateStatus;

enum class Verdict { Ok, Damaged, Truncated };

const char* Name(Verdict v) { return v == Verdict::Ok ? "ok" : v == Verdict::Damaged ? "damaged" : "cut short"; }

struct Outcome {
  Verdict verdict;
  Bytes out;
};

Bytes Compress(const Bytes& plain, int level, int strategy = Z_DEFAULT_STRATEGY, int memLevel = 8) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, memLevel, strategy), Z_OK);
  Bytes out(deflateBound(&z, static_cast<uLong>(plain.size())) + 64);
  z.next_in = const_cast<Bytef*>(plain.data());
  z.avail_in = static_cast<uInt>(plain.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// zlib's reading of a stream, given all at once.
Outcome Zlib(const Bytes& in) {
  z_stream z{};
  inflateInit2(&z, -MAX_WBITS);
  Outcome o{Verdict::Truncated, {}};
  Bytes buffer(1 << 16);
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  for (;;) {
    z.next_out = buffer.data();
    z.avail_out = static_cast<uInt>(buffer.size());
    const int r = inflate(&z, Z_NO_FLUSH);
    o.out.insert(o.out.end(), buffer.begin(), buffer.end() - z.avail_out);
    if (r == Z_STREAM_END) {
      o.verdict = Verdict::Ok;
      break;
    }
    if (r == Z_DATA_ERROR || r == Z_MEM_ERROR || r == Z_STREAM_ERROR || r == Z_NEED_DICT) {
      o.verdict = Verdict::Damaged;
      break;
    }
    if (r == Z_BUF_ERROR || z.avail_out != 0) break;  // input used up
  }
  inflateEnd(&z);
  return o;
}

Verdict FromStatus(TInflateStatus s) {
  switch (s) {
    case TInflateStatus::Done: return Verdict::Ok;
    case TInflateStatus::Damaged: return Verdict::Damaged;
    default: return Verdict::Truncated;
  }
}

Outcome Whole(const Bytes& in, size_t capacity, bool deflate64 = false) {
  Bytes out(capacity);
  const auto r = InflateBuffer(in.data(), in.size(), out.data(), out.size(), deflate64);
  out.resize(r.outputSize);
  return {FromStatus(r.status), out};
}

// The stream handed over `inputPiece` bytes at a time, output taken in
// `outputPiece` bytes at a time.
Outcome Stream(TInflater& inflater, const Bytes& in, size_t inputPiece, size_t outputPiece, bool deflate64 = false) {
  inflater.Begin(deflate64);
  Outcome o{Verdict::Truncated, {}};
  Bytes buffer(outputPiece);
  size_t fed = 0;
  inflater.SetOutput(buffer.data(), buffer.size());
  for (int guard = 0; guard < 100000000; ++guard) {
    if (inflater.InputLeft() == 0 && fed < in.size()) {
      const size_t n = std::min(inputPiece, in.size() - fed);
      inflater.SetInput(in.data() + fed, n);
      fed += n;
      if (fed == in.size()) inflater.SetInputEnd();
    } else if (in.empty()) {
      inflater.SetInputEnd();
    }
    const TInflateStatus s = inflater.Inflate();
    const size_t got = buffer.size() - inflater.OutputLeft();
    if (inflater.OutputLeft() == 0 || (s != TInflateStatus::OutputFull && s != TInflateStatus::NeedInput)) {
      o.out.insert(o.out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got));
      inflater.SetOutput(buffer.data(), buffer.size());
    }
    if (s != TInflateStatus::OutputFull && s != TInflateStatus::NeedInput) {
      o.verdict = FromStatus(s);
      return o;
    }
  }
  ADD_FAILURE() << "no end";
  return o;
}

void ExpectSame(const Outcome& want, const Outcome& got, const std::string& what) {
  EXPECT_EQ(Name(want.verdict), std::string(Name(got.verdict))) << what;
  if (want.verdict != Verdict::Damaged && got.verdict == want.verdict) {
    ASSERT_EQ(want.out.size(), got.out.size()) << what;
    EXPECT_TRUE(want.out == got.out) << what;
  }
}

// Checks whole-buffer (with room to spare and with the exact room) and a few
// ways of streaming against zlib.
void CheckAll(const Bytes& compressed, const std::string& what) {
  const Outcome want = Zlib(compressed);
  ExpectSame(want, Whole(compressed, want.out.size() + 1000), what + " whole");
  if (want.verdict == Verdict::Ok) {
    ExpectSame(want, Whole(compressed, want.out.size()), what + " whole, exact room");
    if (!want.out.empty()) {
      const auto r = [&] {
        Bytes out(want.out.size() - 1);
        return InflateBuffer(compressed.data(), compressed.size(), out.data(), out.size()).status;
      }();
      EXPECT_EQ(r, TInflateStatus::OutputFull) << what;
    }
  }
  TInflater inflater;
  const size_t pieces[][2] = {{1, 1}, {7, 33}, {4096, 32768}, {1 << 20, 1 << 20}, {32768, 65536}};
  for (const auto& p : pieces) {
    if (p[0] == 1 && compressed.size() > 20000) continue;
    ExpectSame(want, Stream(inflater, compressed, p[0], p[1]),
               what + " in " + std::to_string(p[0]) + "/" + std::to_string(p[1]));
  }
}

Bytes Text(size_t n, uint32_t seed = 1) {
  Bytes out(n);
  uint32_t x = seed;
  static const char* words[] = {"the ", "quick ", "archive ", "entry ", "of ", "zip ", "data\n", "window ", "match "};
  size_t i = 0;
  while (i < n) {
    x = x * 1664525u + 1013904223u;
    const char* w = words[(x >> 24) % 9];
    for (; *w && i < n; ++w) out[i++] = static_cast<uint8_t>(*w);
    if ((x >> 20 & 15) == 0 && i < n) out[i++] = static_cast<uint8_t>(x >> 8);
  }
  return out;
}

Bytes Runs(size_t n) {
  Bytes out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>((i / 1000) % 3 == 0 ? 'x' : (i % 5));
  return out;
}

// Every period from 1 to 40, each repeated for a few hundred bytes between
// bits of noise: matches of every short distance, short and long.
Bytes Periods() {
  Bytes out;
  const Bytes noise = Noise(41 * 48, 7);
  for (size_t period = 1; period <= 40; ++period) {
    const uint8_t* pattern = noise.data() + period * 48;
    for (size_t i = 0; i < 7 * period + 200 + period % 3; ++i) out.push_back(pattern[i % period]);
    out.insert(out.end(), noise.data() + period * 13, noise.data() + period * 13 + 5);
  }
  return out;
}

Bytes Mixed(size_t n) {
  Bytes out = Text(n / 3, 5);
  const Bytes noise = Noise(n / 3, 11);
  out.insert(out.end(), noise.begin(), noise.end());
  const Bytes runs = Runs(n - out.size());
  out.insert(out.end(), runs.begin(), runs.end());
  return out;
}

TEST(Inflater, MatchesZlibOnRandomStreams) {
  struct Data {
    const char* name;
    Bytes bytes;
  };
  const Data data[] = {{"empty", {}},           {"one byte", Bytes{42}},  {"text", Text(100000)},
                       {"noise", Noise(70000)}, {"runs", Runs(200000)},   {"mixed", Mixed(300000)},
                       {"zeros", Bytes(140000)}, {"periods", Periods()}};
  struct Way {
    const char* name;
    int level, strategy, memLevel;
  };
  const Way ways[] = {{"level 0", 0, Z_DEFAULT_STRATEGY, 8}, {"level 1", 1, Z_DEFAULT_STRATEGY, 8},
                      {"level 6", 6, Z_DEFAULT_STRATEGY, 8}, {"level 9", 9, Z_DEFAULT_STRATEGY, 9},
                      {"filtered", 6, Z_FILTERED, 8},        {"huffman only", 6, Z_HUFFMAN_ONLY, 8},
                      {"rle", 6, Z_RLE, 8},                  {"fixed", 6, Z_FIXED, 8},
                      {"small blocks", 6, Z_DEFAULT_STRATEGY, 1}};
  for (const auto& d : data)
    for (const auto& w : ways) CheckAll(Compress(d.bytes, w.level, w.strategy, w.memLevel), std::string(d.name) + ", " + w.name);
}

// An output that ends while the stream goes on, at every byte of a stretch:
// the fast loop's last steps there (literals, then a match whose copy runs
// past its end) must write nothing beyond the output, which the sanitizer
// builds would see, and hand out exactly the first bytes of the data.
TEST(Inflater, AnOutputThatEndsInsideTheStream) {
  const Bytes data = Text(20000, 9);
  const Bytes compressed = Compress(data, 6);
  for (size_t room = 4000; room < 4300; ++room) {
    Bytes out(room);
    const auto r = InflateBuffer(compressed.data(), compressed.size(), out.data(), out.size());
    ASSERT_EQ(r.status, TInflateStatus::OutputFull) << room;
    ASSERT_EQ(r.outputSize, room);
    ASSERT_TRUE(std::equal(out.begin(), out.end(), data.begin())) << room;
  }
}

// Deflate streams written bit by bit, for the edges zlib's compressor does
// not reach on purpose.
class TBitWriter {
 public:
  void Bits(uint32_t value, unsigned n) {
    for (unsigned i = 0; i < n; ++i) Bit((value >> i) & 1);
  }
  // A Huffman code, most significant bit first.
  void Code(uint32_t code, unsigned n) {
    for (unsigned i = n; i-- > 0;) Bit((code >> i) & 1);
  }
  void Align() {
    while (used_ != 0) Bit(0);
  }
  void Byte(uint8_t b) { Bits(b, 8); }
  // Fixed-code symbols.
  void FixedLiteral(unsigned sym) {
    if (sym < 144)
      Code(0x30 + sym, 8);
    else if (sym < 256)
      Code(0x190 + sym - 144, 9);
    else if (sym < 280)
      Code(sym - 256, 7);
    else
      Code(0xC0 + sym - 280, 8);
  }
  void StoredBlock(bool last, const Bytes& data) {
    Bits(last ? 1 : 0, 1);
    Bits(0, 2);
    Align();
    Bits(static_cast<uint32_t>(data.size()), 16);
    Bits(static_cast<uint32_t>(~data.size()) & 0xFFFF, 16);
    for (uint8_t b : data) Byte(b);
  }
  Bytes Done() {
    Bytes out = bytes_;
    if (used_ != 0) out.push_back(current_);
    return out;
  }

 private:
  void Bit(uint32_t b) {
    current_ = static_cast<uint8_t>(current_ | (b << used_));
    if (++used_ == 8) {
      bytes_.push_back(current_);
      current_ = 0;
      used_ = 0;
    }
  }
  Bytes bytes_;
  uint8_t current_ = 0;
  unsigned used_ = 0;
};

TEST(Inflater, EveryEdgeOfTheFormatWholeOrCutShortGetsZlibsVerdict) {
  struct Case {
    const char* name;
    Bytes stream;
  };
  std::vector<Case> cases;
  {
    TBitWriter w;  // an empty stored block, last
    w.StoredBlock(true, {});
    cases.push_back({"empty stored block, last", w.Done()});
  }
  {
    TBitWriter w;  // empty stored blocks around data
    w.StoredBlock(false, {});
    w.StoredBlock(false, Text(100));
    w.StoredBlock(false, {});
    w.StoredBlock(true, {});
    cases.push_back({"empty stored blocks between others", w.Done()});
  }
  {
    TBitWriter w;  // a match from exactly 32,768 bytes back, length 258
    const Bytes first = Noise(32768, 3);
    w.StoredBlock(false, first);
    w.Bits(1, 1);
    w.Bits(1, 2);
    w.FixedLiteral(285);  // length 258
    w.Code(29, 5);        // distance 24,577 + 13 extra bits
    w.Bits(32768 - 24577, 13);
    w.FixedLiteral(256);
    cases.push_back({"distance 32768", w.Done()});
  }
  {
    TBitWriter w;  // one byte more: too far back
    w.StoredBlock(false, Noise(32767, 3));
    w.Bits(1, 1);
    w.Bits(1, 2);
    w.FixedLiteral(257);
    w.Code(29, 5);
    w.Bits(32768 - 24577, 13);
    w.FixedLiteral(256);
    cases.push_back({"distance beyond the output", w.Done()});
  }
  {
    TBitWriter w;  // many empty fixed blocks; the last-block flag far into the stream
    for (int i = 0; i < 40; ++i) {
      w.Bits(0, 1);
      w.Bits(1, 2);
      if (i % 3 == 0) w.FixedLiteral('a' + i % 26);
      w.FixedLiteral(256);
    }
    w.Bits(1, 1);
    w.Bits(1, 2);
    w.FixedLiteral('z');
    w.FixedLiteral(256);
    cases.push_back({"last block flag in a later byte", w.Done()});
  }
  {
    TBitWriter w;  // fixed literal/length codes 286 and 287 do not exist
    w.Bits(1, 1);
    w.Bits(1, 2);
    w.FixedLiteral('a');
    w.FixedLiteral(286);
    w.FixedLiteral(256);
    cases.push_back({"fixed code 286", w.Done()});
  }
  {
    TBitWriter w;  // distance codes 30 and 31 do not exist in Deflate
    w.Bits(1, 1);
    w.Bits(1, 2);
    w.FixedLiteral('a');
    w.FixedLiteral(257);
    w.Code(30, 5);
    w.FixedLiteral(256);
    cases.push_back({"distance code 30", w.Done()});
  }
  {
    TBitWriter w;
    w.Bits(1, 1);
    w.Bits(3, 2);
    cases.push_back({"block type 3", w.Done()});
  }
  {
    TBitWriter w;  // stored length and its complement disagree
    w.Bits(1, 1);
    w.Bits(0, 2);
    w.Align();
    w.Bits(5, 16);
    w.Bits(5, 16);
    cases.push_back({"stored lengths disagree", w.Done()});
  }
  {
    TBitWriter w;  // dynamic block with one distance code of one bit (incomplete, allowed)
    w.Bits(1, 1);
    w.Bits(2, 2);
    w.Bits(0, 5);   // 257 literal/length codes
    w.Bits(0, 5);   // 1 distance code
    w.Bits(14, 4);  // 18 code length codes
    // The code length code: 0, 1, 8 and 18, each of 2 bits, a complete code;
    // only 1 and 18 are written, 0 and 8 fill it.
    const unsigned order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    unsigned cl[19] = {};
    cl[18] = 2;
    cl[8] = 2;
    cl[1] = 2;
    cl[0] = 2;  // codes: 0 -> 00, 1 -> 01, 8 -> 10, 18 -> 11
    for (int i = 0; i < 18; ++i) w.Bits(cl[order[i]], 3);
    auto sym = [&](unsigned s) { w.Code(s == 0 ? 0 : s == 1 ? 1 : s == 8 ? 2 : 3, 2); };
    // literal/length lengths: 'a' (97) and 256 of length 1; the rest 0.
    sym(18);
    w.Bits(97 - 11, 7);
    sym(1);  // 'a'
    sym(18);
    w.Bits(138 - 11, 7);
    sym(18);
    w.Bits(256 - 98 - 138 - 11, 7);
    sym(1);  // 256
    sym(1);  // distance code 0
    w.Code(0, 1);  // 'a'
    w.Code(0, 1);
    w.Code(1, 1);  // end of block
    cases.push_back({"incomplete one-bit codes", w.Done()});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CheckAll(c.stream, c.name);
    // Cut short at every length.
    for (size_t n = 0; n < c.stream.size(); n += c.stream.size() > 2000 ? 97 : 1) {
      const Bytes cut(c.stream.begin(), c.stream.begin() + static_cast<std::ptrdiff_t>(n));
      const Outcome want = Zlib(cut);
      ExpectSame(want, Whole(cut, want.out.size() + 100), std::string(c.name) + " cut at " + std::to_string(n));
    }
  }
}

TEST(Inflater, AStreamSplitAtAnyByteDecodesAsInOnePiece) {
  // A stream of several blocks of each kind, handed over in two pieces split
  // at every byte, and read out through outputs of several sizes.
  Bytes plain = Text(3000, 9);
  const Bytes noise = Noise(300, 4);
  plain.insert(plain.end(), noise.begin(), noise.end());
  Bytes stream = Compress(plain, 6, Z_DEFAULT_STRATEGY, 1);
  const Outcome want = Zlib(stream);
  ASSERT_EQ(want.verdict, Verdict::Ok);
  TInflater inflater;
  for (size_t split = 0; split <= stream.size(); ++split) {
    for (size_t outPiece : {size_t{1}, size_t{258}, size_t{1} << 16}) {
      inflater.Begin(false);
      Bytes out;
      Bytes buffer(outPiece);
      inflater.SetInput(stream.data(), split);
      inflater.SetOutput(buffer.data(), buffer.size());
      bool second = false;
      TInflateStatus s;
      for (;;) {
        s = inflater.Inflate();
        out.insert(out.end(), buffer.begin(), buffer.end() - static_cast<std::ptrdiff_t>(inflater.OutputLeft()));
        inflater.SetOutput(buffer.data(), buffer.size());
        if (s == TInflateStatus::NeedInput) {
          ASSERT_FALSE(second) << split;
          second = true;
          inflater.SetInput(stream.data() + split, stream.size() - split);
          inflater.SetInputEnd();
        } else if (s != TInflateStatus::OutputFull) {
          break;
        }
      }
      ASSERT_EQ(s, TInflateStatus::Done) << "split " << split << " output " << outPiece;
      ASSERT_TRUE(out == want.out) << "split " << split << " output " << outPiece;
    }
  }
}

// Where a stream ends in input that goes on after it (a streamed entry's
// data, then its descriptor and the next header): the bytes given, less
// BytesAfterEnd, are the stream, whatever the pieces, also when it ends in
// bytes an earlier piece gave. The inflater reads a block's header once it
// holds room for the longest one, or once it knows that no input follows:
// a short trailer needs SetInputEnd.
TEST(Inflater, BytesAfterEndTellWhereTheStreamEnded) {
  struct Case {
    const char* name;
    Bytes stream;
  };
  const Case cases[] = {
      {"stored", Compress(Text(100, 1), 0)},
      {"fixed", Compress(Text(100, 2), 6, Z_FIXED)},
      {"dynamic, several blocks", Compress(Text(200000, 3), 9, Z_DEFAULT_STRATEGY, 1)},
      {"empty", Compress({}, 6)},
  };
  TInflater inflater;
  Bytes out(4096);
  for (const Case& c : cases) {
    for (const size_t trailerSize : {size_t{400}, size_t{10}}) {
      Bytes input = c.stream;
      const Bytes trailer = Noise(trailerSize, 5);
      input.insert(input.end(), trailer.begin(), trailer.end());
      for (const size_t piece : {size_t{1}, size_t{7}, size_t{128}, size_t{70000}, input.size()}) {
        const std::string what = std::string(c.name) + ", trailer of " + std::to_string(trailerSize) +
                                 ", pieces of " + std::to_string(piece);
        inflater.Begin(false);
        size_t given = 0;
        TInflateStatus s = TInflateStatus::NeedInput;
        while (s == TInflateStatus::NeedInput) {
          const size_t n = std::min(piece, input.size() - given);
          if (n == 0) {
            inflater.SetInputEnd();
          } else {
            inflater.SetInput(input.data() + given, n);
          }
          given += n;
          do {
            inflater.SetOutput(out.data(), out.size());
            s = inflater.Inflate();
          } while (s == TInflateStatus::OutputFull);
          if (n == 0) break;
        }
        ASSERT_EQ(s, TInflateStatus::Done) << what;
        EXPECT_EQ(given - inflater.BytesAfterEnd(), c.stream.size()) << what;
      }
    }
  }
}

// An input filter sees every byte given once, in order, whatever the pieces
// the input comes in and however the inflater's own buffer is filled: a
// stream masked with a running key comes out as the plain stream does.
TEST(Inflater, InputFilterSeesEveryByteOnceInOrder) {
  struct RunningMask final : zipcomp::TInflateInputFilter {
    void Take(const uint8_t* in, uint8_t* out, size_t length) override {
      for (size_t i = 0; i < length; ++i) out[i] = static_cast<uint8_t>(in[i] ^ Next());
    }
    uint8_t Next() {
      state = state * 1103515245u + 12345u;
      return static_cast<uint8_t>(state >> 16);
    }
    uint32_t state = 1;
  };
  Bytes plain = Text(150000, 3);
  const Bytes noise = Noise(90000, 8);
  plain.insert(plain.end(), noise.begin(), noise.end());
  const Bytes stream = Compress(plain, 6);
  Bytes masked = stream;
  {
    RunningMask key;
    for (auto& b : masked) b = static_cast<uint8_t>(b ^ key.Next());
  }
  TInflater inflater;
  for (size_t piece : {size_t{1}, size_t{7}, size_t{4096}, size_t{32768}, size_t{32769}, size_t{65537}}) {
    SCOPED_TRACE(piece);
    RunningMask key;
    inflater.Begin(false, &key);
    Bytes out;
    Bytes buffer(32768);
    inflater.SetOutput(buffer.data(), buffer.size());
    size_t at = 0;
    TInflateStatus s;
    for (;;) {
      if (inflater.InputLeft() == 0 && at < masked.size()) {
        const size_t n = std::min(piece, masked.size() - at);
        inflater.SetInput(masked.data() + at, n);
        at += n;
        if (at == masked.size()) inflater.SetInputEnd();
      }
      s = inflater.Inflate();
      out.insert(out.end(), buffer.begin(), buffer.end() - static_cast<std::ptrdiff_t>(inflater.OutputLeft()));
      inflater.SetOutput(buffer.data(), buffer.size());
      if (s != TInflateStatus::NeedInput && s != TInflateStatus::OutputFull) break;
    }
    ASSERT_EQ(s, TInflateStatus::Done);
    EXPECT_TRUE(out == plain);
    // The next entry's Begin without a filter takes the bytes as they are.
    inflater.Begin(false);
    Bytes again(plain.size() + 1);
    inflater.SetInput(stream.data(), stream.size());
    inflater.SetInputEnd();
    inflater.SetOutput(again.data(), again.size());
    EXPECT_EQ(inflater.Inflate(), TInflateStatus::Done);
    EXPECT_EQ(again.size() - inflater.OutputLeft(), plain.size());
  }
}

TEST(Inflater, DamagedStreamsGetZlibsVerdict) {
  // Flipped bits, changed bytes and cut ends of real streams.
  const Bytes sources[] = {Compress(Text(20000, 3), 6), Compress(Mixed(30000), 1), Compress(Runs(5000), 9, Z_FIXED),
                           Compress(Text(3000, 8), 6, Z_HUFFMAN_ONLY)};
  uint32_t x = 99;
  auto next = [&] {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    return x;
  };
  int damaged = 0, cut = 0;
  for (const auto& source : sources) {
    for (int i = 0; i < 600; ++i) {
      Bytes s = source;
      const int changes = 1 + static_cast<int>(next() % 3);
      for (int c = 0; c < changes; ++c) {
        const size_t at = next() % (i < 300 ? std::min<size_t>(s.size(), 200) : s.size());
        if (next() & 1)
          s[at] ^= static_cast<uint8_t>(1u << (next() % 8));
        else
          s[at] = static_cast<uint8_t>(next());
      }
      if (next() % 4 == 0) s.resize(next() % s.size());
      const Outcome want = Zlib(s);
      damaged += want.verdict == Verdict::Damaged;
      cut += want.verdict == Verdict::Truncated;
      const std::string what = "case " + std::to_string(i);
      ExpectSame(want, Whole(s, want.out.size() + 300000), what);
      TInflater inflater;
      ExpectSame(want, Stream(inflater, s, 1000, 4096), what + " streamed");
    }
  }
  // The cases reach both failures.
  EXPECT_GT(damaged, 100);
  EXPECT_GT(cut, 20);
}

Outcome Reference(const Bytes& in, bool deflate64) {
  const auto r = reftest::RefInflate(in.data(), in.size(), deflate64, size_t{1} << 24);
  EXPECT_NE(r.verdict, reftest::RefVerdict::TooLarge);
  const Verdict v = r.verdict == reftest::RefVerdict::Ok        ? Verdict::Ok
                    : r.verdict == reftest::RefVerdict::Damaged ? Verdict::Damaged
                                                                : Verdict::Truncated;
  return {v, r.out};
}

TEST(Inflater, TheReferenceDecoderAgreesWithZlibOnDeflate) {
  // The slow decoder the Deflate64 checks rest on, checked first where zlib
  // can judge it.
  const Bytes sources[] = {Compress(Text(50000, 2), 6), Compress(Mixed(40000), 1), Compress(Runs(3000), 9, Z_FIXED)};
  uint32_t x = 7;
  for (const auto& source : sources) {
    ExpectSame(Zlib(source), Reference(source, false), "intact");
    for (int i = 0; i < 200; ++i) {
      Bytes s = source;
      x = x * 1664525u + 1013904223u;
      s[(x >> 8) % std::min<size_t>(s.size(), 300)] ^= static_cast<uint8_t>(1u << (x >> 29));
      if (i % 3 == 0) s.resize((x >> 4) % s.size());
      ExpectSame(Zlib(s), Reference(s, false), "case " + std::to_string(i));
    }
  }
}

// Deflate64's own codes: length code 285 with 16 extra bits, distance codes
// 30 and 31, and a 64 KB window.
std::vector<std::pair<std::string, Bytes>> Deflate64Streams() {
  std::vector<std::pair<std::string, Bytes>> cases;
  auto fixedHeader = [](TBitWriter& w, bool last) {
    w.Bits(last ? 1 : 0, 1);
    w.Bits(1, 2);
  };
  {
    TBitWriter w;  // the longest match, 65,538 bytes from one back
    fixedHeader(w, true);
    w.FixedLiteral('a');
    w.FixedLiteral(285);
    w.Bits(65535, 16);
    w.Code(0, 5);
    w.FixedLiteral('b');
    w.FixedLiteral(285);
    w.Bits(997, 16);  // 1,000 bytes
    w.Code(1, 5);     // distance 2
    w.FixedLiteral(256);
    cases.push_back({"length code 285 with 16 extra bits", w.Done()});
  }
  {
    TBitWriter w;  // 65,536 bytes of history, then distances 65,536 and 40,000
    const Bytes history = Noise(65536, 21);
    w.StoredBlock(false, Bytes(history.begin(), history.begin() + 65535));
    w.StoredBlock(false, Bytes(history.begin() + 65535, history.end()));
    fixedHeader(w, true);
    w.FixedLiteral(270);  // length 23 + 2 extra bits
    w.Bits(2, 2);
    w.Code(31, 5);  // 49,153 + 14 extra bits
    w.Bits(65536 - 49153, 14);
    w.FixedLiteral(285);
    w.Bits(300, 16);
    w.Code(30, 5);  // 32,769 + 14 extra bits
    w.Bits(40000 - 32769, 14);
    w.FixedLiteral(256);
    cases.push_back({"distance codes 30 and 31", w.Done()});
  }
  {
    TBitWriter w;  // a distance beyond what was written
    w.StoredBlock(false, Noise(30000, 5));
    fixedHeader(w, true);
    w.FixedLiteral(257);
    w.Code(30, 5);
    w.Bits(40000 - 32769, 14);
    w.FixedLiteral(256);
    cases.push_back({"distance beyond the output", w.Done()});
  }
  // zlib's streams read as Deflate64: code 285 means something else there,
  // and both decoders must agree on what.
  cases.push_back({"zlib text read as Deflate64", Compress(Text(200000, 4), 9)});
  cases.push_back({"zlib runs read as Deflate64", Compress(Runs(100000), 6)});
  cases.push_back({"zlib mixed read as Deflate64", Compress(Mixed(150000), 1)});
  return cases;
}

TEST(Inflater, Deflate64AgainstTheReference) {
  TInflater inflater;
  uint32_t x = 5;
  for (const auto& c : Deflate64Streams()) {
    SCOPED_TRACE(c.first);
    const Outcome want = Reference(c.second, true);
    if (c.first.find("beyond") == std::string::npos && c.first.find("zlib") == std::string::npos) {
      EXPECT_EQ(want.verdict, Verdict::Ok);
    }
    ExpectSame(want, Whole(c.second, want.out.size() + 100, true), "whole");
    ExpectSame(want, Whole(c.second, want.out.size(), true), "whole, exact room");
    for (size_t piece : {size_t{1000}, size_t{65536}})
      ExpectSame(want, Stream(inflater, c.second, piece, 777, true), "streamed");
    for (int i = 0; i < 60; ++i) {
      Bytes s = c.second;
      x = x * 1664525u + 1013904223u;
      if (i % 2 == 0) s[(x >> 8) % s.size()] ^= static_cast<uint8_t>(1u << (x >> 29));
      if (i % 3 != 1) s.resize((x >> 3) % s.size());
      const Outcome ref = Reference(s, true);
      ExpectSame(ref, Whole(s, ref.out.size() + 70000, true), "changed " + std::to_string(i));
      ExpectSame(ref, Stream(inflater, s, 4096, 32768, true), "changed, streamed " + std::to_string(i));
    }
  }
}

}  // namespace
