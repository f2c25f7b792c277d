#pragma once
// A fixed number of threads that take jobs from one queue in the order they
// were posted: for work that may block (an HTTP server's handlers, the
// notices to the outside world), whatever the number of requests.
//
// Threads: post, waitIdle and close from any thread but the workers'. The
// destructor drops what is still queued and waits for the jobs running.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <thread>
#include <vector>

#include "core/ThreadAnnotations.h"

namespace parlo {

class WorkerThreads {
 public:
  using Job = std::function<void()>;

  explicit WorkerThreads(size_t threads);
  ~WorkerThreads();
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;

  // Queues a job; false (the job dropped) once close() has begun.
  bool post(Job job) EXCLUDES(mutex_);
  // Waits until every job posted so far has run or was dropped.
  void waitIdle() EXCLUDES(mutex_);
  // No job queued or running right now.
  bool idle() EXCLUDES(mutex_);

  // What a close left undone.
  struct Unfinished {
    size_t dropped = 0;  // queued jobs that never ran
    size_t running = 0;  // jobs still running at the deadline
  };
  // Takes no more jobs and waits until the queue has run or `deadline`;
  // then drops what is still queued. The jobs still running go on.
  Unfinished close(std::chrono::steady_clock::time_point deadline) EXCLUDES(mutex_);

 private:
  void run() EXCLUDES(mutex_);

  Mutex mutex_;
  std::condition_variable_any changed_;  // a job queued or done, or closing
  std::deque<Job> jobs_ GUARDED_BY(mutex_);
  size_t running_ GUARDED_BY(mutex_) = 0;
  bool closing_ GUARDED_BY(mutex_) = false;  // no more jobs are taken
  std::vector<std::thread> threads_;          // started by the constructor, joined by the destructor
};

}  // namespace parlo
