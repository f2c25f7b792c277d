#pragma once
// The record of administrator login attempts per peer address: an address
// that has tried more than three times is refused until a successful login
// from it or the next start of the socket server. The nodes of a cluster
// share it: each tells the others of its attempts and successes (`share`),
// and counts theirs (the ...Elsewhere methods).
//
// Thread safe: every method holds `mutex_` for its own step only; `share`
// is called without it.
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
  // nowhere, a server alone).
  void setShare(Share share);
  // An attempt or a success on another node of the cluster.
  void recordElsewhere(const std::string& peerIp);
  void forgetElsewhere(const std::string& peerIp);
  // How many attempts the address has made (since its last success).
  int attemptsFrom(const std::string& peerIp);

 private:
  int count(const std::string& peerIp);
  void shareWithOthers(const std::string& peerIp, bool forgotten);

  Mutex mutex_;
  std::unordered_map<std::string, int> attempts_ GUARDED_BY(mutex_);
  Share share_ GUARDED_BY(mutex_);
};

}  // namespace parlo::accounts
