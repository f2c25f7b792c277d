#pragma once
// The record of administrator login attempts per peer address: an address
// that has tried more than three times is refused until a successful login
// from it or the next start of the socket server.
//
// Thread safe: every method holds `mutex_` for its own step only.
#include <string>
#include <unordered_map>

#include "core/ThreadAnnotations.h"

namespace parlo::accounts {

class LoginAttempts {
 public:
  // Counts one more attempt from the address; returns its count now.
  int record(const std::string& peerIp);
  // A successful login: the address starts afresh.
  void forget(const std::string& peerIp);
  // The socket server starts: every address starts afresh.
  void clear();

 private:
  Mutex mutex_;
  std::unordered_map<std::string, int> attempts_ GUARDED_BY(mutex_);
};

}  // namespace parlo::accounts
