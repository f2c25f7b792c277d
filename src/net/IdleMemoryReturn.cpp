#include "net/IdleMemoryReturn.h"

#include <malloc.h>

#include "core/Sanitizers.h"

namespace parlo::net {

void IdleMemoryReturn::idle() {
  // A sanitizer's allocator gives memory back by its own rules: the C
  // library's trim must not walk heaps it never set up.
  if (kSanitizerAllocator || !busy_.load(std::memory_order_relaxed)) return;
  if (returning_.exchange(true, std::memory_order_acquire)) return;
  auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  auto least = std::chrono::duration_cast<std::chrono::steady_clock::duration>(kLeastInterval).count();
  if (now - lastReturn_.load(std::memory_order_relaxed) >= least) {
    busy_.store(false, std::memory_order_relaxed);
    lastReturn_.store(now, std::memory_order_relaxed);
    ::malloc_trim(0);
  }
  returning_.store(false, std::memory_order_release);
}

}  // namespace parlo::net
