// Page blocks on Windows: committed virtual memory, whose pages the system
// provides at their first touch.
#include <windows.h>

#include <new>

#include "platform/memory.h"

namespace platform {

PageBlock::PageBlock(size_t size) : data_(nullptr), size_(size) {
  if (size_ == 0) return;
  data_ = VirtualAlloc(nullptr, size_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (!data_) throw std::bad_alloc();
}

PageBlock::~PageBlock() {
  if (data_) VirtualFree(data_, 0, MEM_RELEASE);
}

}  // namespace platform
