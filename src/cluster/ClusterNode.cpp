/*
 * Wires the parts of a cluster node together and takes them down in a fixed order. The constructor
 * builds link, subscriber, presence and shared users, hangs the work on their callbacks and starts
 * the connections last. Each heartbeat the store took then passes the node's index to the users,
 * seeds the domains the first time and reaps nodes that are gone. The callbacks run on the main
 * loop, the link's thread and the subscriber's thread, so the progress they report to settled() is
 * kept in atomics.
 */
#include "cluster/ClusterNode.h"

namespace parlo::cluster {

std::string joinProblem(const ClusterSettings& settings) {
  if (!settings.problem.empty()) return settings.problem;
  if (!parseStoreAddress(settings.redis))
    return "cluster redis '" + settings.redis + "' is neither host:port nor unix:/path";
  return "";
}

StoreChannelOptions channelOptions(const ClusterSettings& settings) {
  StoreChannelOptions o;
  // Dereferenced unchecked: the settings must have passed joinProblem, which refuses an address
  // that does not parse.
  o.address = *parseStoreAddress(settings.redis);
  o.password = settings.password;
  // A node that cannot reach the store for nodeTimeOut is taken for gone by
  // the others: it notices within that time too.
  auto timeOut = std::chrono::milliseconds(std::chrono::seconds(settings.nodeTimeOut));
  // The limits are only ever shortened: with a nodeTimeOut of 5 s, a limit of 10 s becomes 5 s and
  // one of 2 s stays.
  o.connectTimeout = std::min(o.connectTimeout, timeOut);
  o.answerTimeout = std::min(o.answerTimeout, timeOut);
  return o;
}

ClusterNode::ClusterNode(MainLoop& loop, log::LogChannels& log, ClusterStatus& status, const ClusterSettings& settings,
                         const std::string& node, const std::string& configHash,
                         const std::vector<std::string>& domains, Handlers handlers, RegistrySeed seed)
    : status_(status), domainCount_(domains.size()) {
  StoreChannelOptions options = channelOptions(settings);
  link_ = std::make_unique<StoreLink>(options, log, status);
  auto onMessage = [handle = std::move(handlers.onMessage)](const std::string&, const std::string&,
                                                            const std::string& payload) {
    if (handle) forEachBusMessage(payload, handle);
  };
  subscriber_ = std::make_unique<StoreSubscriber>(options, std::move(onMessage),
                                                  [this, again = std::move(handlers.onResubscribed)] {
                                                    // exchange gives the earlier value: false for the
                                                    // first confirmation, which only lets settled() go
                                                    // on, and true for later ones, which call the
                                                    // handler.
                                                    if (subscribed_.exchange(true) && again) again();
                                                  });
  for (const std::string& domain : domains) subscriber_->subscribe(domainBusChannel(domain));
  subscriber_->subscribe(kAdminBusChannel);
  PresenceOptions presence;
  presence.node = node;
  presence.configHash = configHash;
  presence.nodeTimeOut = std::chrono::seconds(settings.nodeTimeOut);
  presence_ = NodePresence::create(loop, *link_, log, presence, std::move(handlers.startAgain));
  users_ = std::make_shared<SharedUsers>(*link_, domains);
  presence_->afterBeat([this, &log, hasAdmins = std::move(handlers.hasAdmins), domains,
                        onSnapshot = std::move(handlers.onSnapshot), seed = std::move(seed)]() mutable {
    users_->setNodeIndex(presence_->index());
    if (!seeding_) {
      seeding_ = true;
      for (const std::string& domain : domains)
        users_->registry().seed(domain, seed.rooms, seed.variables,
                                [this, onSnapshot](std::optional<RegistrySnapshot> snapshot) {
                                  if (snapshot && onSnapshot) onSnapshot(*snapshot);
                                  // Counted without a snapshot too, or a failed answer would keep
                                  // settled() false for good.
                                  ++domainsLoaded_;
                                });
      seed = {};  // sent: the store has it now
    }
    users_->reapGoneNodes(hasAdmins && hasAdmins(), [&status = status_, &log](std::vector<ReapedNode> nodes,
                                                            std::optional<long long> users) {
      if (users) status.users = static_cast<uint64_t>(*users);
      for (const ReapedNode& gone : nodes)
        log.logServer("Cluster: node " + gone.name + " (node " + gone.index + ") is gone: " +
                      std::to_string(gone.usersFreed) + " of its users freed");
    });
  });
  status_.enabled = true;
  link_->start();
  subscriber_->start();
}

ClusterNode::~ClusterNode() {
  // The presence refers to the link and its beat uses the users, so it goes before both.
  presence_.reset();
  subscriber_.reset();
  // The link answers what it still holds as it closes: the users' callbacks
  // run before they go.
  link_.reset();
  users_.reset();
  status_.enabled = false;
  status_.reachable = false;
  status_.users = 0;
}

void ClusterNode::leave(std::chrono::milliseconds grace) {
  // From now on the node is no part of a cluster (health, metrics).
  status_.enabled = false;
  status_.users = 0;
  // Comes before the link's close, so that what it sends can still be delivered within the grace.
  presence_->leave();
  link_->close(grace);
  subscriber_->close();
}

}  // namespace parlo::cluster
