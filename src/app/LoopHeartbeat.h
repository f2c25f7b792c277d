#pragma once
// The main loop's heartbeat: a no-op job that a timer of the loop runs at a
// fixed interval and that records when it last ran, so that other threads
// (the health check) can tell a loop that serves from one that is wedged.
//
// Threads: construct and destroy on the loop thread; lastBeatWithin from any
// thread.
#include <atomic>
#include <chrono>
#include <functional>

#include "core/MainLoop.h"

namespace parlo::app {

class LoopHeartbeat {
 public:
  // Runs every `interval` on `loop`; `onBeat` (may be empty) runs with each
  // beat, on the loop thread. The first beat is counted at construction.
  LoopHeartbeat(MainLoop& loop, std::chrono::milliseconds interval, std::function<void()> onBeat);
  ~LoopHeartbeat();
  LoopHeartbeat(const LoopHeartbeat&) = delete;
  LoopHeartbeat& operator=(const LoopHeartbeat&) = delete;

  // Whether a beat ran within `age` of now (real time). Any thread.
  bool lastBeatWithin(std::chrono::milliseconds age) const;

 private:
  void beat();

  MainLoop& loop_;
  const std::function<void()> onBeat_;
  std::atomic<std::chrono::steady_clock::rep> lastBeat_;  // steady clock ticks; self-synchronised
  MainLoop::TimerId timer_ = 0;                           // loop thread only
};

}  // namespace parlo::app
