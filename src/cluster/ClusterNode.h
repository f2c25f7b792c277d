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
#include "cluster/SharedRegistry.h"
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
    // Whether the node has an administrator logged in; asked after each
    // heartbeat, on the link's thread.
    std::function<bool()> hasAdmins;
    // A domain's rooms and variables as the store holds them, once the node
    // has joined (the store seeded from `seed` if it had none); on the
    // link's thread.
    std::function<void(const RegistrySnapshot&)> onSnapshot;
    // The subscriber connected again after it lost its connection: messages
    // published meanwhile are lost. On the subscriber's thread.
    std::function<void()> onResubscribed;
  };

  // The configured rooms and variables, which the first node to join seeds
  // the store with.
  struct RegistrySeed {
    std::vector<TRoom> rooms;
    std::vector<TVariable> variables;
  };

  // `settings` must have no joinProblem(); `node` is the node's name (the
  // settings' or its default); `domains` the names of the configured
  // domains, whose channels the node subscribes to. Starts both connections.
  ClusterNode(MainLoop& loop, log::LogChannels& log, ClusterStatus& status, const ClusterSettings& settings,
              const std::string& node, const std::string& configHash, const std::vector<std::string>& domains,
              Handlers handlers = {}, RegistrySeed seed = {});
  ~ClusterNode();  // closes both connections and waits for their threads
  ClusterNode(const ClusterNode&) = delete;
  ClusterNode& operator=(const ClusterNode&) = delete;

  NodePresence& presence() { return *presence_; }
  // The join is over, and when it succeeded the subscriptions to the
  // domains' channels are confirmed and the domains' rooms and variables
  // loaded too: the node may listen.
  bool settled() const {
    return presence_->settled() && (!presence_->joined() || (subscribed_.load() && domainsLoaded_.load() >= domainCount_));
  }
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
  const size_t domainCount_;
  std::atomic<size_t> domainsLoaded_{0};  // answers to the seeding, loaded or not
  bool seeding_ = false;                  // the main loop's
  std::shared_ptr<NodePresence> presence_;
};

}  // namespace parlo::cluster
