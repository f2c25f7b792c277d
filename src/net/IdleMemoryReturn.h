#pragma once
// Gives the heap's free pages back to the system once the I/O pool goes idle
// after work. A burst of logins or of room traffic leaves the buffers it
// freed between the records of the connections that stay, and those pages
// would otherwise stay resident for good.
//
// Thread safe: every I/O thread calls both methods.
#include <atomic>
#include <chrono>

namespace parlo::net {

class IdleMemoryReturn {
 public:
  // A round of the I/O loop served events.
  void busy() {
    if (!busy_.load(std::memory_order_relaxed)) busy_.store(true, std::memory_order_relaxed);
  }
  // A wait of the I/O loop timed out with nothing to do: the first such wait
  // after work gives the free pages back, at most once a second, on one
  // thread at a time.
  void idle();

 private:
  static constexpr std::chrono::seconds kLeastInterval{1};
  std::atomic<bool> busy_{false};
  std::atomic<bool> returning_{false};
  std::atomic<std::chrono::steady_clock::rep> lastReturn_{0};  // steady_clock ticks
};

}  // namespace parlo::net
