#include "core/MainLoop.h"

#include <memory>

namespace parlo {

MainLoop::MainLoop() : loopThread_(std::this_thread::get_id()) {}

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
}

MainLoop::TimerId MainLoop::startTimer(std::chrono::milliseconds interval, Job job) {
  LockGuard lock(mutex_);
  TimerId id = nextTimerId_++;
  timers_[id] = Timer{interval, std::chrono::steady_clock::now() + interval, std::move(job)};
  wake_.notify_all();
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
      if (quit_) return;
    }
    serveOnce(std::chrono::milliseconds(100));
  }
}

void MainLoop::quit() {
  LockGuard lock(mutex_);
  quit_ = true;
  wake_.notify_all();
}

bool MainLoop::serveUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  bool onLoop = inLoopThread();
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    if (onLoop)
      serveOnce(std::chrono::milliseconds(1));
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void MainLoop::serveOnce(std::chrono::microseconds wait) {
  UniqueLock lock(mutex_);
  auto now = std::chrono::steady_clock::now();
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
    it->second.due = now + it->second.interval;
    Job job = it->second.job;
    lock.unlock();
    try {
      job();
    } catch (...) {
    }
    lock.lock();
  }
  if (!due.empty()) return;
  if (jobs_.empty()) {
    while (jobs_.empty() && !quit_)
      if (wake_.wait_until(lock, nextDue) == std::cv_status::timeout) break;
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
