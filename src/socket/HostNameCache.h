#pragma once
// Reverse lookups of peer addresses, remembered for a minute: a crowd of
// connections from one address (a proxy, a school, a reconnecting client)
// asks the name service once, not once per connection. Failures are
// remembered too, with their message. Thread safe.
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

#include "core/ThreadAnnotations.h"

namespace parlo::socket {

class HostNameCache {
 public:
  // The lookup itself: true and `host`, or false and `error`.
  using Resolver = std::function<bool(const std::string& address, std::string& host, std::string& error)>;
  static constexpr std::chrono::seconds kKeepFor{60};
  static constexpr size_t kMaxEntries = 4096;

  explicit HostNameCache(Resolver resolver) : resolver_(std::move(resolver)) {}

  // The host name of `address` as the resolver gives it, asked at most once
  // a minute per address.
  bool lookUp(const std::string& address, std::string& host, std::string& error);

 private:
  struct Entry {
    bool found = false;
    std::string text;  // the host name, or the failure's message
    std::chrono::steady_clock::time_point until;
  };
  const Resolver resolver_;
  Mutex mutex_;
  std::unordered_map<std::string, Entry> entries_ GUARDED_BY(mutex_);
};

}  // namespace parlo::socket
