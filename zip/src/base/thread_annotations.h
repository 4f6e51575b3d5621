// Lock annotations for clang's -Wthread-safety: which lock guards a field,
// which lock a function needs held or must not hold. Other compilers (g++)
// see nothing of them. TMutex and TLock are a mutex and its scoped lock
// that the analysis understands. A function called with the lock held
// (ZX_REQUIRES) that lets it go for a while calls unlock and lock on the
// TMutex itself, and a condition_variable_any waits on the TMutex (the
// analysis takes it as held across the wait, as it is when the wait
// returns).
#pragma once

#include <mutex>

#if defined(__clang__)
#define ZX_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define ZX_THREAD_ANNOTATION(x)
#endif

#define ZX_CAPABILITY(x) ZX_THREAD_ANNOTATION(capability(x))
#define ZX_SCOPED_CAPABILITY ZX_THREAD_ANNOTATION(scoped_lockable)
#define ZX_GUARDED_BY(x) ZX_THREAD_ANNOTATION(guarded_by(x))
#define ZX_PT_GUARDED_BY(x) ZX_THREAD_ANNOTATION(pt_guarded_by(x))
#define ZX_REQUIRES(...) ZX_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define ZX_EXCLUDES(...) ZX_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ZX_ACQUIRE(...) ZX_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define ZX_RELEASE(...) ZX_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define ZX_RETURN_CAPABILITY(x) ZX_THREAD_ANNOTATION(lock_returned(x))
#define ZX_NO_THREAD_SAFETY_ANALYSIS ZX_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace zipcomp {

// std::mutex as the analysis sees it. It is BasicLockable: a
// std::condition_variable_any waits on it directly.
class ZX_CAPABILITY("mutex") TMutex {
 public:
  void lock() ZX_ACQUIRE() { m_.lock(); }
  void unlock() ZX_RELEASE() { m_.unlock(); }

 private:
  std::mutex m_;
};

// Holds a TMutex for its scope; Unlock and Lock let a stretch of it go
// without the lock.
class ZX_SCOPED_CAPABILITY TLock {
 public:
  explicit TLock(TMutex& m) ZX_ACQUIRE(m) : m_(m) { m_.lock(); }
  ~TLock() ZX_RELEASE() {
    if (held_) m_.unlock();
  }
  TLock(const TLock&) = delete;
  TLock& operator=(const TLock&) = delete;

  void Unlock() ZX_RELEASE() {
    m_.unlock();
    held_ = false;
  }
  void Lock() ZX_ACQUIRE() {
    m_.lock();
    held_ = true;
  }

 private:
  TMutex& m_;
  bool held_ = true;
};

}  // namespace zipcomp
