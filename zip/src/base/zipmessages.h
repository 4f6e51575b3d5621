// Numbers of the component's messages. The texts live in one table in
// zipmessages.cpp and are fetched with ZipMessage (zipextractor.h).
#pragma once

#include "zipextractor.h"

namespace zipcomp {

enum ZipMessageId : int {
  kMsgFirst = 176,
  kMsgOpenZipTitle = 176,            // title of the file-open dialog
  kMsgOpenZipFilter = 177,           // filter of the file-open dialog
  kMsgIndexOutOfRange = 179,         // "%d": the position asked for
  kMsgIncompleteZip = 182,
  kMsgNotAValidZip = 183,
  kMsgInsertDisk = 184,              // "%d": the disk wanted
  kMsgUserCanceledZipName = 186,
  kMsgInflateOutOfMemory = 193,
  kMsgPrematureEnd = 194,
  kMsgReplaceExisting = 196,         // "%s": the entry's stored file name
  kMsgUnknownMethod = 197,
  kMsgBiggerThanUncompressed = 199,
  kMsgCantWriteUCF = 207,
  kMsgLast = 207,
};

// Not a numbered message: the text of a disk request that was declined.
extern const char* const kTextUserCanceledNewDisk;
// Not a numbered message: the text of an archive refused because the bytes
// of its entries overlap.
extern const char* const kTextOverlappingEntries;

}  // namespace zipcomp
