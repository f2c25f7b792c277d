#include "accounts/LoginAttempts.h"

namespace parlo::accounts {

int LoginAttempts::record(const std::string& peerIp) {
  LockGuard lock(mutex_);
  return ++attempts_[peerIp];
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
