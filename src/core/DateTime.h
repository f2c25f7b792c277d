#pragma once
// Local date-times held as days with a fraction (day 0 = 1899-12-30), the form
// every record and setting of the server keeps, and the text forms of the logs.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

namespace parlo {

using TDateTime = double;

// The server's clock. Thread safe. Tests shift it to cross a day boundary.
class Clock {
 public:
  std::chrono::system_clock::time_point now() const {
    return std::chrono::system_clock::now() + std::chrono::seconds(offsetSeconds_.load(std::memory_order_relaxed));
  }
  void setOffset(std::chrono::seconds offset) { offsetSeconds_.store(offset.count(), std::memory_order_relaxed); }
  TDateTime nowDateTime() const;
  // The same to within the kernel's clock tick (a few milliseconds), for a
  // fraction of the cost: the time stamp each received message takes.
  TDateTime coarseNowDateTime() const;

 private:
  std::atomic<int64_t> offsetSeconds_{0};  // self-synchronised
};

TDateTime toDateTime(std::chrono::system_clock::time_point tp);
// Seconds from `earlier` to `later` as a real number.
inline double secondsBetween(TDateTime earlier, TDateTime later) { return (later - earlier) * 86400.0; }
// "yyyy-mm-dd" and "hh:mm:ss" of a local date-time.
std::string formatDate(TDateTime dt);
std::string formatTime(TDateTime dt);
// "yyyy-mm-dd hh:mm:ss": the text of `created` in rooms and variables.
std::string formatDateTime(TDateTime dt);

}  // namespace parlo
