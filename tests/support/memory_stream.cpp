/*
 * Serves reads, writes and seeks from one vector and one shared position. Each of these calls is
 * recorded before any early return, so refused ones count as well.
 */
#include "memory_stream.h"

#include <algorithm>
#include <cstring>

namespace ziptest {

int64_t MemoryStream::Read(void* buffer, int64_t count) {
  ++reads;
  readSizes.push_back(count);
  if (position >= static_cast<int64_t>(data.size()) || count <= 0) return 0;
  const int64_t n = std::min<int64_t>(count, static_cast<int64_t>(data.size()) - position);
  std::memcpy(buffer, data.data() + position, static_cast<size_t>(n));
  position += n;
  return n;
}

int64_t MemoryStream::Write(const void* buffer, int64_t count) {
  ++writes;
  writeSizes.push_back(count);
  // Takes only what fits: with a limit of 10 at position 8, a write of 5 stores 2.
  const int64_t n = std::max<int64_t>(0, std::min<int64_t>(count, writeLimit - position));
  if (n <= 0) return 0;
  // After a seek past the end, the gap is filled with zeros.
  if (position + n > static_cast<int64_t>(data.size())) data.resize(static_cast<size_t>(position + n));
  std::memcpy(data.data() + position, buffer, static_cast<size_t>(n));
  position += n;
  return n;
}

int64_t MemoryStream::Seek(int64_t offset, zipcomp::SeekOrigin origin) {
  ++seeks;
  int64_t target = origin == zipcomp::SeekOrigin::Begin     ? offset
                   : origin == zipcomp::SeekOrigin::Current ? position + offset
                                                            : static_cast<int64_t>(data.size()) + offset;
  if (target < 0) return -1;
  position = target;
  return position;
}

// The position stays put, even beyond a shortened end.
bool MemoryStream::SetSize(int64_t size) {
  if (size < 0) return false;
  data.resize(static_cast<size_t>(size));
  return true;
}

}  // namespace ziptest
