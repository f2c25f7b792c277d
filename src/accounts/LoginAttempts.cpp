#include "accounts/LoginAttempts.h"

#include <limits>

namespace parlo::accounts {

int LoginAttempts::record(const std::string& peerIp) {
  LockGuard lock(mutex_);
  int& count = attempts_[peerIp];
  // A locked-out address may keep trying for as long as it likes.
  if (count < std::numeric_limits<int>::max()) ++count;
  return count;
}

void LoginAttempts::forget(const std::string& peerIp) {
  LockGuard lock(mutex_);
  attempts_.erase(peerIp);
}

void LoginAttempts::clear() {
  LockGuard lock(mutex_);
  attempts_.clear();
}

}  // namespace parlo::accounts
