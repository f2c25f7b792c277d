#pragma once
// This node's part of a cluster while its socket server runs: the command
// link and the subscriber connection to the shared store, the node's
// presence (join, heartbeat, leave), the cluster's users, and the reaping of
// nodes that died, after each heartbeat. Created by a start of the socket server
// in cluster mode, closed by its stop.
//
// Threads: the main loop's (create, join, leave, close, destroy); the parts
// say how other threads reach them.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cluster/ClusterBus.h"
#include "cluster/NodePresence.h"
#include "cluster/SharedUsers.h"
#include "cluster/StoreLink.h"
#include "cluster/StoreSubscriber.h"
#include "core/ClusterSettings.h"
#include "core/MainLoop.h"
#include "log/LogChannels.h"

namespace parlo::cluster {

// What makes `settings` unusable for a join (a bad nodeTimeOut, a redis
// address that is neither host:port nor unix:/path), or empty.
std::string joinProblem(const ClusterSettings& settings);

// The store link's time-outs for a node of `settings`.
StoreChannelOptions channelOptions(const ClusterSettings& settings);

class ClusterNode {
 public:
  // What the node hands to its owner.
  struct Handlers {
    NodePresence::StartAgain startAgain;  // on the main loop
    // A message of the bus (ClusterBus.h) published by any node, this one
    // included; on the subscriber's thread.
    std::function<void(const BusMessage&)> onMessage;
    // Nodes this node reaped, after the store took their users back; on the
    // link's thread.
    std::function<void(const std::vector<ReapedNode>&)> onReaped;
    // Whether the node has an administrator logged in; asked after each
    // heartbeat, on the link's thread.
    std::function<bool()> hasAdmins;
  };

  // `settings` must have no joinProblem(); `node` is the node's name (the
  // settings' or its default); `domains` the names of the configured
  // domains, whose channels the node subscribes to. Starts both connections.
  ClusterNode(MainLoop& loop, log::LogChannels& log, ClusterStatus& status, const ClusterSettings& settings,
              const std::string& node, const std::string& configHash, const std::vector<std::string>& domains,
              Handlers handlers = {});
  ~ClusterNode();  // closes both connections and waits for their threads
  ClusterNode(const ClusterNode&) = delete;
  ClusterNode& operator=(const ClusterNode&) = delete;

  NodePresence& presence() { return *presence_; }
  // The join is over, and when it succeeded the subscriptions to the
  // domains' channels are confirmed too: the node may listen.
  bool settled() const { return presence_->settled() && (!presence_->joined() || subscribed_.load()); }
  StoreLink& link() { return *link_; }
  StoreSubscriber& subscriber() { return *subscriber_; }
  // The cluster's users; shared with the socket server while the node is
  // joined, which must let it go before the node is destroyed.
  const std::shared_ptr<SharedUsers>& users() { return users_; }

  // A clean stop: leaves the cluster and closes the connections, the link
  // once its queue is delivered or `grace` has passed. Returns at once; the
  // destructor waits for what is left of the grace.
  void leave(std::chrono::milliseconds grace);

 private:
  ClusterStatus& status_;
  std::unique_ptr<StoreLink> link_;
  std::unique_ptr<StoreSubscriber> subscriber_;
  std::shared_ptr<SharedUsers> users_;
  std::atomic<bool> subscribed_{false};  // the first subscriptions are confirmed
  std::shared_ptr<NodePresence> presence_;
};

}  // namespace parlo::cluster
