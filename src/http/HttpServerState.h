#pragma once
// The HTTP file server's settings and mode, as its requests read them.
//
// Threads: the settings in force are an immutable snapshot. A request takes
// it once, at its start, and keeps it to its end (a download in flight is
// not touched by a change); a start of the file server or a reload puts a
// new snapshot in force for the requests that begin after it.
#include <atomic>
#include <memory>

#include "core/Settings.h"
#include "core/ThreadAnnotations.h"

namespace parlo::http {

class HttpServerState {
 public:
  // The settings in force, never null.
  std::shared_ptr<const HttpSettings> settings() const EXCLUDES(mutex_) {
    LockGuard lock(mutex_);
    return settings_;
  }
  // Puts `settings` in force for the requests that start from now on.
  void setSettings(HttpSettings settings) EXCLUDES(mutex_) {
    auto fresh = std::make_shared<const HttpSettings>(std::move(settings));
    LockGuard lock(mutex_);
    settings_.swap(fresh);
    // The old snapshot (now in `fresh`) is released after the lock, or later
    // by the last request that holds it.
  }

  // Started without a usable configuration (help mode).
  std::atomic<bool> helpMode{false};

 private:
  // Guards the pointer settings_ only: what it points to never changes, so a
  // reader uses its copy of the pointer without the lock.
  mutable Mutex mutex_;
  std::shared_ptr<const HttpSettings> settings_ GUARDED_BY(mutex_) = std::make_shared<const HttpSettings>();
};

}  // namespace parlo::http
