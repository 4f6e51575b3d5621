// Page blocks on POSIX: anonymous mappings, filled in at once where the
// system offers it.
#include <sys/mman.h>

#include <new>

#include "platform/platform.h"

namespace platform {

PageBlock::PageBlock(size_t size) : data_(nullptr), size_(size) {
  if (size_ == 0) return;
  int flags = MAP_PRIVATE | MAP_ANONYMOUS;
#ifdef MAP_POPULATE
  flags |= MAP_POPULATE;
#endif
  void* p = mmap(nullptr, size_, PROT_READ | PROT_WRITE, flags, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  data_ = p;
}

PageBlock::~PageBlock() {
  if (data_) munmap(data_, size_);
}

}  // namespace platform
