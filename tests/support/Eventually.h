#pragma once
// A wait for a condition that other threads or processes bring about.
#include <chrono>
#include <functional>
#include <thread>

namespace parlo::test {

// Waits up to `timeout` for `done()`; its last value.
inline bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  auto until = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace parlo::test
