#pragma once
// The time the main loop's timers run on. The loop reads the steady clock by
// default; tests give it a ManualLoopClock and move time on by hand, so that
// time-outs, restarts and sweeps run without sleeping.
#include <atomic>
#include <chrono>

namespace parlo {

class LoopClock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  virtual ~LoopClock() = default;
  virtual time_point now() const = 0;
};

class SteadyLoopClock final : public LoopClock {
 public:
  time_point now() const override { return std::chrono::steady_clock::now(); }
};

// Stands still until advanced. Any thread. A loop driven by serveReady()
// sees the new time at once; run() within its next round.
class ManualLoopClock final : public LoopClock {
 public:
  time_point now() const override { return start_ + std::chrono::nanoseconds(offset_.load()); }
  void advance(std::chrono::nanoseconds by) { offset_ += by.count(); }

 private:
  const time_point start_ = std::chrono::steady_clock::now();
  std::atomic<int64_t> offset_{0};
};

}  // namespace parlo
