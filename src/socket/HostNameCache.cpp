/*
 * Remembers the resolver's results per address for a limited time, failures included, so an
 * address that cannot be resolved is not asked for again at once. Two callers missing the same
 * address may both ask, and the later result replaces the earlier.
 */
#include "socket/HostNameCache.h"

namespace parlo::socket {

bool HostNameCache::lookUp(const std::string& address, std::string& host, std::string& error) {
  auto now = std::chrono::steady_clock::now();
  {
    LockGuard lock(mutex_);
    auto it = entries_.find(address);
    if (it != entries_.end() && it->second.until > now) {
      (it->second.found ? host : error) = it->second.text;
      return it->second.found;
    }
  }
  // Asked outside the lock: a slow name service holds up only this caller.
  Entry entry;
  entry.found = resolver_(address, host, error);
  entry.text = entry.found ? host : error;
  // Counted from before the lookup, so a slow answer is kept for correspondingly less time.
  entry.until = now + kKeepFor;
  LockGuard lock(mutex_);
  // A full cache first drops its expired entries; if all are still valid it is emptied, which
  // keeps its size bounded.
  if (entries_.size() >= kMaxEntries) {
    for (auto it = entries_.begin(); it != entries_.end();) it = it->second.until <= now ? entries_.erase(it) : ++it;
    if (entries_.size() >= kMaxEntries) entries_.clear();
  }
  entries_[address] = std::move(entry);
  return entries_[address].found;
}

}  // namespace parlo::socket
