#pragma once
// Cluster mode: the `cluster` section of Parlo.config, the store's address,
// and the figures the health check and the metrics page read.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

namespace parlo {

// Where the shared store listens: "host:port" or "unix:/path".
struct StoreAddress {
  std::string host;        // empty for a Unix-domain socket
  uint16_t port = 0;
  std::string unixPath;    // empty for TCP

  bool isUnix() const { return !unixPath.empty(); }
  std::string text() const { return isUnix() ? "unix:" + unixPath : host + ":" + std::to_string(port); }
};

// The address in `text`, or none when it is neither form (a port outside
// 1-65535, no host, no path).
std::optional<StoreAddress> parseStoreAddress(const std::string& text);

// The `cluster` section as loaded (written by the socket server's
// configuration load on the main loop while the socket server is stopped;
// read there). An empty `redis` is a server that runs alone.
struct ClusterSettings {
  std::string redis;
  std::string node;            // empty: the host name and the socket port
  int32_t nodeTimeOut = 5;     // seconds
  std::string password;        // the store's AUTH password; never logged
  // What in the section keeps the node from joining (a nodeTimeOut that is
  // not a whole number of 1 or more); empty when nothing does.
  std::string problem;

  bool enabled() const { return !redis.empty(); }
};

// What differs per node of a cluster without copying the shared file: the
// command line's --cluster-node / --cluster-redis (or PARLO_CLUSTER_NODE /
// PARLO_CLUSTER_REDIS). A value given replaces the file's.
struct ClusterOverrides {
  std::optional<std::string> node;
  std::optional<std::string> redis;
};

// The store link's state as other threads see it. Self-synchronised: the
// link's thread writes, the health check and the metrics page read.
struct ClusterStatus {
  std::atomic<bool> enabled{false};         // this node runs in cluster mode
  std::atomic<bool> reachable{false};       // the command link is connected
  std::atomic<uint64_t> roundTripMicros{0}; // the latest round trip
  std::atomic<uint64_t> reconnects{0};      // connections made again after an outage
  std::atomic<uint64_t> users{0};           // the cluster's logged-in users, as of the latest heartbeat
};

// A copy of ClusterStatus for the metrics page.
struct ClusterFigures {
  bool enabled = false;
  bool reachable = false;
  uint64_t roundTripMicros = 0;
  uint64_t reconnects = 0;
  uint64_t users = 0;
};

}  // namespace parlo
