#include "core/MainLoop.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace parlo {

MainLoop::MainLoop(std::shared_ptr<LoopClock> clock)
    : clock_(clock ? std::move(clock) : std::make_shared<SteadyLoopClock>()), loopThread_(std::this_thread::get_id()) {}

void MainLoop::bindToCurrentThread() { loopThread_ = std::this_thread::get_id(); }

bool MainLoop::inLoopThread() const { return std::this_thread::get_id() == loopThread_; }

void MainLoop::postAndWait(const Job& job) {
  if (inLoopThread()) {
    try {
      job();
    } catch (...) {
    }
    return;
  }
  // Each post carries its own completion flag, so two posters never share one.
  struct Done {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
  };
  auto done = std::make_shared<Done>();
  post([&job, done] {
    try {
      job();
    } catch (...) {
    }
    std::lock_guard lock(done->m);
    done->done = true;
    done->cv.notify_one();
  });
  std::unique_lock lock(done->m);
  done->cv.wait(lock, [&] { return done->done; });
}

void MainLoop::post(Job job) {
  // Notified under the lock: once the loop has seen the job it may quit and
  // be destroyed, so the poster must be done with the loop by then.
  LockGuard lock(mutex_);
  jobs_.push_back(std::move(job));
  wake_.notify_all();
  if (wakeHandler_) wakeHandler_();
}

MainLoop::TimerId MainLoop::startTimer(std::chrono::milliseconds interval, Job job) {
  return addTimer(interval, std::move(job), false);
}

MainLoop::TimerId MainLoop::runAfter(std::chrono::milliseconds delay, Job job) {
  return addTimer(delay, std::move(job), true);
}

MainLoop::TimerId MainLoop::addTimer(std::chrono::milliseconds interval, Job job, bool once) {
  LockGuard lock(mutex_);
  TimerId id = nextTimerId_++;
  timers_[id] = Timer{interval, clock_->now() + interval, std::move(job), once};
  woken_ = true;
  wake_.notify_all();
  if (wakeHandler_) wakeHandler_();
  return id;
}

void MainLoop::stopTimer(TimerId id) {
  LockGuard lock(mutex_);
  timers_.erase(id);
}

void MainLoop::run() {
  for (;;) {
    {
      LockGuard lock(mutex_);
      if (quit_) {
        quit_ = false;
        return;
      }
    }
    serveOnce(std::chrono::milliseconds(100));
  }
}

void MainLoop::quit() {
  LockGuard lock(mutex_);
  quit_ = true;
  wake_.notify_all();
}

void MainLoop::setWakeHandler(Job wake) {
  LockGuard lock(mutex_);
  wakeHandler_ = std::move(wake);
}

std::chrono::milliseconds MainLoop::serveReady(std::chrono::milliseconds idle) {
  // Due timers first, then the jobs queued by now.
  serveOnce(std::chrono::microseconds(0));
  serveOnce(std::chrono::microseconds(0));
  LockGuard lock(mutex_);
  auto now = clock_->now();
  auto next = idle;
  for (auto& [id, t] : timers_) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(t.due - now);
    if (left < next) next = left;
  }
  if (!jobs_.empty()) next = std::chrono::milliseconds(0);
  return std::max(next, std::chrono::milliseconds(0));
}

void MainLoop::serveOnce(std::chrono::microseconds wait) {
  UniqueLock lock(mutex_);
  woken_ = false;
  auto now = clock_->now();
  // Due timers first, one run each.
  std::vector<TimerId> due;
  auto nextDue = now + wait;
  for (auto& [id, t] : timers_) {
    if (t.due <= now)
      due.push_back(id);
    else if (t.due < nextDue)
      nextDue = t.due;
  }
  for (TimerId id : due) {
    auto it = timers_.find(id);
    if (it == timers_.end()) continue;  // stopped by an earlier timer job
    Job job;
    if (it->second.once) {
      job = std::move(it->second.job);
      timers_.erase(it);
    } else {
      it->second.due = now + it->second.interval;
      job = it->second.job;
    }
    lock.unlock();
    try {
      job();
    } catch (...) {
    }
    lock.lock();
  }
  if (!due.empty()) return;
  if (jobs_.empty()) {
    // The wait is in real time (a manual clock's time is looked at again at
    // the next round).
    auto realDeadline = std::chrono::steady_clock::now() + (nextDue - now);
    while (jobs_.empty() && !quit_ && !woken_)
      if (wake_.wait_until(lock, realDeadline) == std::cv_status::timeout) break;
  }
  // Run what is queued now, in order; later posts wait for the next round.
  size_t count = jobs_.size();
  for (size_t i = 0; i < count && !jobs_.empty(); ++i) {
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    try {
      job();
    } catch (...) {
    }
    lock.lock();
  }
}

}  // namespace parlo
