// Page blocks on POSIX: anonymous mappings. A large block is placed on a
// huge-page boundary and marked for huge pages where the system has them:
// each of its 2 MiB stretches then costs one fault rather than 512, and in
// a virtual machine the first touch of every small page is dear.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <new>

#include "platform/memory.h"

namespace platform {

namespace {

constexpr size_t kHugePage = size_t{2} << 20;

}  // namespace

PageBlock::PageBlock(size_t size) : data_(nullptr), size_(size) {
  if (size_ == 0) return;
  const int prot = PROT_READ | PROT_WRITE, flags = MAP_PRIVATE | MAP_ANONYMOUS;
  if (size_ < kHugePage) {
    void* p = mmap(nullptr, size_, prot, flags, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    data_ = p;
    return;
  }
  // Room for the block on a boundary; what lies outside it goes back.
  void* p = mmap(nullptr, size_ + kHugePage, prot, flags, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  const auto first = reinterpret_cast<uintptr_t>(p);
  const uintptr_t start = (first + kHugePage - 1) & ~(kHugePage - 1);
  if (start > first) munmap(p, start - first);
  const uintptr_t end = start + size_, last = first + size_ + kHugePage;
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t tail = (end + page - 1) & ~(page - 1);
  if (last > tail) munmap(reinterpret_cast<void*>(tail), last - tail);
  data_ = reinterpret_cast<void*>(start);
#ifdef MADV_HUGEPAGE
  madvise(data_, size_, MADV_HUGEPAGE);  // advice only: without huge pages the block still serves
#endif
}

PageBlock::~PageBlock() {
  if (data_) munmap(data_, size_);
}

}  // namespace platform
