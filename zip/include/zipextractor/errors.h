// The exceptions the ZIP extraction component throws. Every one derives
// from platform::Exception and carries a message only; which operation
// raises which is said where the operation is declared.
#pragma once

#include "platform/errors.h"

namespace zipcomp {

// ------------------------------------------------------------ archive and run

// Every failure that ends an operation of the component. Message only.
class EZipException : public platform::Exception {
 public:
  using platform::Exception::Exception;
};
// The archive is damaged beyond what the catalogue reader can rebuild.
class EBadZipFile : public EZipException {
 public:
  using EZipException::EZipException;
};
// No end record: the archive is probably one part of a disk set.
class EIncompleteZip : public EZipException {
 public:
  using EZipException::EZipException;
};
// No end record and the caller asked to treat that as "not an archive".
class ENotAZipFile : public EZipException {
 public:
  using EZipException::EZipException;
};
// The user declined a dialog the component needed.
class EUserCanceled : public EZipException {
 public:
  using EZipException::EZipException;
};
// Decoding cannot go on (the archive ends inside an entry's data, ...).
class EFatalUnzipError : public EZipException {
 public:
  using EZipException::EZipException;
};
// An entry decodes to more bytes than its recorded uncompressed size.
class EBiggerThanUncompressed : public EZipException {
 public:
  using EZipException::EZipException;
};
// An output file did not take every byte written to it.
class ECantWriteUCF : public EZipException {
 public:
  using EZipException::EZipException;
};

// ------------------------------------------------------------ decoding and memory

// The inflater reported a failure.
class EZLibError : public platform::Exception {
 public:
  using platform::Exception::Exception;
};
// The inflater refused an entry's data (the text is "error").
class EZCompressionError : public EZLibError {
 public:
  using EZLibError::EZLibError;
};
// The system had no memory to give for the run (the text is "Not enough
// memory"): raised by UnZip in place of the allocator's own error, and when
// the inflater cannot have its state. Never a verdict on the archive.
class EOutOfMemory : public platform::Exception {
 public:
  EOutOfMemory() : platform::Exception("Not enough memory") {}
};

}  // namespace zipcomp
