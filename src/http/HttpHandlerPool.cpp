/*
 * Runs posted jobs on a fixed set of threads that share one queue under one mutex, each free
 * thread taking the oldest job.
 */
#include "http/HttpHandlerPool.h"

namespace parlo::http {

HttpHandlerPool::HttpHandlerPool(size_t threads) {
  threads_.reserve(threads);
  for (size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { run(); });
}

HttpHandlerPool::~HttpHandlerPool() {
  {
    LockGuard lock(mutex_);
    closing_ = true;
  }
  jobPosted_.notify_all();
  for (auto& t : threads_) t.join();
}

void HttpHandlerPool::post(std::function<void()> job) {
  {
    LockGuard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  jobPosted_.notify_one();
}

void HttpHandlerPool::run() {
  for (;;) {
    std::function<void()> job;
    {
      UniqueLock lock(mutex_);
      while (jobs_.empty() && !closing_) jobPosted_.wait(lock);
      if (closing_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // Runs with the mutex released, so others can post and take jobs meanwhile; an exception
    // leaving the job would end the process.
    job();
  }
}

}  // namespace parlo::http
