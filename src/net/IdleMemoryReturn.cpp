#include "net/IdleMemoryReturn.h"

#include <malloc.h>

namespace parlo::net {

namespace {
// A sanitizer's allocator stands in for the C library's and gives memory
// back by its own rules; the C library's trim must not walk heaps it never
// set up.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kLibraryHeap = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kLibraryHeap = false;
#else
constexpr bool kLibraryHeap = true;
#endif
#else
constexpr bool kLibraryHeap = true;
#endif
}  // namespace

void IdleMemoryReturn::idle() {
  if (!kLibraryHeap || !busy_.load(std::memory_order_relaxed)) return;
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
