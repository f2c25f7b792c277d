/*
 * Counts login tries per address, directly or, while a share function is set, through pending own
 * steps that enter the main count only when heard() brings them back. Readers get the main count
 * with the pending steps replayed on top. One mutex guards both maps and the function; apply(),
 * attemptsLocked() and settleOwnSteps() expect it to be held already.
 */
#include "accounts/LoginAttempts.h"

#include <algorithm>
#include <limits>

namespace parlo::accounts {

namespace {
int after(int count, bool forgotten) {
  if (forgotten) return 0;
  // A locked-out address may keep trying for as long as it likes.
  return count < std::numeric_limits<int>::max() ? count + 1 : count;
}
}  // namespace

void LoginAttempts::apply(const std::string& peerIp, bool forgotten) {
  if (forgotten) {
    attempts_.erase(peerIp);
    return;
  }
  int& count = attempts_[peerIp];
  count = after(count, false);
}

int LoginAttempts::attemptsLocked(const std::string& peerIp) {
  auto it = attempts_.find(peerIp);
  int count = it == attempts_.end() ? 0 : it->second;
  // Order matters here: a count of 2 with pending try, forget, try goes 3, 0, 1.
  if (auto own = ownSteps_.find(peerIp); own != ownSteps_.end())
    for (bool forgotten : own->second) count = after(count, forgotten);
  return count;
}

LoginAttempts::Share LoginAttempts::take(const std::string& peerIp, bool forgotten) {
  LockGuard lock(mutex_);
  if (share_)
    ownSteps_[peerIp].push_back(forgotten);
  else
    apply(peerIp, forgotten);
  return share_;
}

int LoginAttempts::record(const std::string& peerIp) {
  Share share = take(peerIp, false);
  // Called on a copy with the mutex released, so the function may itself call heard().
  if (share) share(peerIp, false);
  return attemptsFrom(peerIp);
}

void LoginAttempts::forget(const std::string& peerIp) {
  Share share = take(peerIp, true);
  if (share) share(peerIp, true);
}

void LoginAttempts::heard(const std::string& peerIp, bool forgotten, bool own) {
  LockGuard lock(mutex_);
  if (own) {
    auto it = ownSteps_.find(peerIp);
    if (it == ownSteps_.end()) return;  // told before the last clear
    Steps& steps = it->second;
    // One echo settles one step, so only the earliest equal one goes.
    if (auto step = std::find(steps.begin(), steps.end(), forgotten); step != steps.end()) steps.erase(step);
    if (steps.empty()) ownSteps_.erase(it);
  }
  apply(peerIp, forgotten);
}

int LoginAttempts::attemptsFrom(const std::string& peerIp) {
  LockGuard lock(mutex_);
  return attemptsLocked(peerIp);
}

void LoginAttempts::clear() {
  LockGuard lock(mutex_);
  attempts_.clear();
  ownSteps_.clear();
}

void LoginAttempts::settleOwnSteps() {
  for (const auto& [peerIp, steps] : ownSteps_)
    for (bool forgotten : steps) apply(peerIp, forgotten);
  // While an address has no entry here, heard() ignores own steps for it, so a settled step coming
  // back late is not counted twice.
  ownSteps_.clear();
}

void LoginAttempts::settle() {
  LockGuard lock(mutex_);
  settleOwnSteps();
}

void LoginAttempts::setShare(Share share) {
  LockGuard lock(mutex_);
  // Folding pending steps in before the switch leaves every address's visible count unchanged.
  settleOwnSteps();
  share_ = std::move(share);
}

}  // namespace parlo::accounts
