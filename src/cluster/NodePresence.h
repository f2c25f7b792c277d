#pragma once
// The node's presence in the cluster: the join (the configuration's
// fingerprint checked against the cluster's, a node index claimed, the
// liveness key set, the store's epoch learnt), the heartbeat that keeps the
// liveness key alive, and the leave of a clean stop. A heartbeat that finds
// another epoch in the store (the store lost its data), or its index claimed
// by another node after it was taken for gone, beats no more and calls
// `startAgain`: the owner starts the node anew.
// Keys: StoreKeys.h.
//
// Threads: the main loop's only (create, join, leave, destroy, the
// callbacks); the store's answers are posted back to the loop.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "cluster/StoreLink.h"
#include "cluster/StoreScript.h"
#include "core/MainLoop.h"
#include "log/LogChannels.h"

namespace parlo::cluster {

struct PresenceOptions {
  std::string node;
  std::string configHash;
  std::chrono::seconds nodeTimeOut{5};
  // How often the liveness key is renewed (at most a third of nodeTimeOut).
  std::chrono::milliseconds heartbeat{1000};
};

class NodePresence : public std::enable_shared_from_this<NodePresence> {
 public:
  // The node must start anew: the epoch in the store is no longer the one
  // it joined in, or it was taken for gone and its index is another's.
  using StartAgain = std::function<void()>;

  static std::shared_ptr<NodePresence> create(MainLoop& loop, StoreLink& link, log::LogChannels& log,
                                              PresenceOptions options, StartAgain startAgain = {});
  ~NodePresence();
  NodePresence(const NodePresence&) = delete;
  NodePresence& operator=(const NodePresence&) = delete;

  // Starts the join; settled() once it is over, joined() when it succeeded,
  // else refusal() says why (also logged as one error line). The store gets
  // nodeTimeOut to answer.
  void join();
  bool settled() const { return settled_; }
  bool joined() const { return joined_; }
  const std::string& refusal() const { return refusal_; }
  int64_t index() const { return index_; }
  // Called on the loop after the join succeeded and after each heartbeat
  // the store took. Set before join().
  void afterBeat(std::function<void()> fn) { afterBeat_ = std::move(fn); }
  const std::string& epoch() const { return epoch_; }
  // Ends the heartbeat and removes the liveness key and the index claim
  // (without waiting for the store's answer).
  void leave();

 private:
  NodePresence(MainLoop& loop, StoreLink& link, log::LogChannels& log, PresenceOptions options, StartAgain startAgain);
  // Runs `fn` on the loop with this presence, if it still exists then.
  ReplyCallback onLoop(std::function<void(NodePresence&, const StoreReply&)> fn);
  void joinAnswered(const StoreReply& reply);
  void refuse(const std::string& why);
  void beat();
  void beatAnswered(const StoreReply& reply);
  // Ends the heartbeat and calls startAgain_.
  void beatNoMore();
  std::string ttlMs() const;

  MainLoop& loop_;
  StoreLink& link_;
  log::LogChannels& log_;
  const PresenceOptions options_;
  const StartAgain startAgain_;
  std::function<void()> afterBeat_;
  const StoreScript joinScript_, beatScript_, leaveScript_;

  // Loop thread only.
  bool settled_ = false;
  bool joined_ = false;
  std::string refusal_;
  int64_t index_ = -1;
  std::string epoch_;
  MainLoop::TimerId beatTimer_ = 0;
  bool beatInFlight_ = false;
  bool lapseReported_ = false;
};

}  // namespace parlo::cluster
