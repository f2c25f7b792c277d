#pragma once
// Whether a node is cut off from its cluster. Past nodeTimeOut without the
// store the other nodes take the node for gone (its liveness key expires), so
// it must not go on serving sessions the cluster no longer knows of: it ends
// them and admits nobody until the store is back. A shorter outage is ridden
// out by the link's reconnection.
//
// Threads: one (the main loop's); not shared.
#include <chrono>
#include <optional>

namespace parlo::cluster {

class StoreOutage {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Change { None, CutOff, Back };

  explicit StoreOutage(std::chrono::milliseconds limit) : limit_(limit) {}

  // One look at the link at `now`: CutOff once it has been out of reach for
  // the limit, Back at the first look after that which finds it reachable.
  Change observe(bool reachable, Clock::time_point now);
  bool cutOff() const { return cutOff_; }

 private:
  const std::chrono::milliseconds limit_;
  std::optional<Clock::time_point> outOfReachSince_;
  bool cutOff_ = false;
};

}  // namespace parlo::cluster
