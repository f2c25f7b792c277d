#pragma once
// The threads that run an HTTP server's handlers, apart from its I/O thread:
// handlers may block (plug-in calls, file checks, a restart that waits for
// the main loop), so a fixed, small number of threads takes the jobs in the
// order they were posted, whatever the number of connections.
//
// Threads: post from any thread. The destructor waits for the jobs that are
// running and drops those still queued; it must not run on a pool thread.
#include <condition_variable>
#include <deque>
#include <functional>
#include <thread>
#include <vector>

#include "core/ThreadAnnotations.h"

namespace parlo::http {

class HttpHandlerPool {
 public:
  explicit HttpHandlerPool(size_t threads);
  ~HttpHandlerPool();
  HttpHandlerPool(const HttpHandlerPool&) = delete;
  HttpHandlerPool& operator=(const HttpHandlerPool&) = delete;

  void post(std::function<void()> job) EXCLUDES(mutex_);

 private:
  void run() EXCLUDES(mutex_);

  Mutex mutex_;
  std::condition_variable_any jobPosted_;  // a job queued, or closing
  std::deque<std::function<void()>> jobs_ GUARDED_BY(mutex_);
  bool closing_ GUARDED_BY(mutex_) = false;
  std::vector<std::thread> threads_;  // started by the constructor, joined by the destructor
};

}  // namespace parlo::http
