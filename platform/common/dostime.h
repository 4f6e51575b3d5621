// DOS date-time packing shared by both implementations.
#pragma once
#include <cstdint>

namespace platform {
namespace detail {

struct CivilTime {
  int year, month, day, hour, minute, second;
};

// False when the time has no DOS form (before 1980 or after 2107).
inline bool PackDos(const CivilTime& t, uint32_t& dos) {
  if (t.year < 1980 || t.year > 2107) return false;
  uint32_t date = ((t.year - 1980) << 9) | (t.month << 5) | t.day;
  uint32_t time = (t.hour << 11) | (t.minute << 5) | (t.second / 2);
  dos = (date << 16) | time;
  return true;
}

inline CivilTime UnpackDos(uint32_t dos) {
  uint32_t date = dos >> 16, time = dos & 0xFFFF;
  return CivilTime{static_cast<int>(1980 + (date >> 9)), static_cast<int>((date >> 5) & 0x0F),
                   static_cast<int>(date & 0x1F), static_cast<int>(time >> 11),
                   static_cast<int>((time >> 5) & 0x3F), static_cast<int>((time & 0x1F) * 2)};
}

}  // namespace detail
}  // namespace platform
