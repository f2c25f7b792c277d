#pragma once
// Walks over the socket server's live connections under the contexts lock,
// and the sender's view read under it.
#include <memory>
#include <mutex>
#include <vector>

#include "core/Client.h"
#include "core/ParloModule.h"
#include "net/TcpServer.h"

namespace parlo::socket {

// Holds the contexts lock for its lifetime. Recursive: a walk may run
// clean-up that walks. What the holder logs is queued once the lock is
// released, so it never waits on the log queue under the lock.
class ContextsLock {
 public:
  explicit ContextsLock(ParloModule& m) : m_(m), lock_(m.xmlServer().contextsMutex()) {}
  ContextsLock(const ContextsLock&) = delete;
  ContextsLock& operator=(const ContextsLock&) = delete;

  std::vector<std::shared_ptr<net::Connection>>& entries() { return m_.xmlServer().contextsLocked(); }
  static TClient& client(const std::shared_ptr<net::Connection>& c) { return static_cast<TClient&>(*c); }

  // Calls f(TClient&) for each entry in list order, pausing after each.
  template <class F>
  void forEach(F&& f) {
    for (auto& c : entries()) {
      f(client(c));
      m_.throttle.pause();
    }
  }

 private:
  ParloModule& m_;
  log::DeferLogPosts defer_;  // declared before the lock: ends after its release
  std::lock_guard<std::recursive_mutex> lock_;
};

// The client's fields an action reads, taken under the contexts lock.
ClientView viewOf(ParloModule& m, TClient& client);

}  // namespace parlo::socket
