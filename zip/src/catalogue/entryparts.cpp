// The parts of entry records kept outside them: shared folder names and the
// block of rarer fields.
#include "catalogue/entryparts.h"

namespace zipcomp {

bool SameWidened(const WideString& text, const uint8_t* bytes, size_t length) {
  if (text.size() != length) return false;
  for (size_t i = 0; i < length; ++i)
    if (text[i] != WidenedNameByte(bytes[i])) return false;
  return true;
}

WideString Widened(const uint8_t* bytes, size_t length) {
  WideString text(length, u'\0');
  for (size_t i = 0; i < length; ++i) text[i] = WidenedNameByte(bytes[i]);
  return text;
}

void* TNameArena::Take(size_t bytes, size_t align) {
  const size_t pad = reinterpret_cast<uintptr_t>(next_) % align ? align - reinterpret_cast<uintptr_t>(next_) % align : 0;
  if (next_ && pad + bytes <= left_) {
    uint8_t* at = next_ + pad;
    next_ = at + bytes;
    left_ -= pad + bytes;
    return at;
  }
  // A name too large for a quarter of a block gets a block of its own, so
  // that the room left in the current one is not thrown away. (Blocks from
  // new[] are aligned for any of the alignments asked for.)
  if (bytes > kBlockSize / 4) {
    blocks_.emplace_back(new uint8_t[bytes]);  // left unset: pages are touched as names fill them
    reserved_ += bytes;
    return blocks_.back().get();
  }
  blocks_.emplace_back(new uint8_t[kBlockSize]);
  reserved_ += kBlockSize;
  uint8_t* at = blocks_.back().get();
  next_ = at + bytes;
  left_ = kBlockSize - bytes;
  return at;
}

TFolderTable::~TFolderTable() {
  for (const TFolderName* folder : folders_) TFolderName::Drop(folder);
}

const TFolderName* TFolderTable::Intern(WideString text) {
  auto* made = new TFolderName(std::move(text));
  const auto placed = folders_.insert(made);
  if (!placed.second) delete made;  // known already
  last_ = *placed.first;
  return TFolderName::Hold(last_);
}

const TFolderName* TFolderTable::FromAscii(const uint8_t* bytes, size_t length) {
  if (length == 0) return nullptr;
  if (last_ && SameWidened(last_->name, bytes, length)) return TFolderName::Hold(last_);
  return Intern(Widened(bytes, length));
}

const TFolderName* TFolderTable::FromWide(const char16_t* name, size_t length) {
  if (length == 0) return nullptr;
  if (last_ && last_->name.compare(0, WideString::npos, name, length) == 0) return TFolderName::Hold(last_);
  return Intern(WideString(name, length));
}

}  // namespace zipcomp
