#pragma once
// Scoped holds of the registry lock. While one is held, the thread's log
// posts are collected and queued only after the lock is released, so a
// holder never waits on the log queue (nor on any other thread) under it.
#include <shared_mutex>

#include "core/ThreadAnnotations.h"
#include "log/LogChannels.h"
#include "registry/Registries.h"

namespace parlo {

// registryLock held for writing.
class SCOPED_CAPABILITY RegistryWriteLock {
 public:
  explicit RegistryWriteLock(const Registries& r) ACQUIRE(r.registryLock) : lock_(r.registryLock) {}
  ~RegistryWriteLock() RELEASE() = default;
  RegistryWriteLock(const RegistryWriteLock&) = delete;
  RegistryWriteLock& operator=(const RegistryWriteLock&) = delete;

 private:
  log::DeferLogPosts defer_;  // declared first: ends after the lock is released
  LockGuard<SharedMutex> lock_;
};

// registryLock held for reading.
class SCOPED_CAPABILITY RegistryReadLock {
 public:
  explicit RegistryReadLock(const Registries& r) ACQUIRE_SHARED(r.registryLock) : lock_(r.registryLock) {}
  ~RegistryReadLock() RELEASE() = default;
  RegistryReadLock(const RegistryReadLock&) = delete;
  RegistryReadLock& operator=(const RegistryReadLock&) = delete;

 private:
  log::DeferLogPosts defer_;
  ReaderLock lock_;
};

}  // namespace parlo
