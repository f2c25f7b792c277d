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
#include "core/Snapshot.h"

namespace parlo::http {

class HttpServerState {
 public:
  // The settings in force, never null.
  std::shared_ptr<const HttpSettings> settings() const { return settings_.current(); }
  // Puts `settings` in force for the requests that start from now on.
  void setSettings(HttpSettings settings) { settings_.replace(std::move(settings)); }

  // Started without a usable configuration (help mode).
  std::atomic<bool> helpMode{false};

 private:
  Snapshot<HttpSettings> settings_;
};

}  // namespace parlo::http
