#pragma once
// The main thread's loop: a queue of jobs and a set of timers, run by one
// thread. Other threads hand jobs over with postAndWait (blocking) or post.
// Nothing ever serves the loop from inside one of its jobs: a job that has to
// wait arms a timer that continues it.
// Thread safe, except run and serveReady, which the loop thread calls.
#include <cassert>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "core/LoopClock.h"
#include "core/ThreadAnnotations.h"

namespace parlo {

class MainLoop {
 public:
  using Job = std::function<void()>;
  using TimerId = int;

  // The timers run on `clock` (the steady clock when none is given).
  explicit MainLoop(std::shared_ptr<LoopClock> clock = {});
  MainLoop(const MainLoop&) = delete;
  MainLoop& operator=(const MainLoop&) = delete;

  // Makes the calling thread the loop thread.
  void bindToCurrentThread();
  bool inLoopThread() const;
  // For code that relies on running on the loop (main) thread.
  void assertInLoopThread() const { assert(inLoopThread()); }

  // Runs the job on the loop thread and returns once it has run. On the loop
  // thread it runs at once. Exceptions of the job are swallowed. Not for
  // jobs that wait for the loop themselves.
  void postAndWait(const Job& job);
  // Queues the job for the loop thread and returns.
  void post(Job job);

  // A periodic timer on the loop thread; the first run comes one interval later.
  TimerId startTimer(std::chrono::milliseconds interval, Job job);
  // A timer that runs once, `delay` from now, and is then gone.
  TimerId runAfter(std::chrono::milliseconds delay, Job job);
  // Stopping a timer that already ran or was stopped does nothing.
  void stopTimer(TimerId id);

  // The loop's own time (its clock).
  LoopClock::time_point now() const { return clock_->now(); }

  // Loop thread: serve jobs and timers until quit(). A quit() applies to one
  // run: the next run serves again until the next quit().
  void run();
  void quit();

  // For a loop driven by another event loop (the console's window system):
  // `wake` is called whenever a job is queued or a timer started, from the
  // posting thread and under the loop's lock, so it must only schedule a call
  // of serveReady on the loop thread and never call back into the loop.
  // Set it before workers start; an empty function removes it.
  void setWakeHandler(Job wake);
  // Loop thread: serves due timers and queued jobs without waiting, and
  // returns the time until the next timer is due (`idle` when none is).
  std::chrono::milliseconds serveReady(std::chrono::milliseconds idle = std::chrono::milliseconds(1000));

 private:
  struct Timer {
    std::chrono::milliseconds interval;
    LoopClock::time_point due;
    Job job;
    bool once = false;
  };
  TimerId addTimer(std::chrono::milliseconds interval, Job job, bool once);
  // Serves due timers and queued jobs; waits up to `wait` when there is nothing.
  void serveOnce(std::chrono::microseconds wait);

  const std::shared_ptr<LoopClock> clock_;
  std::thread::id loopThread_;  // set once by bindToCurrentThread, before workers start
  mutable Mutex mutex_;
  std::condition_variable_any wake_;
  std::deque<Job> jobs_ GUARDED_BY(mutex_);
  std::map<TimerId, Timer> timers_ GUARDED_BY(mutex_);
  TimerId nextTimerId_ GUARDED_BY(mutex_) = 1;
  bool quit_ GUARDED_BY(mutex_) = false;
  bool woken_ GUARDED_BY(mutex_) = false;  // a timer was added since the last look
  Job wakeHandler_ GUARDED_BY(mutex_);
};

}  // namespace parlo
