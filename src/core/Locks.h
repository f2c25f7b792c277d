#pragma once
// Scoped holds of the shared locks. On the main thread they keep serving the
// main loop while they wait, so a worker that holds the lock and posts a log
// line to the main thread can finish.
#include <mutex>
#include <shared_mutex>

#include "core/MainLoop.h"

namespace parlo {

template <class Mutex>
class ServingLock {
 public:
  ServingLock(MainLoop& loop, Mutex& mutex) : mutex_(mutex) { loop.lockServing(mutex_); }
  ~ServingLock() { mutex_.unlock(); }
  ServingLock(const ServingLock&) = delete;
  ServingLock& operator=(const ServingLock&) = delete;

 private:
  Mutex& mutex_;
};

class SharedServingLock {
 public:
  SharedServingLock(MainLoop& loop, std::shared_mutex& mutex) : mutex_(mutex) { loop.lockSharedServing(mutex_); }
  ~SharedServingLock() { mutex_.unlock_shared(); }
  SharedServingLock(const SharedServingLock&) = delete;
  SharedServingLock& operator=(const SharedServingLock&) = delete;

 private:
  std::shared_mutex& mutex_;
};

}  // namespace parlo
