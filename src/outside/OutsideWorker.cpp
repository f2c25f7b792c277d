#include "outside/OutsideWorker.h"

namespace parlo::outside {

OutsideWorker::OutsideWorker(std::function<void(std::string)> logError, std::function<void()> cutOff)
    : logError_(std::move(logError)), cutOff_(std::move(cutOff)), thread_([this] { run(); }) {}

OutsideWorker::~OutsideWorker() { finish(std::chrono::steady_clock::now()); }

void OutsideWorker::post(Job job) {
  {
    LockGuard lock(mutex_);
    if (finishing_) {
      if (logError_) logError_("Outside work dropped at the end: 1 job");
      return;
    }
    jobs_.push_back(std::move(job));
  }
  changed_.notify_all();
}

void OutsideWorker::run() {
  for (;;) {
    Job job;
    {
      UniqueLock lock(mutex_);
      while (!stop_ && jobs_.empty()) changed_.wait(lock);
      if (stop_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
      running_ = true;
    }
    try {
      job();
    } catch (const std::exception& e) {
      if (logError_) logError_(std::string("Outside work: ") + e.what());
    } catch (...) {
      if (logError_) logError_("Outside work: failed");
    }
    {
      LockGuard lock(mutex_);
      running_ = false;
    }
    changed_.notify_all();
  }
}

void OutsideWorker::waitIdle() {
  UniqueLock lock(mutex_);
  while (!stop_ && (!jobs_.empty() || running_)) changed_.wait(lock);
}

void OutsideWorker::finish(std::chrono::steady_clock::time_point deadline) {
  size_t dropped = 0;
  bool cutOff = false;
  {
    UniqueLock lock(mutex_);
    if (stop_) return;
    finishing_ = true;
    while (!jobs_.empty() || running_)
      if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) break;
    dropped = jobs_.size() + (running_ ? 1 : 0);
    cutOff = running_;
    jobs_.clear();
    stop_ = true;
  }
  changed_.notify_all();
  if (cutOff && cutOff_) cutOff_();
  if (thread_.joinable()) thread_.join();
  if (dropped > 0 && logError_)
    logError_("Outside work dropped at the end: " + std::to_string(dropped) + (dropped == 1 ? " job" : " jobs"));
}

}  // namespace parlo::outside
