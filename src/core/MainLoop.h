#pragma once
// The main thread's loop: a queue of jobs and a set of periodic timers, run by
// one thread. Other threads hand jobs over with postAndWait (blocking) or post.
// Thread safe, except run and serveUntil, which the loop thread calls.
#include <cassert>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "core/ThreadAnnotations.h"

namespace parlo {

class MainLoop {
 public:
  using Job = std::function<void()>;
  using TimerId = int;

  MainLoop();
  MainLoop(const MainLoop&) = delete;
  MainLoop& operator=(const MainLoop&) = delete;

  // Makes the calling thread the loop thread.
  void bindToCurrentThread();
  bool inLoopThread() const;
  // For code that relies on running on the loop (main) thread.
  void assertInLoopThread() const { assert(inLoopThread()); }

  // Runs the job on the loop thread and returns once it has run. On the loop
  // thread it runs at once. Exceptions of the job are swallowed.
  void postAndWait(const Job& job);
  // Queues the job for the loop thread and returns.
  void post(Job job);

  // A periodic timer on the loop thread; the first run comes one interval later.
  TimerId startTimer(std::chrono::milliseconds interval, Job job);
  void stopTimer(TimerId id);

  // Loop thread: serve jobs and timers until quit().
  void run();
  void quit();

  // Loop thread: serve jobs and timers until pred() holds (checked after each
  // served job and at least every millisecond) or the timeout passes.
  // Returns pred()'s last value. On another thread it only waits for pred().
  bool serveUntil(const std::function<bool()>& pred,
                  std::chrono::milliseconds timeout = std::chrono::hours(24));

 private:
  struct Timer {
    std::chrono::milliseconds interval;
    std::chrono::steady_clock::time_point due;
    Job job;
  };
  // Serves due timers and queued jobs; waits up to `wait` when there is nothing.
  void serveOnce(std::chrono::microseconds wait);

  std::thread::id loopThread_;  // set once by bindToCurrentThread, before workers start
  mutable Mutex mutex_;
  std::condition_variable_any wake_;
  std::deque<Job> jobs_ GUARDED_BY(mutex_);
  std::map<TimerId, Timer> timers_ GUARDED_BY(mutex_);
  TimerId nextTimerId_ GUARDED_BY(mutex_) = 1;
  bool quit_ GUARDED_BY(mutex_) = false;
};

}  // namespace parlo
