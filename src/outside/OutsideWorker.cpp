/*
 * Runs posted jobs on one thread, turning a std::exception from a job into an error line, and
 * closes that thread once, with a line for the jobs lost.
 */
#include "outside/OutsideWorker.h"

namespace parlo::outside {

OutsideWorker::OutsideWorker(std::function<void(std::string)> logError, std::function<void()> cutOff)
    : logError_(std::move(logError)), cutOff_(std::move(cutOff)) {}

OutsideWorker::~OutsideWorker() { finish(std::chrono::steady_clock::now()); }

void OutsideWorker::post(Job job) {
  bool taken = thread_.post([this, job = std::move(job)] {
    try {
      job();
    } catch (const std::exception& e) {
      logError_(std::string("Outside work: ") + e.what());
    }
  });
  if (!taken) reportDropped(1);
}

void OutsideWorker::finish(std::chrono::steady_clock::time_point deadline) {
  // The exchange lets one call through, so the destructor does nothing after an explicit finish().
  if (finished_.exchange(true)) return;
  WorkerThreads::Unfinished left = thread_.close(deadline);
  if (left.running > 0) cutOff_();
  // A job cut off counts as lost too: 2 still queued and 1 running are reported as 3 jobs.
  reportDropped(left.dropped + left.running);
}

void OutsideWorker::reportDropped(size_t jobs) const {
  if (jobs == 0) return;
  logError_("Outside work dropped at the end: " + std::to_string(jobs) + (jobs == 1 ? " job" : " jobs"));
}

}  // namespace parlo::outside
