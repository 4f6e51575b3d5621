// What the project's Windows code shares beside the portable layer: a
// handle closed when it goes, the portable UTF-16 text handed to the wide
// calls and taken back, a name opened as it stands (never following a
// link at it), and the path a handle really reached.
#pragma once

#ifdef _WIN32

#include <windows.h>

#include <string>
#include <vector>

#include "platform/text.h"

namespace platform::win32 {

// A handle closed when it goes; INVALID_HANDLE_VALUE is taken as none.
class THandle {
 public:
  THandle() = default;
  explicit THandle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  ~THandle() { Reset(); }
  THandle(const THandle&) = delete;
  THandle& operator=(const THandle&) = delete;
  THandle(THandle&& other) noexcept : h_(other.Release()) {}
  THandle& operator=(THandle&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  HANDLE Get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }
  void Reset(HANDLE h = nullptr) {
    if (h_ != nullptr) CloseHandle(h_);
    h_ = h == INVALID_HANDLE_VALUE ? nullptr : h;
  }
  HANDLE Release() {
    HANDLE h = h_;
    h_ = nullptr;
    return h;
  }

 private:
  HANDLE h_ = nullptr;
};

// On Windows wchar_t is the same 16-bit unit as char16_t.
inline const wchar_t* W(const WideString& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }
inline WideString FromW(const wchar_t* s) {
  return s == nullptr ? WideString() : WideString(reinterpret_cast<const char16_t*>(s));
}
inline WideString FromW(const wchar_t* s, size_t length) {
  return WideString(reinterpret_cast<const char16_t*>(s), length);
}

// Opens what stands at `path` itself: a link or junction at that name is
// opened as what it is, never followed (a folder too; trailing separators
// are dropped). A link on a folder before it is followed, which the
// handle's final path shows. An inheritable handle passes to the
// processes this one starts.
inline THandle OpenNoFollow(const WideString& path, DWORD access, DWORD share, bool inheritable = false) {
  WideString bare = path;
  while (bare.size() > 3 && (bare.back() == u'\\' || bare.back() == u'/')) bare.pop_back();
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  return THandle(CreateFileW(W(bare), access, share, inheritable ? &inherit : nullptr, OPEN_EXISTING,
                             FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

// The handle's final path ("\\?\C:\..."); empty when the system cannot say.
inline std::wstring FinalPath(HANDLE h) {
  std::vector<wchar_t> buffer(1024);
  for (;;) {
    const DWORD n = GetFinalPathNameByHandleW(h, buffer.data(), static_cast<DWORD>(buffer.size()), 0);
    if (n == 0) return std::wstring();
    if (n < buffer.size()) return std::wstring(buffer.data(), n);
    buffer.resize(n + 1);
  }
}

}  // namespace platform::win32

#endif  // _WIN32
