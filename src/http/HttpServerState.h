#pragma once
// The HTTP file server's settings and mode, as its requests read them.
//
// Threads: settings are written by the HTTP configuration load, which runs
// only while the server is stopped; request threads read them without a lock.
#include <atomic>

#include "core/Settings.h"

namespace parlo::http {

struct HttpServerState {
  HttpSettings settings;
  // Started without a usable configuration (help mode).
  std::atomic<bool> helpMode{false};
};

}  // namespace parlo::http
