// Streams of the component: the abstract TStream, the file by wide name
// (TWideFileStream), the buffering layer (TS_BufferStream) and the two put
// together (TLFNFileStream), through which the archive is read and every
// output file written.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "platform/platform.h"

namespace zipcomp {

using platform::SeekOrigin;

// A byte stream with a 64-bit position.
class TStream {
 public:
  virtual ~TStream() = default;
  // Bytes delivered; fewer at the end of the stream.
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  // Bytes taken; fewer when the stream refused some.
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  // The new position; -1 when the move was refused (a negative target, or
  // the system said no), the position then being where it was.
  virtual int64_t Seek(int64_t offset, SeekOrigin origin) = 0;
  virtual int64_t Size();
  virtual bool SetSize(int64_t size) = 0;
  // Last-write time of the file behind the stream, as a local DOS
  // date-time; false when there is no file or the time has no DOS form.
  virtual bool LastWriteDosTime(uint32_t& dos) { return false; }

  int64_t Position() { return Seek(0, SeekOrigin::Current); }
  // Reads exactly count bytes; false (and the missing bytes zeroed) when the
  // stream ended first.
  bool ReadFully(void* buffer, int64_t count);
};

// An open file, owned: the handle stream of the component.
class TWideFileStream : public TStream {
 public:
  // Open modes: see platform::File::Open. Raises the platform's exception
  // with the system's text when the file cannot be opened or created.
  TWideFileStream(const platform::WideString& fileName, uint16_t mode);
  // Over a file opened already (not null).
  explicit TWideFileStream(std::unique_ptr<platform::File> file) : file_(std::move(file)) {}

  int64_t Read(void* buffer, int64_t count) override { return file_->Read(buffer, count); }
  int64_t Write(const void* buffer, int64_t count) override { return file_->Write(buffer, count); }
  int64_t Seek(int64_t offset, SeekOrigin origin) override;
  int64_t Size() override { return file_->Size(); }
  bool SetSize(int64_t size) override { return file_->SetSize(size); }
  bool LastWriteDosTime(uint32_t& dos) override { return file_->LastWriteDosTime(dos); }
  platform::File& Handle() { return *file_; }
  // Hands the open file on; the stream is of no use afterwards.
  std::unique_ptr<platform::File> ReleaseFile() { return std::move(file_); }

 private:
  std::unique_ptr<platform::File> file_;
};

// A buffer in front of another stream. Small reads and writes are served
// from the buffer; the inner stream sees only whole-buffer transfers (and
// the remainder at the end of a run of writes).
//
// States:
//   none     the buffer holds nothing; the inner position is the logical one.
//   reading  the buffer holds read-ahead [pos_, end_) not yet delivered; the
//            inner stream stands after it.
//   writing  the buffer holds [0, pos_) not yet in the inner stream; the
//            inner stream stands where those bytes go.
// Reading while writing first writes the buffer out; writing while reading
// first moves the inner stream back to the logical position.
class TS_BufferStream : public TStream {
 public:
  // innerAtStart: the inner stream is known to stand at 0 (a file just
  // opened), which spares asking it.
  TS_BufferStream(TStream& inner, int32_t bufferSize, bool innerAtStart = false);
  // Writes a pending buffer out; failures are swallowed here (call Close to
  // see them).
  ~TS_BufferStream() override;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, SeekOrigin origin) override;
  // Sets the size of the inner stream directly; the buffer is left alone.
  bool SetSize(int64_t size) override { return inner_.SetSize(size); }
  bool LastWriteDosTime(uint32_t& dos) override { return inner_.LastWriteDosTime(dos); }

  // The end of the stream's life, with its failure reported: writes a
  // pending buffer out (ECantWriteUCF when the inner stream does not take
  // it all) and, when the flush-on-close flag is set and anything was
  // written, has the system put the file's data on the disk. Idempotent.
  void Close();

  int32_t BufferSize() const { return bufferSize_; }
  // Gives the stream a buffer of another size (at least 1 byte). What was
  // read ahead is given back: the inner stream returns to the logical
  // position. Refused (false) while a write is pending.
  bool SetBufferSize(int32_t bufferSize);
  bool FlushOnClose() const { return flushOnClose_; }
  // Off by default. On: with nothing buffered, a read of at least half the
  // buffer's size and a write of at least its size go between the caller's
  // memory and the inner stream without a copy through the buffer.
  void SetDirectTransfers(bool on) { direct_ = on; }

 protected:
  void SetFlushOnClose(bool value) { flushOnClose_ = value; }
  // What "put on the disk" means for the inner stream; nothing by default.
  virtual void ForceToDisk() {}
  // Releases the inner stream; called once by Close.
  virtual void CloseInner() {}

 private:
  enum class State { None, Reading, Writing };

  int64_t LogicalPosition() const;
  // Writes [0, pos_) out; true when the inner stream took it all. The buffer
  // is empty afterwards either way.
  bool WriteOut();
  void DropReadAhead();

  TStream& inner_;
  std::unique_ptr<uint8_t[]> buffer_;
  int32_t bufferSize_;
  int32_t pos_ = 0;
  int32_t end_ = 0;
  State state_ = State::None;
  bool written_ = false;
  bool flushOnClose_ = false;
  bool closed_ = false;
  bool direct_ = false;
  int64_t innerPos_ = 0;  // the inner stream's position, tracked to spare system calls
};

// A file opened by wide name with a buffer in front of it.
class TLFNFileStream : public TS_BufferStream {
 public:
  // The component's buffer size for every file it opens.
  static constexpr int32_t kDefaultBufferSize = 8192;

  // flushWish takes effect only when the mode asks for write access.
  TLFNFileStream(const platform::WideString& fileName, uint16_t mode, bool flushWish,
                 int32_t bufferSize = kDefaultBufferSize);
  // For reading a file opened already (not null).
  TLFNFileStream(std::unique_ptr<platform::File> file, int32_t bufferSize = kDefaultBufferSize);
  // For writing a new file opened already (not null), as one made with
  // kModeCreateNew.
  static std::unique_ptr<TLFNFileStream> ForNewFile(std::unique_ptr<platform::File> file, bool flushWish,
                                                    int32_t bufferSize);
  ~TLFNFileStream() override;

  platform::File& Handle() { return file_->Handle(); }
  // Close gives the file this last-write time (a local DOS date-time) once
  // everything is written, through the open handle; failures are not
  // reported.
  void SetTimeAtClose(uint32_t dosDateTime) {
    closeTime_ = dosDateTime;
    hasCloseTime_ = true;
  }
  // Close also gives the file this mode (-1: none) and these times (before
  // the DOS time, which is then not set), through the open handle.
  void SetMetadataAtClose(int mode, const platform::FileTimes& times) {
    closeMode_ = mode;
    closeTimes_ = times;
    hasCloseMetadata_ = true;
  }
  // Close gives the file these DOS attributes last, through the open
  // handle where the system takes them there (AttributesSet tells).
  void SetAttributesAtClose(uint32_t attributes) {
    closeAttributes_ = attributes;
    hasCloseAttributes_ = true;
  }
  bool AttributesSet() const { return attributesSet_; }
  // Close keeps the file open, for TakeClosedFile: written out, timed, of
  // no use as a stream any more.
  void KeepOpenAtClose() { keepOpen_ = true; }
  std::unique_ptr<platform::File> TakeClosedFile() { return std::move(closedFile_); }

 protected:
  void ForceToDisk() override { file_->Handle().FlushToDisk(); }
  void CloseInner() override {
    if (hasCloseTime_ && file_ && !(hasCloseMetadata_ && closeTimes_.hasModified))
      file_->Handle().SetLastWriteDosTime(closeTime_);
    if (hasCloseMetadata_ && file_) file_->Handle().SetMetadata(closeMode_, closeTimes_);
    if (hasCloseAttributes_ && file_) attributesSet_ = file_->Handle().SetAttributes(closeAttributes_);
    if (keepOpen_ && file_) closedFile_ = file_->ReleaseFile();
    file_.reset();
  }

 private:
  // The file is opened first, so that the buffer can be built over it; a
  // file just opened stands at 0.
  TLFNFileStream(std::unique_ptr<TWideFileStream> file, uint16_t mode, bool flushWish, int32_t bufferSize);

  std::unique_ptr<TWideFileStream> file_;
  uint32_t closeTime_ = 0;
  bool hasCloseTime_ = false;
  int closeMode_ = -1;
  platform::FileTimes closeTimes_;
  bool hasCloseMetadata_ = false;
  uint32_t closeAttributes_ = 0;
  bool hasCloseAttributes_ = false;
  bool attributesSet_ = false;
  bool keepOpen_ = false;
  std::unique_ptr<platform::File> closedFile_;
};

}  // namespace zipcomp
