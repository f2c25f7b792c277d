#pragma once
// Running totals of the socket server's traffic, read by the metrics page.
// Self-synchronised: relaxed atomics, each bumped at the one place its event
// happens; the totals are not tied to each other.
#include <atomic>
#include <cstdint>

namespace parlo {

struct TrafficCounters {
  std::atomic<uint64_t> messagesReceived{0};  // whole messages read from clients
  std::atomic<uint64_t> bytesIn{0};           // their bytes, terminator included
  std::atomic<uint64_t> messagesSent{0};      // frames queued for clients
  std::atomic<uint64_t> bytesOut{0};          // their bytes
  std::atomic<uint64_t> sendQueueDrops{0};    // clients dropped for a full send queue

  static void add(std::atomic<uint64_t>& counter, uint64_t n = 1) { counter.fetch_add(n, std::memory_order_relaxed); }
  static uint64_t read(const std::atomic<uint64_t>& counter) { return counter.load(std::memory_order_relaxed); }
};

}  // namespace parlo
