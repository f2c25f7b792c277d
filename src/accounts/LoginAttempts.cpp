#include "accounts/LoginAttempts.h"

#include <limits>

namespace parlo::accounts {

int LoginAttempts::count(const std::string& peerIp) {
  LockGuard lock(mutex_);
  int& count = attempts_[peerIp];
  // A locked-out address may keep trying for as long as it likes.
  if (count < std::numeric_limits<int>::max()) ++count;
  return count;
}

void LoginAttempts::shareWithOthers(const std::string& peerIp, bool forgotten) {
  Share share;
  {
    LockGuard lock(mutex_);
    share = share_;
  }
  if (share) share(peerIp, forgotten);
}

int LoginAttempts::record(const std::string& peerIp) {
  const int now = count(peerIp);
  shareWithOthers(peerIp, false);
  return now;
}

void LoginAttempts::forget(const std::string& peerIp) {
  forgetElsewhere(peerIp);
  shareWithOthers(peerIp, true);
}

void LoginAttempts::recordElsewhere(const std::string& peerIp) { count(peerIp); }

void LoginAttempts::forgetElsewhere(const std::string& peerIp) {
  LockGuard lock(mutex_);
  attempts_.erase(peerIp);
}

int LoginAttempts::attemptsFrom(const std::string& peerIp) {
  LockGuard lock(mutex_);
  auto it = attempts_.find(peerIp);
  return it == attempts_.end() ? 0 : it->second;
}

void LoginAttempts::clear() {
  LockGuard lock(mutex_);
  attempts_.clear();
}

void LoginAttempts::setShare(Share share) {
  LockGuard lock(mutex_);
  share_ = std::move(share);
}

}  // namespace parlo::accounts
