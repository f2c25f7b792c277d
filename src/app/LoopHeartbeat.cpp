/*
 * Stamps the steady clock from a repeating loop timer and compares that stamp with the present on
 * request, so a stalled loop shows as an ageing stamp.
 */
#include "app/LoopHeartbeat.h"

namespace parlo::app {

LoopHeartbeat::LoopHeartbeat(MainLoop& loop, std::chrono::milliseconds interval, std::function<void()> onBeat)
    : loop_(loop), onBeat_(std::move(onBeat)), lastBeat_(std::chrono::steady_clock::now().time_since_epoch().count()) {
  timer_ = loop_.startTimer(interval, [this] { beat(); });
}

LoopHeartbeat::~LoopHeartbeat() { loop_.stopTimer(timer_); }

void LoopHeartbeat::beat() {
  // Stamped before the callback, so time spent in a slow callback counts towards the age.
  lastBeat_ = std::chrono::steady_clock::now().time_since_epoch().count();
  if (onBeat_) onBeat_();
}

bool LoopHeartbeat::lastBeatWithin(std::chrono::milliseconds age) const {
  std::chrono::steady_clock::time_point last{std::chrono::steady_clock::duration(lastBeat_.load())};
  return std::chrono::steady_clock::now() - last <= age;
}

}  // namespace parlo::app
