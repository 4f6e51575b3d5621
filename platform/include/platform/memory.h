// Memory taken straight from the system rather than from the heap, for the
// large tables of small objects that a run makes all at once: the system
// hands out zeroed pages, and a page costs room only once it is touched.
#pragma once

#include <cstddef>

namespace platform {

// Zeroed memory for many objects made at once, taken straight from the
// system in as few and as large pages as it offers; a page takes room only
// once it is touched. Owns the block and returns it when destroyed; throws
// std::bad_alloc when the system has no room.
class PageBlock {
 public:
  explicit PageBlock(size_t size);
  ~PageBlock();
  PageBlock(const PageBlock&) = delete;
  PageBlock& operator=(const PageBlock&) = delete;

  void* Data() const { return data_; }
  size_t Size() const { return size_; }

 private:
  void* data_;
  size_t size_;
};

}  // namespace platform
