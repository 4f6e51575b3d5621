// A file's DOS-style attribute bits, as archives record them and the
// component reads and writes them. Windows keeps them as they are; POSIX has
// only the read-only one, which it maps onto the write permission bits.
#pragma once

#include <cstdint>

#include "platform/text.h"

namespace platform {

constexpr uint32_t kAttrReadOnly = 0x01;
constexpr uint32_t kAttrHidden = 0x02;
constexpr uint32_t kAttrSystem = 0x04;
constexpr uint32_t kAttrDirectory = 0x10;
constexpr uint32_t kAttrArchive = 0x20;
constexpr uint32_t kAttrNormal = 0x80;
constexpr uint32_t kInvalidAttributes = 0xFFFFFFFFu;

// kInvalidAttributes when nothing is there. On POSIX read-only means no write
// permission bit; folders carry kAttrDirectory, files kAttrArchive.
uint32_t GetAttributes(const WideString& path);
// On POSIX only the read-only meaning is applied (write bits removed or the
// owner's write bit restored); nothing else of the value is honoured.
bool SetAttributes(const WideString& path, uint32_t attributes);

}  // namespace platform
