#pragma once
// Keeps a log line that outsiders can cause (a refused connection) from
// flooding its log: at most `linesPerWindow` of them go out in each window
// of time; the ones held back are counted, and the first line let through
// in a later window says how many there were.
//
// Threads: one owner thread (the I/O thread of an HTTP server).
#include <chrono>
#include <cstddef>

namespace parlo::http {

class LineRateLimit {
 public:
  using Clock = std::chrono::steady_clock;

  LineRateLimit(size_t linesPerWindow, Clock::duration window) : linesPerWindow_(linesPerWindow), window_(window) {}

  // Whether a line may go out at `now`. When it may, `heldBack` is how many
  // were held back since the last one that went out (and the count starts
  // again).
  bool allow(Clock::time_point now, size_t& heldBack) {
    if (now >= windowEnd_) {
      windowEnd_ = now + window_;
      linesInWindow_ = 0;
    }
    if (linesInWindow_ >= linesPerWindow_) {
      ++heldBack_;
      return false;
    }
    ++linesInWindow_;
    heldBack = heldBack_;
    heldBack_ = 0;
    return true;
  }

 private:
  const size_t linesPerWindow_;
  const Clock::duration window_;
  Clock::time_point windowEnd_{};
  size_t linesInWindow_ = 0;
  size_t heldBack_ = 0;
};

}  // namespace parlo::http
