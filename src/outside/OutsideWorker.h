#pragma once
// The thread that talks to the outside world for the life cycle: the notices
// to the master servers and the starts of companion programs run here, one
// after another in the order they were handed over, so that a slow master
// server never holds up the main loop, a start or a stop.
//
// At the end of the program finish() gives the work still queued what is
// left of the quit's time: what has not run by the deadline is dropped (one
// error line says how much) and the request under way is cut off.
//
// Threads: post() and finish() from any thread; jobs run on the worker.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <string>
#include <thread>

#include "core/ThreadAnnotations.h"

namespace parlo::outside {

class OutsideWorker {
 public:
  using Job = std::function<void()>;
  // `logError` writes an error line; `cutOff` ends the request under way
  // (called from finish()'s thread).
  OutsideWorker(std::function<void(std::string)> logError, std::function<void()> cutOff);
  ~OutsideWorker();
  OutsideWorker(const OutsideWorker&) = delete;
  OutsideWorker& operator=(const OutsideWorker&) = delete;

  // Queues a job; after finish() it is dropped (counted in its line).
  void post(Job job);
  // Waits for the queue to empty until `deadline`, then drops the rest,
  // cuts off the job under way and ends the thread. Later calls do nothing.
  void finish(std::chrono::steady_clock::time_point deadline);
  // Waits until every job posted so far has run or was dropped. Any thread
  // but the worker's.
  void waitIdle();

 private:
  void run();

  const std::function<void(std::string)> logError_;
  const std::function<void()> cutOff_;
  Mutex mutex_;
  std::condition_variable_any changed_;
  std::deque<Job> jobs_ GUARDED_BY(mutex_);
  bool running_ GUARDED_BY(mutex_) = false;   // a job is under way
  bool finishing_ GUARDED_BY(mutex_) = false;  // finish() was called: no new jobs
  bool stop_ GUARDED_BY(mutex_) = false;       // the thread ends after its job
  std::thread thread_;
};

}  // namespace parlo::outside
