// The texts of the component's messages, in one table by number.
#include "base/zipmessages.h"

namespace zipcomp {

namespace {

struct NumberedText {
  int id;
  const char* text;
};

// The component's messages, by number. Numbers in the range without an
// entry have no text.
constexpr NumberedText kMessages[] = {
    {kMsgOpenZipTitle, "Open a Zip File"},
    {kMsgOpenZipFilter, "Zip Files (*.ZIP)|*.zip|SFX Files (*.EXE)|*.exe|Jar Files (*.JAR)|*.jar|All Files (*.*)|*.*"},
    {kMsgIndexOutOfRange, "Index %d is out of range"},
    {kMsgIncompleteZip, "Incomplete Zip File"},
    {kMsgNotAValidZip, "Not a valid zip file!"},
    {kMsgInsertDisk, "Please insert disk %d of the multi-disk set."},
    {kMsgUserCanceledZipName, "User canceled setting zip file name."},
    {kMsgInflateOutOfMemory, "*** inflate out of memory ***"},
    {kMsgPrematureEnd, "Premature end of file reached"},
    {kMsgReplaceExisting, "Replace existing file %s?"},
    {kMsgUnknownMethod, "Unknown Compression Method"},
    {kMsgBiggerThanUncompressed, "File is larger than uncompressed size!"},
    {kMsgCantWriteUCF, "Cant write uncompressed file"},
};

}  // namespace

// Namespace-scope const pointers are local to their file by default; the extern declarations in
// the included header are what let other files link to these two.
const char* const kTextUserCanceledNewDisk = "User canceled loading new disk.";
const char* const kTextOverlappingEntries =
    "Entries of the archive overlap each other or its central directory (a damaged archive or a zip bomb)";

// The first match wins, so a second entry with the same number would never be returned.
ByteString ZipMessage(int id) {
  for (const auto& m : kMessages)
    if (m.id == id) return m.text;
  // A number without an entry, such as 178, gives an empty string, not an error.
  return ByteString();
}

}  // namespace zipcomp
