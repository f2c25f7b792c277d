#pragma once
// The life cycle of the servers as the subsystems see it: commands to start,
// stop and restart them, the delayed restart, and which servers are up. The
// module that creates the servers (app/ParloModule) implements it.
#include <cstdint>
#include <string>
#include <vector>

#include "core/ClusterSettings.h"
#include "core/ServerCommands.h"

namespace parlo {

class ServerControl {
 public:
  virtual ~ServerControl() = default;

  // Starts, stops, restarts and the quit run one at a time on the main loop,
  // in the order they arrive (see ServerCommands.h). Any thread.
  virtual void submit(ServerCommand command, CommandDone done = {}) = 0;
  // Runs the command and waits until it is over; true when it ran to its end
  // (false when a quit dropped it). Any thread but the main loop's.
  virtual bool runAndWait(ServerCommand command) = 0;
  // Arms the delayed restart of the socket server (seconds from now). Any thread.
  virtual void requestRestart(int32_t delaySeconds) = 0;

  virtual bool socketServerActive() const = 0;
  virtual bool httpServerActive() const = 0;
  // Ports the HTTP file server listens on, in endpoint order.
  virtual std::vector<uint16_t> httpPorts() const = 0;
  virtual bool adminServerActive() const = 0;
  // Empty when the server is healthy: the socket server accepts connections
  // and the main loop has run a job within the last second (in cluster mode,
  // also: the shared store is reachable); else what is wrong. Any thread.
  virtual std::string unhealthyReason() const = 0;
  // Cluster mode and the shared store's link, for the metrics page. Any thread.
  virtual ClusterFigures clusterFigures() const { return {}; }
};

}  // namespace parlo
