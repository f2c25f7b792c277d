/*
 * Runs posted jobs on worker threads that share one locked queue; a worker takes the oldest job
 * under the lock but runs it unlocked, so a slow job holds up neither post nor the other workers.
 * Workers and waiters sleep on the same condition variable, so each change wakes them all: waking
 * a single thread could pick one that cannot use the news.
 */
#include "core/WorkerThreads.h"

namespace parlo {

WorkerThreads::WorkerThreads(size_t threads) {
  threads_.reserve(threads);
  for (size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { run(); });
}

WorkerThreads::~WorkerThreads() {
  close(std::chrono::steady_clock::now());
  for (auto& t : threads_) t.join();
}

bool WorkerThreads::post(Job job) {
  {
    LockGuard lock(mutex_);
    if (closing_) return false;
    jobs_.push_back(std::move(job));
  }
  changed_.notify_all();
  return true;
}

void WorkerThreads::waitIdle() {
  UniqueLock lock(mutex_);
  while (!jobs_.empty() || running_ > 0) changed_.wait(lock);
}

bool WorkerThreads::idle() {
  LockGuard lock(mutex_);
  return jobs_.empty() && running_ == 0;
}

WorkerThreads::Unfinished WorkerThreads::close(std::chrono::steady_clock::time_point deadline) {
  Unfinished left;
  {
    UniqueLock lock(mutex_);
    closing_ = true;
    while (!jobs_.empty() || running_ > 0)
      if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) break;
    left = {jobs_.size(), running_};
    jobs_.clear();
  }
  changed_.notify_all();
  return left;
}

void WorkerThreads::run() {
  for (;;) {
    Job job;
    {
      UniqueLock lock(mutex_);
      while (jobs_.empty() && !closing_) changed_.wait(lock);
      if (jobs_.empty()) return;  // closing, and nothing left to run
      job = std::move(jobs_.front());
      jobs_.pop_front();
      // Counted under the same lock as the pop; otherwise waitIdle could see an empty queue and
      // return before this job had run.
      ++running_;
    }
    try {
      job();
    } catch (...) {
      // Jobs report their own failures; this thread goes on serving.
    }
    {
      LockGuard lock(mutex_);
      --running_;
    }
    changed_.notify_all();
  }
}

}  // namespace parlo
