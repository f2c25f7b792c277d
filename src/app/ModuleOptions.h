#pragma once
// How a server module is created: its home folder, its threads and bounds,
// and the clock of its timers.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>

#include "app/PortOverrides.h"
#include "core/ClusterSettings.h"
#include "core/LoopClock.h"

namespace parlo {

struct ModuleOptions {
  std::filesystem::path homeFolder = ".";
  // Threads that serve the socket connections (reads, handlers, leave
  // handling). One thread gives the most throughput: frames for a member of
  // a busy room gather into one write and nothing contends for the locks.
  // Name look-ups happen while accepting, so they never hold it up; more
  // threads help when handlers wait (protocol logging on, slow plug-ins).
  size_t ioThreads = 1;
  size_t sendQueueLimitBytes = 4 * 1024 * 1024;
  // Pause between ending the connections and closing the listeners at a stop.
  std::chrono::milliseconds stopPause{1000};
  // The clock of the main loop's timers (the steady clock when empty).
  std::shared_ptr<LoopClock> loopClock;
  // How often the main loop's heartbeat (a no-op job that the health check
  // looks at) runs, and what else it does each time, on the loop thread (the
  // program feeds the service manager's watchdog there).
  std::chrono::milliseconds heartbeat{250};
  std::function<void()> onHeartbeat;
  // What differs per node of a cluster: its name and store, its ports.
  ClusterOverrides cluster;
  app::PortOverrides ports;
  // How long a clean stop of a cluster node gives the store to take its
  // leave before the link closes.
  std::chrono::milliseconds clusterLeaveGrace{500};
};

}  // namespace parlo
