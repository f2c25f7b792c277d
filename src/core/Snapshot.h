#pragma once
// A value that readers on any thread take whole and keep as long as they
// like, while a writer puts a new one in force: an immutable snapshot behind
// a shared pointer. The mutex guards the pointer only; what it points to
// never changes, so a reader uses its copy without the lock.
#include <memory>
#include <utility>

#include "core/ThreadAnnotations.h"

namespace parlo {

template <class T>
class Snapshot {
 public:
  // The value in force, never null. Any thread.
  std::shared_ptr<const T> current() const EXCLUDES(mutex_) {
    LockGuard lock(mutex_);
    return value_;
  }
  // Puts `value` in force for readers from now on. Any thread. The old one
  // is released after the lock, or later by the last reader that holds it.
  void replace(T value) EXCLUDES(mutex_) {
    auto fresh = std::make_shared<const T>(std::move(value));
    LockGuard lock(mutex_);
    value_.swap(fresh);
  }

 private:
  mutable Mutex mutex_;
  std::shared_ptr<const T> value_ GUARDED_BY(mutex_) = std::make_shared<const T>();
};

}  // namespace parlo
