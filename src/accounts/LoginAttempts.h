#pragma once
// The record of administrator login attempts per peer address: an address
// that has tried more than three times is refused until a successful login
// from it or the next start of the socket server.
//
// The nodes of a cluster share it and agree on it: each tells the others of
// its attempts and successes (`share`) and every node, the author too,
// applies them in the one order the cluster's bus hears them (...Heard).
// Until its own step comes back, the author counts it on top of that order,
// so its next check already sees it.
//
// Thread safe: every method holds `mutex_` for its own step only; `share`
// is called without it.
#include <deque>
#include <functional>
#include <string>
#include <unordered_map>

#include "core/ThreadAnnotations.h"

namespace parlo::accounts {

class LoginAttempts {
 public:
  // Tells the other nodes of an attempt (`forgotten` false) or a success.
  using Share = std::function<void(const std::string& peerIp, bool forgotten)>;

  // Counts one more attempt from the address; returns its count now.
  int record(const std::string& peerIp);
  // A successful login: the address starts afresh.
  void forget(const std::string& peerIp);
  // The socket server starts: every address starts afresh.
  void clear();

  // A node of a cluster: where this node's attempts and successes go (empty:
  // nowhere, a server alone). Steps not yet heard back count as heard.
  void setShare(Share share);
  // An attempt or a success as the cluster's bus delivers it; `own`: one of
  // this node's, coming back.
  void heard(const std::string& peerIp, bool forgotten, bool own);
  // The bus was cut: this node's steps not yet heard back may never be;
  // they count as heard.
  void settle();
  // How many attempts the address has made (since its last success).
  int attemptsFrom(const std::string& peerIp);

 private:
  // One step of an address's record, as told (false: an attempt).
  using Steps = std::deque<bool>;

  void apply(const std::string& peerIp, bool forgotten) REQUIRES(mutex_);
  int attemptsLocked(const std::string& peerIp) REQUIRES(mutex_);
  // Applies the step here (a server alone), or keeps it until heard back;
  // returns where to tell it (empty: nowhere).
  Share take(const std::string& peerIp, bool forgotten);
  void settleOwnSteps() REQUIRES(mutex_);

  Mutex mutex_;
  // The counts in the bus's order.
  std::unordered_map<std::string, int> attempts_ GUARDED_BY(mutex_);
  // This node's steps not yet heard back, in the order taken.
  std::unordered_map<std::string, Steps> ownSteps_ GUARDED_BY(mutex_);
  Share share_ GUARDED_BY(mutex_);
};

}  // namespace parlo::accounts
