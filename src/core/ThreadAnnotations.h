#pragma once
// Thread-safety annotations, checked by clang's -Wthread-safety (no-ops for
// other compilers), and annotated mutex wrappers: libstdc++'s std::mutex
// carries no annotations, so shared state is guarded by these instead.
//
// Members say which mutex guards them (GUARDED_BY), methods which locks they
// need held (REQUIRES) or take themselves (EXCLUDES).
#include <cassert>
#include <mutex>
#include <shared_mutex>
#include <thread>

#if defined(__clang__)
#define PARLO_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define PARLO_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) PARLO_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY PARLO_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) PARLO_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) PARLO_THREAD_ANNOTATION(pt_guarded_by(x))
#define ACQUIRED_AFTER(...) PARLO_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
#define ACQUIRED_BEFORE(...) PARLO_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define REQUIRES(...) PARLO_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define REQUIRES_SHARED(...) PARLO_THREAD_ANNOTATION(requires_shared_capability(__VA_ARGS__))
#define ACQUIRE(...) PARLO_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define ACQUIRE_SHARED(...) PARLO_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
#define RELEASE(...) PARLO_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define RELEASE_SHARED(...) PARLO_THREAD_ANNOTATION(release_shared_capability(__VA_ARGS__))
#define RELEASE_GENERIC(...) PARLO_THREAD_ANNOTATION(release_generic_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) PARLO_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define TRY_ACQUIRE_SHARED(...) PARLO_THREAD_ANNOTATION(try_acquire_shared_capability(__VA_ARGS__))
#define EXCLUDES(...) PARLO_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ASSERT_CAPABILITY(x) PARLO_THREAD_ANNOTATION(assert_capability(x))
#define RETURN_CAPABILITY(x) PARLO_THREAD_ANNOTATION(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS PARLO_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace parlo {

// std::mutex with annotations.
class CAPABILITY("mutex") Mutex {
 public:
  void lock() ACQUIRE() { m_.lock(); }
  void unlock() RELEASE() { m_.unlock(); }
  bool try_lock() TRY_ACQUIRE(true) { return m_.try_lock(); }
  // For condition variables (std::condition_variable_any waits on the Mutex itself).
  std::mutex& native() { return m_; }

 private:
  std::mutex m_;
};

// std::recursive_mutex with annotations (the analysis treats it as plain:
// nested holds are only allowed where a method says REQUIRES and does not lock).
class CAPABILITY("mutex") RecursiveMutex {
 public:
  void lock() ACQUIRE() { m_.lock(); }
  void unlock() RELEASE() { m_.unlock(); }
  bool try_lock() TRY_ACQUIRE(true) { return m_.try_lock(); }

 private:
  std::recursive_mutex m_;
};

// std::shared_mutex with annotations: one writer or many readers.
class CAPABILITY("shared mutex") SharedMutex {
 public:
  void lock() ACQUIRE() { m_.lock(); }
  void unlock() RELEASE() { m_.unlock(); }
  bool try_lock() TRY_ACQUIRE(true) { return m_.try_lock(); }
  void lock_shared() ACQUIRE_SHARED() { m_.lock_shared(); }
  void unlock_shared() RELEASE_SHARED() { m_.unlock_shared(); }
  bool try_lock_shared() TRY_ACQUIRE_SHARED(true) { return m_.try_lock_shared(); }

 private:
  std::shared_mutex m_;
};

// Holds a mutex for its lifetime.
template <class M>
class SCOPED_CAPABILITY LockGuard {
 public:
  explicit LockGuard(M& m) ACQUIRE(m) : m_(m) { m_.lock(); }
  ~LockGuard() RELEASE() { m_.unlock(); }
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;

 private:
  M& m_;
};

// Holds a shared mutex for reading for its lifetime.
class SCOPED_CAPABILITY ReaderLock {
 public:
  explicit ReaderLock(SharedMutex& m) ACQUIRE_SHARED(m) : m_(m) { m_.lock_shared(); }
  ~ReaderLock() RELEASE() { m_.unlock_shared(); }
  ReaderLock(const ReaderLock&) = delete;
  ReaderLock& operator=(const ReaderLock&) = delete;

 private:
  SharedMutex& m_;
};

// A lock that can be released early and retaken, and that condition
// variables wait on (std::condition_variable_any with this as its lock).
class SCOPED_CAPABILITY UniqueLock {
 public:
  explicit UniqueLock(Mutex& m) ACQUIRE(m) : m_(m) { m_.lock(); }
  ~UniqueLock() RELEASE() {
    if (held_) m_.unlock();
  }
  void lock() ACQUIRE() {
    m_.lock();
    held_ = true;
  }
  void unlock() RELEASE() {
    held_ = false;
    m_.unlock();
  }
  UniqueLock(const UniqueLock&) = delete;
  UniqueLock& operator=(const UniqueLock&) = delete;

 private:
  Mutex& m_;
  bool held_ = true;
};

// The thread a piece of code must run on. Bound once; checked by assertions.
class ThreadRole {
 public:
  ThreadRole() : id_(std::this_thread::get_id()) {}
  void bindToCurrentThread() { id_ = std::this_thread::get_id(); }
  bool isCurrent() const { return std::this_thread::get_id() == id_; }

 private:
  std::thread::id id_;
};

}  // namespace parlo
