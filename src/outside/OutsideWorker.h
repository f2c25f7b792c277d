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
// Threads: post(), waitIdle() and finish() from any thread but the worker's;
// jobs run on the worker. The destructor waits for a job cut off by finish().
#include <atomic>
#include <chrono>
#include <functional>
#include <string>

#include "core/WorkerThreads.h"

namespace parlo::outside {

class OutsideWorker {
 public:
  using Job = std::function<void()>;
  // `logError` writes an error line; `cutOff` ends the request under way
  // (called from finish()'s thread). Both are required.
  OutsideWorker(std::function<void(std::string)> logError, std::function<void()> cutOff);
  ~OutsideWorker();

  // Queues a job; after finish() it is dropped (with its line).
  void post(Job job);
  // Waits for the queue to run until `deadline`, then drops the rest, cuts
  // off the job under way and ends the thread. Later calls do nothing.
  void finish(std::chrono::steady_clock::time_point deadline);
  // Waits until every job posted so far has run or was dropped.
  void waitIdle() { thread_.waitIdle(); }

 private:
  void reportDropped(size_t jobs) const;

  const std::function<void(std::string)> logError_;
  const std::function<void()> cutOff_;
  std::atomic<bool> finished_{false};
  WorkerThreads thread_{1};
};

}  // namespace parlo::outside
