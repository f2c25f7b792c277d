#pragma once
// A lock for short holds taken very often and seldom contended: a
// connection's output, taken once for each frame queued for it. Taking it is
// one atomic exchange and giving it back a plain store, where a std::mutex
// costs an atomic operation both ways and two calls into the C library. A
// waiter spins a little, then yields its CPU until the holder is done (a
// holder may be in a send() of a long backlog). Not recursive; no condition
// variable waits on it.
#include <atomic>
#include <thread>

#include "core/ThreadAnnotations.h"

namespace parlo {

// The lock's own methods are where it is taken and given back, which the
// thread-safety analysis cannot follow through the atomic: it is told so.
class CAPABILITY("mutex") SpinMutex {
 public:
  void lock() ACQUIRE() NO_THREAD_SAFETY_ANALYSIS {
    if (!locked_.exchange(true, std::memory_order_acquire)) return;
    waitAndLock();
  }
  bool try_lock() TRY_ACQUIRE(true) NO_THREAD_SAFETY_ANALYSIS {
    return !locked_.load(std::memory_order_relaxed) && !locked_.exchange(true, std::memory_order_acquire);
  }
  void unlock() RELEASE() NO_THREAD_SAFETY_ANALYSIS { locked_.store(false, std::memory_order_release); }

 private:
  void waitAndLock() NO_THREAD_SAFETY_ANALYSIS {
    constexpr int kSpinsBeforeYield = 64;
    for (int spins = 0; !try_lock(); ++spins) {
      if (spins < kSpinsBeforeYield)
        pause();
      else
        std::this_thread::yield();
    }
  }
  static void pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
  }

  std::atomic<bool> locked_{false};
};

}  // namespace parlo
