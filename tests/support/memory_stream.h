// An in-memory TStream for tests: holds its bytes in a vector and counts the
// calls made to it, so that the buffering of the component's streams can be
// observed. A write limit makes it refuse bytes past a given size.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "../../zip/src/base/streams.h"

namespace ziptest {

class MemoryStream : public zipcomp::TStream {
 public:
  MemoryStream() = default;
  explicit MemoryStream(std::vector<uint8_t> bytes) : data(std::move(bytes)) {}

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, zipcomp::SeekOrigin origin) override;
  int64_t Size() override { return static_cast<int64_t>(data.size()); }
  bool SetSize(int64_t size) override;
  bool LastWriteDosTime(uint32_t& dos) override {
    dos = dosTime;
    return dosTime != 0;
  }

  std::vector<uint8_t> data;
  int64_t position = 0;
  uint32_t dosTime = 0;
  // The stream takes no byte beyond this size.
  int64_t writeLimit = std::numeric_limits<int64_t>::max();

  int reads = 0, writes = 0, seeks = 0;
  std::vector<int64_t> writeSizes;
  std::vector<int64_t> readSizes;  // the counts asked for
};

}  // namespace ziptest
