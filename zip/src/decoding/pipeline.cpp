// The decoding pipeline: from an entry's stored bytes through decryption
// and its method's decoder to its contents and CRC.
#include "decoding/pipeline.h"

#include <algorithm>
#include <cmath>
#include <atomic>
#include <limits>
#include <system_error>

#include "base/zipformat.h"
#include "base/zipmessages.h"
#include "decoding/crc32.h"
#include "decoding/legacy_io.h"
#include "base/streams.h"
#include "zipextractor.h"

namespace zipcomp {

namespace {

constexpr uint32_t kLocalHeaderSize = 30;
// Below this many stored bytes a second thread costs more than it saves.
constexpr int64_t kOverlapFrom = 4 * int64_t{kBlockSize};

[[noreturn]] void RaisePrematureEnd() { throw EFatalUnzipError(ZipMessage(kMsgPrematureEnd)); }
// Damaged Deflate data: the text is the one zlib's failures always gave.
[[noreturn]] void RaiseZlibError() { throw EZCompressionError("error"); }

// The registered decoders, by method (every method with a name is below
// 256). Written before the first run, read by every decoding thread.
constexpr unsigned kRegisteredMethods = 256;
std::atomic<TMethodDecoder*> registered[kRegisteredMethods];

}  // namespace

void RegisterMethodDecoder(uint16_t method, TMethodDecoder& decoder) {
  if (method < kRegisteredMethods) registered[method].store(&decoder, std::memory_order_release);
}

TMethodDecoder* RegisteredDecoder(uint16_t method) {
  return method < kRegisteredMethods ? registered[method].load(std::memory_order_acquire) : nullptr;
}

bool MethodHasDecoder(uint16_t method) {
  return method == zipformat::kMethodStored || method == zipformat::kMethodDeflate ||
         method == zipformat::kMethodDeflate64 || LegacyMethods().Handles(method) ||
         RegisteredDecoder(method) != nullptr;
}

int Percent(int64_t done, int64_t total) {
  if (total <= 0) return 0;
  // Extended precision, and the default rounding mode rounds halves to even.
  const long double p = std::nearbyint(static_cast<long double>(done) * 100.0L / static_cast<long double>(total));
  if (p >= 100.0L) return 100;
  if (p <= 0.0L) return 0;
  return static_cast<int>(p);
}

TDecodePipeline::TDecodePipeline() = default;
TDecodePipeline::~TDecodePipeline() = default;

void TDecodePipeline::Allocate() {
  if (Allocated()) return;
  window_.reset(new uint8_t[kWindowBufferSize]);
  input_.reset(new uint8_t[kInputBufferSize]);
  output_.reset(new uint8_t[kOutputBufferSize]);
}

void TDecodePipeline::Release() {
  window_.reset();
  input_.reset();
  output_.reset();
  // The inflater's buffers are kept for the whole run; the run is over.
  inflater_.Release();
}

// ------------------------------------------------------------ password checks

uint8_t TDecodePipeline::CheckTraditionalHeader(TStream& archive, const std::string& password) {
  uint8_t header[TTraditionalCipher::kHeaderLength];
  // A header cut short is not noticed here: its missing bytes read as zero
  // and the check byte, or later the outcome, tells.
  archive.ReadFully(header, sizeof header);
  return traditional_.DecryptHeader(password, header);
}

bool TDecodePipeline::CheckAesPassword(TStream& archive, int strength, const std::string& password) {
  const int64_t start = archive.Position();
  uint8_t salt[16];
  uint8_t verifier[TAesDecryptor::kVerifierLength];
  const size_t saltLength = TAesDecryptor::SaltLength(strength);
  bool ok = saltLength > 0;
  if (ok) {
    archive.ReadFully(salt, static_cast<int64_t>(saltLength));
    ok = aes_.SetUp(strength, password, salt);
  }
  if (ok) {
    archive.ReadFully(verifier, sizeof verifier);
    ok = aes_.VerifierMatches(verifier);
  }
  if (!ok) archive.Seek(start, SeekOrigin::Begin);
  return ok;
}

bool TDecodePipeline::AesCodeMatches(TStream& archive) {
  uint8_t computed[TAesDecryptor::kAuthCodeLength];
  uint8_t stored[TAesDecryptor::kAuthCodeLength];
  const bool finished = aes_.Finish(computed);
  const bool read = archive.ReadFully(stored, sizeof stored);
  return finished && read && TAesDecryptor::CodesEqual(computed, stored);
}

void TDecodePipeline::DecryptCopy(const uint8_t* in, uint8_t* out, size_t length) {
  if (entry_->aesStrength != 0)
    aes_.DecryptCopy(in, out, length);
  else
    traditional_.DecryptCopy(in, out, length);
}

// ------------------------------------------------------------ decoding

void TDecodePipeline::Position(TStream& archive, const TDecodeEntry& entry) {
  const uint64_t header = entry.encrypted ? static_cast<uint64_t>(EncryptionHeaderLength(entry.aesStrength)) : 0;
  const uint64_t skip = uint64_t{kLocalHeaderSize} + entry.localNameLength + entry.localExtraLength + header;
  const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  // An offset no stream can reach: the archive ends before the entry's data.
  if (entry.localHeaderOffset > limit - skip) RaisePrematureEnd();
  // One move to the first data byte. After the password check the stream
  // normally stands there already, and the buffered stream then keeps its
  // read-ahead.
  if (archive.Seek(static_cast<int64_t>(entry.localHeaderOffset + skip), SeekOrigin::Begin) < 0) RaisePrematureEnd();
}

TDecodeEnd TDecodePipeline::Decode(TStream*& archive, const TDecodeEntry& entry, TStream& output,
                                   bool passwordGiven, TDecodeHost& host) {
  Allocate();
  archive_ = &archive;
  outputStream_ = &output;
  host_ = &host;
  entry_ = &entry;
  decryptStoredOutput_ = entry.encrypted && passwordGiven && entry.method == zipformat::kMethodStored;
  inflaterDecrypts_ = false;

  compressedLeft_ = entry.compressedSize;
  unreadCompressed_ = std::max<int64_t>(entry.compressedSize, 0);
  uncompressedLeft_ = static_cast<int64_t>(std::min<uint64_t>(entry.uncompressedSize, std::numeric_limits<int64_t>::max()));
  bytesWritten_ = 0;
  inputCount_ = 0;
  outputCount_ = 0;
  inputPos_ = input_.get();
  outputPos_ = output_.get();
  crc_ = kCrc32Initial;

  Position(*archive, entry);

  // The reading thread ends before the stream, the cipher or the state
  // below is looked at again, whichever way decoding ends.
  struct TEndInputAhead {
    TDecodePipeline& pipeline;
    ~TEndInputAhead() { pipeline.EndInputAhead(); }
  } endInputAhead{*this};
  const bool deflated = entry.method == zipformat::kMethodDeflate || entry.method == zipformat::kMethodDeflate64;
  if (stageOverlap_ && entry.encrypted && deflated && unreadCompressed_ >= kOverlapFrom) {
    try {
      inputAhead_ = std::make_unique<TInputAhead>(**archive_, unreadCompressed_, kBlockSize,
                                                   [this](uint8_t* data, size_t length) { DecryptBuffer(data, length); });
    } catch (const std::system_error&) {
      // No thread to be had: the entry is read here, as it would be anyway.
    }
  }

  try {
    switch (entry.method) {
      case zipformat::kMethodStored:
        DecodeStored();
        return TDecodeEnd::Completed;
      case zipformat::kMethodDeflate:
        return DecodeDeflated(false);
      case zipformat::kMethodDeflate64:
        return DecodeDeflated(true);
      case 1: case 2: case 3: case 4: case 5: case 6:
        // Shrunk, Reduced and Imploded: their decoders come through the
        // legacy hook; until one is set they take the unknown-method path.
        if (legacy_ != nullptr && legacy_->Handles(entry.method)) {
          legacy_->Decode(*this, entry.method);
          FlushOutput();
          return TDecodeEnd::Completed;
        }
        break;
      default:
        if (TMethodDecoder* decoder = RegisteredDecoder(entry.method)) {
          const TDecodeEnd end = decoder->Decode(*this, entry.method);
          if (end == TDecodeEnd::Damaged) {
            outputCount_ = 0;
            outputPos_ = output_.get();
          } else {
            FlushOutput();
          }
          return end;
        }
        break;
    }
  } catch (const EBiggerThanUncompressed&) {
    // The rest of the entry is not wanted; the outcome step judges what was
    // written.
    outputCount_ = 0;
    outputPos_ = output_.get();
    return TDecodeEnd::TooLarge;
  } catch (const ELegacyDataError&) {
    // Damaged legacy data ends its entry only; what it had decoded is not
    // wanted.
    outputCount_ = 0;
    outputPos_ = output_.get();
    return TDecodeEnd::Damaged;
  }
  host.NoDecoder(entry.method);
  return TDecodeEnd::NoDecoder;
}

void TDecodePipeline::ReadData(uint8_t* dest, uint32_t n) {
  ReadRest(dest, static_cast<uint32_t>(std::max<int64_t>((*archive_)->Read(dest, n), 0)), n);
}

void TDecodePipeline::ReadRest(uint8_t* dest, uint32_t got, uint32_t n) {
  while (got < n) {
    if (!host_->NextDisk(*archive_)) RaisePrematureEnd();
    got += static_cast<uint32_t>(std::max<int64_t>((*archive_)->Read(dest + got, n - got), 0));
  }
}

void TDecodePipeline::EndInputAhead() {
  if (!inputAhead_) return;
  inputAhead_->Stop();
  inputAhead_.reset();
}

bool TDecodePipeline::Refill() {
  host_->BeforeInputBlock();
  const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(kBlockSize, unreadCompressed_));
  unreadCompressed_ -= n;
  if (n > 0 && inputAhead_) {
    const uint32_t got = inputAhead_->Take(input_.get(), n);
    if (got < n) {
      // The archive ran short: from here on as without the thread.
      EndInputAhead();
      ReadRest(input_.get(), got, n);
      DecryptBuffer(input_.get(), n);
    }
  } else if (n > 0) {
    ReadData(input_.get(), n);
    if (entry_->encrypted && !inflaterDecrypts_) DecryptBuffer(input_.get(), n);
  }
  inputCount_ = n;
  if (n == 0) return false;
  inputPos_ = input_.get();
  return true;
}

bool TDecodePipeline::TakeInput(const uint8_t*& data, size_t& length) {
  if (inputCount_ == 0) {
    if (compressedLeft_ <= 0 || !Refill()) return false;
  }
  data = inputPos_;
  length = inputCount_;
  compressedLeft_ -= inputCount_;
  inputPos_ += inputCount_;
  inputCount_ = 0;
  return true;
}

void TDecodePipeline::FlushOutput() {
  const uint32_t c = outputCount_;
  if (c == 0) return;
  uint8_t* const block = output_.get();
  outputPos_ = block;
  if (decryptStoredOutput_) DecryptBuffer(block, c);
  // The output started at 0 and only this pipeline writes to it, so the
  // bytes written are its position.
  if (bytesWritten_ + c > entry_->uncompressedSize)
    throw EBiggerThanUncompressed(ZipMessage(kMsgBiggerThanUncompressed));
  if (outputStream_->Write(block, c) < static_cast<int64_t>(c)) throw ECantWriteUCF(ZipMessage(kMsgCantWriteUCF));
  crc_ = Crc32Update(crc_, block, c);
  bytesWritten_ += c;
  outputCount_ = 0;
  host_->BlockWritten(c, bytesWritten_);
}

void TDecodePipeline::DecodeStored() {
  // Straight from the archive into the output buffer; ReadByte is not
  // involved, so decryption (when asked for) happens in FlushOutput.
  while (unreadCompressed_ > 0) {
    host_->BeforeInputBlock();
    const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(kBlockSize, unreadCompressed_));
    unreadCompressed_ -= n;
    ReadData(output_.get(), n);
    outputCount_ = n;
    FlushOutput();
  }
}

TDecodeEnd TDecodePipeline::DecodeDeflated(bool deflate64) {
  uint8_t* const out = output_.get();
  uint16_t first;
  // Without a reading thread (which decrypts what it reads), the inflater
  // decrypts the stored bytes in the copy it takes of them anyway.
  inflaterDecrypts_ = entry_->encrypted && !inputAhead_;
  // ReadByte refills the input buffer and takes its first byte; the
  // inflater gets that byte back together with the rest of the block.
  inputCount_ = 0;
  if (ReadByte(first) == 0) return TDecodeEnd::Truncated;
  inflater_.Begin(deflate64, inflaterDecrypts_ ? &decryptingInput_ : nullptr);
  inflater_.SetInput(input_.get(), inputCount_ + 1);
  inflater_.SetOutput(out, kBlockSize);
  bool inputUsedUp = false;
  for (;;) {
    if (inflater_.InputLeft() == 0 && !inputUsedUp) {
      inputCount_ = 0;
      if (ReadByte(first) == 0) {
        inputUsedUp = true;
        inflater_.SetInputEnd();
      } else {
        inflater_.SetInput(input_.get(), inputCount_ + 1);
      }
    }
    const TInflateStatus r = inflater_.Inflate();
    if (r == TInflateStatus::Damaged) RaiseZlibError();
    if (r == TInflateStatus::Truncated) {
      // What was decoded still counts towards the written bytes, so the
      // outcome check sees the entry as short rather than as empty.
      outputCount_ = kBlockSize - static_cast<uint32_t>(inflater_.OutputLeft());
      FlushOutput();
      return TDecodeEnd::Truncated;
    }
    if (inflater_.OutputLeft() == 0 || r == TInflateStatus::Done) {
      outputCount_ = kBlockSize - static_cast<uint32_t>(inflater_.OutputLeft());
      FlushOutput();
      inflater_.SetOutput(out, kBlockSize);
    }
    if (r == TInflateStatus::Done) break;
  }
  // The authentication code covers every byte read, also those after the
  // stream's end that the inflater never took in.
  if (inflaterDecrypts_ && inflater_.InputLeft() != 0)
    DecryptBuffer(input_.get() + (inputCount_ + 1 - inflater_.InputLeft()), inflater_.InputLeft());
  // The inflater keeps its buffers for the next entry; they are released
  // when the run ends.
  return TDecodeEnd::Completed;
}

}  // namespace zipcomp
