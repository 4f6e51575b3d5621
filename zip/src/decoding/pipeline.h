// The decoding pipeline: turns the stored bytes of one entry into its
// contents. It positions the archive stream on the entry's data, reads the
// compressed bytes through the 32 KB input buffer (decrypting them there, or
// for Deflate in the inflater's copy of them), runs the decompressor of the
// entry's method, collects the result in the 32 KB output buffer, writes
// every full buffer to the output stream, keeps the CRC-32 of everything
// written and reports each written block.
//
// The pipeline knows nothing of the component: it sees the entry through
// TDecodeEntry and asks its owner for the rest through TDecodeHost. The
// owner keeps one pipeline for a run; the buffers live from Allocate to
// Release, the cipher and inflater states as long as the pipeline.
//
// Failures: what ends the run is raised (EFatalUnzipError, ECantWriteUCF,
// EZCompressionError, and what the host raises); what ends only the entry
// comes back as a TDecodeEnd value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "aes_ctr.h"
#include "inflater.h"
#include "input_ahead.h"
#include "zipcrypto.h"

namespace zipcomp {

class TStream;
class TDecodePipeline;

// Sizes of the three run buffers. The extra bytes of the input and output
// buffers are slack beyond the 32,768 bytes one refill or flush moves.
constexpr size_t kWindowBufferSize = 32780;
constexpr size_t kInputBufferSize = 32769;
constexpr size_t kOutputBufferSize = 32769;
constexpr uint32_t kBlockSize = 32768;

// One entry as the pipeline needs it. Sizes are signed: an encryption header
// taken off a compressed size smaller than itself leaves a negative count,
// which reads as "nothing left".
struct TDecodeEntry {
  uint16_t method = 0;          // EffectiveMethod
  uint16_t bitFlags = 0;        // BitFlags: Imploded data takes its dictionary and trees from them
  bool encrypted = false;       // IsEncrypted
  uint8_t aesStrength = 0;      // 1 to 3: WinZip AES; 0: traditional when encrypted
  int64_t compressedSize = 0;   // bytes of compressed data, encryption overhead already off
  uint64_t uncompressedSize = 0;
  uint64_t localHeaderOffset = 0;
  uint16_t localNameLength = 0;   // from the local header read by the per-entry step
  uint16_t localExtraLength = 0;
};

// What the pipeline asks of its owner. Every call is per block, never per
// byte.
class TDecodeHost {
 public:
  virtual ~TDecodeHost() = default;
  // Before each input block is read: the owner's chance to run the window
  // message pump.
  virtual void BeforeInputBlock() = 0;
  // After each output block reached the output stream: `count` bytes, the
  // entry's total so far being `entryWritten`.
  virtual void BlockWritten(uint32_t count, uint64_t entryWritten) = 0;
  // The archive ran out in the middle of the data. True when the archive
  // spans several disks and `stream` was replaced by the next disk's
  // stream; false for a single-file archive, which makes it a premature end.
  virtual bool NextDisk(TStream*& stream) = 0;
  // No decoder here or registered for the entry's method: show the message.
  virtual void NoDecoder(uint16_t method) = 0;
};

// The decoders of the older PKWARE methods (Shrunk 1, Reduced 2 to 5,
// Imploded 6) plug in here. They read through ReadByte, write through
// PutByte and may use the window buffer.
class TLegacyDecoder {
 public:
  virtual ~TLegacyDecoder() = default;
  virtual bool Handles(uint16_t method) const = 0;
  // Decodes the entry to its end; may raise like the pipeline. Data that
  // cannot be decoded raises ELegacyDataError (decoding/legacy_io.h), which
  // ends the entry as TDecodeEnd::Damaged.
  virtual void Decode(TDecodePipeline& pipeline, uint16_t method) = 0;
};

// The component's decoders of those methods (decoding/legacy.cpp).
TLegacyDecoder& LegacyMethods();

enum class TDecodeEnd;

// Decoders of further methods (BZip2, LZMA, XZ, Zstandard, PPMd) come from
// outside the component: a library registers one instance per method, and
// every pipeline of the process, on any thread, then uses it. Decode keeps
// its state for the one entry it is given, so that several threads can
// decode at once. It takes the compressed bytes through TakeInput, writes
// through OutputSpace and Produced, and ends with Completed, Truncated (the
// compressed bytes ran out before the data's end) or Damaged (data that
// does not decode); the pipeline turns a passed uncompressed size into
// TooLarge.
class TMethodDecoder {
 public:
  virtual ~TMethodDecoder() = default;
  virtual TDecodeEnd Decode(TDecodePipeline& pipeline, uint16_t method) = 0;
};

// Registers `decoder` for `method` (never Stored, Deflate or the legacy
// methods); before the first run, from one thread. A second registration
// of a method replaces the first.
void RegisterMethodDecoder(uint16_t method, TMethodDecoder& decoder);
// The registered decoder of a method, or null.
TMethodDecoder* RegisteredDecoder(uint16_t method);
// True when a pipeline with the legacy decoders set decodes the method.
bool MethodHasDecoder(uint16_t method);

// How decoding of one entry ended, short of a run-ending exception.
enum class TDecodeEnd {
  Completed,  // the decompressor ran to its end
  TooLarge,   // the output would have passed the uncompressed size: always bad
  Truncated,  // the compressed bytes ran out before the Deflate stream ended: always bad
  NoDecoder,  // no decompressor for the method; nothing written, judged by its CRC
  Garbled,    // encrypted data that did not decode (a wrong password let through): always bad
  Damaged,    // data of a legacy or registered method that did not decode: always bad
};

class TDecodePipeline {
 public:
  TDecodePipeline();
  ~TDecodePipeline();
  TDecodePipeline(const TDecodePipeline&) = delete;
  TDecodePipeline& operator=(const TDecodePipeline&) = delete;

  // The three run buffers.
  void Allocate();
  void Release();
  bool Allocated() const { return input_ != nullptr; }

  void SetLegacyDecoder(TLegacyDecoder* decoder) { legacy_ = decoder; }
  // Lets a large encrypted Deflate entry be read and decrypted on a second
  // thread while this one inflates; the bytes, events and outcome are the
  // same as without. Off by default.
  void SetStageOverlap(bool on) { stageOverlap_ = on; }

  // ---- password checks, at the stream's position (just past the local
  // header's name and extra field)

  // Traditional: reads the 12-byte encryption header and returns its 12th
  // byte decrypted with keys from `password`; the keys then stand ready for
  // the data.
  uint8_t CheckTraditionalHeader(TStream& archive, const std::string& password);
  // WinZip AES: reads the salt and the verifier and sets up the keys. True
  // when the verifier matches; false leaves the stream where the salt starts.
  bool CheckAesPassword(TStream& archive, int strength, const std::string& password);
  // After decoding an AES entry: the authentication code of the data,
  // compared with the 10 bytes that follow at the stream's position.
  bool AesCodeMatches(TStream& archive);
  // The bytes an encrypted entry's stored data holds before the compressed
  // data: salt and verifier for AES (`aesStrength` 1 to 3), the 12-byte
  // header for the traditional cipher (0).
  static int64_t EncryptionHeaderLength(int aesStrength) {
    return static_cast<int64_t>(aesStrength != 0
                                    ? TAesDecryptor::SaltLength(aesStrength) + TAesDecryptor::kVerifierLength
                                    : TTraditionalCipher::kHeaderLength);
  }
  // All the bytes it holds besides the compressed data: the above, and for
  // AES the authentication code after the data.
  static int64_t EncryptionOverhead(int aesStrength) {
    return EncryptionHeaderLength(aesStrength) +
           (aesStrength != 0 ? static_cast<int64_t>(TAesDecryptor::kAuthCodeLength) : 0);
  }

  // ---- decoding

  // Decodes one entry into `output` (sized and positioned at 0 by the
  // caller). `passwordGiven` tells whether the component's password is not
  // empty, which decides whether stored data is decrypted. `archive` may be
  // replaced by the host's NextDisk.
  TDecodeEnd Decode(TStream*& archive, const TDecodeEntry& entry, TStream& output, bool passwordGiven,
                    TDecodeHost& host);

  // The entry's CRC-32 once decoding has ended (the complemented register;
  // 0 when nothing was written).
  uint32_t Crc() const { return ~crc_; }
  uint64_t BytesWritten() const { return bytesWritten_; }

  // ---- the decoders' interface

  // The next compressed byte: 8 and the byte in `b`, or 0 when the entry's
  // compressed bytes are used up.
  int ReadByte(uint16_t& b) {
    if (compressedLeft_ <= 0) {
      --compressedLeft_;
      return 0;
    }
    --compressedLeft_;
    if (inputCount_ == 0 && !Refill()) return 0;
    b = *inputPos_++;
    --inputCount_;
    return 8;
  }
  // Appends one decoded byte; a full buffer goes out.
  void PutByte(uint8_t b) {
    *outputPos_++ = b;
    if (++outputCount_ == kBlockSize) FlushOutput();
  }
  // Writes the waiting output bytes with the checks, CRC update and report.
  void FlushOutput();
  // Decrypts a run in place with the entry's scheme.
  void DecryptBuffer(uint8_t* data, size_t length) { DecryptCopy(data, data, length); }
  // The same from `in` into `out`.
  void DecryptCopy(const uint8_t* in, uint8_t* out, size_t length);

  // The block side of the same, for the registered decoders: the rest of
  // the current input block (decrypted), or the next one; false when the
  // entry's compressed bytes are used up.
  bool TakeInput(const uint8_t*& data, size_t& length);
  // Room left in the output buffer (never 0), and the count of bytes put
  // there; a full buffer goes out.
  uint8_t* OutputSpace(size_t& length) {
    length = kBlockSize - outputCount_;
    return outputPos_;
  }
  void Produced(size_t n) {
    outputPos_ += n;
    outputCount_ += static_cast<uint32_t>(n);
    if (outputCount_ == kBlockSize) FlushOutput();
  }

  uint8_t* Window() { return window_.get(); }
  const TDecodeEntry& Entry() const { return *entry_; }
  int64_t UncompressedLeft() const { return uncompressedLeft_; }
  void SetUncompressedLeft(int64_t value) { uncompressedLeft_ = value; }

 private:
  void Position(TStream& archive, const TDecodeEntry& entry);
  // Reads the next input block into the input buffer; false when the
  // entry's compressed bytes are used up.
  bool Refill();
  // Reads exactly n bytes of the entry's data into dest, moving on to the
  // next disk of a disk set when one ends; a premature end otherwise.
  void ReadData(uint8_t* dest, uint32_t n);
  // Goes on reading a block of which `got` bytes are there.
  void ReadRest(uint8_t* dest, uint32_t got, uint32_t n);
  // Ends the reading thread of the entry, if it has one.
  void EndInputAhead();
  void DecodeStored();
  // Deflate, or Deflate64 with its 64 KB window.
  TDecodeEnd DecodeDeflated(bool deflate64);

  std::unique_ptr<uint8_t[]> window_;
  std::unique_ptr<uint8_t[]> input_;
  std::unique_ptr<uint8_t[]> output_;

  TTraditionalCipher traditional_;
  TAesDecryptor aes_;
  TInflater inflater_;
  TLegacyDecoder* legacy_ = nullptr;
  bool stageOverlap_ = false;
  std::unique_ptr<TInputAhead> inputAhead_;
  // The inflater's way of decrypting the bytes it takes in.
  struct TDecryptingInput final : TInflateInputFilter {
    explicit TDecryptingInput(TDecodePipeline& p) : pipeline(p) {}
    void Take(const uint8_t* in, uint8_t* out, size_t length) override { pipeline.DecryptCopy(in, out, length); }
    TDecodePipeline& pipeline;
  } decryptingInput_{*this};

  // per entry
  TStream** archive_ = nullptr;
  TStream* outputStream_ = nullptr;
  TDecodeHost* host_ = nullptr;
  const TDecodeEntry* entry_ = nullptr;
  bool decryptStoredOutput_ = false;
  // The input buffer holds the bytes as stored: the inflater decrypts them
  // as it takes them in.
  bool inflaterDecrypts_ = false;
  int64_t compressedLeft_ = 0;    // bytes ReadByte may still deliver
  int64_t unreadCompressed_ = 0;  // bytes not yet read from the archive
  int64_t uncompressedLeft_ = 0;
  uint32_t inputCount_ = 0;
  const uint8_t* inputPos_ = nullptr;
  uint32_t outputCount_ = 0;
  uint8_t* outputPos_ = nullptr;
  uint64_t bytesWritten_ = 0;
  uint32_t crc_ = 0xFFFFFFFFu;
};

// Percentage of done out of total: 0 when total is not above 0, else
// done x 100 / total rounded to the nearest integer (halves to even), at
// most 100.
int Percent(int64_t done, int64_t total);

}  // namespace zipcomp
