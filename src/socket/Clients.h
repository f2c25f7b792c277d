#pragma once
// Walks over the socket server's live connections under the contexts lock,
// and the sender's view read under it.
#include <memory>
#include <mutex>
#include <vector>

#include "core/Client.h"
#include "core/ServerContext.h"
#include "net/ConnectionList.h"
#include "net/TcpServer.h"

namespace parlo::socket {

// Holds the contexts lock for its lifetime. Recursive: a walk may run
// clean-up that walks. What the holder logs is queued once the lock is
// released, so it never waits on the log queue under the lock.
class SCOPED_CAPABILITY ContextsLock {
 public:
  explicit ContextsLock(ServerContext& m) ACQUIRE(m.xmlServer().contexts().mutex())
      : list_(m.xmlServer().contexts()), lock_(list_.mutex()) {}
  ~ContextsLock() RELEASE() = default;
  ContextsLock(const ContextsLock&) = delete;
  ContextsLock& operator=(const ContextsLock&) = delete;

  // Takes one entry out by position (a walk that removes as it goes); all entries.
  void eraseAt(size_t index) NO_THREAD_SAFETY_ANALYSIS { list_.eraseAt(index); }
  void clear() NO_THREAD_SAFETY_ANALYSIS { list_.clear(); }
  const std::vector<std::shared_ptr<net::Connection>>& entries() NO_THREAD_SAFETY_ANALYSIS { return list_.entries(); }
  static TClient& client(const std::shared_ptr<net::Connection>& c) { return static_cast<TClient&>(*c); }

  // Calls f(TClient&) for each entry in list order.
  template <class F>
  void forEach(F&& f) NO_THREAD_SAFETY_ANALYSIS {
    for (auto& c : list_.entries()) {
      f(client(c));
    }
  }
  // Calls f(TClient&) for each client that is logged in and in `room` of
  // `domain`, in list order. f must not move clients between rooms.
  template <class F>
  void forEachInRoom(const std::string& domain, const std::string& room, F&& f) NO_THREAD_SAFETY_ANALYSIS {
    if (room.empty()) return;
    list_.forEachInGroup(roomKey(domain, room), [&](net::Connection& c) {
      f(static_cast<TClient&>(c));
    });
  }
  // Calls f(TClient&) for each logged-in administrator, in list order.
  template <class F>
  void forEachAdmin(F&& f) NO_THREAD_SAFETY_ANALYSIS {
    list_.forEachWatcher([&](net::Connection& c) { f(static_cast<TClient&>(c)); });
  }
  size_t roomSize(const std::string& domain, const std::string& room) NO_THREAD_SAFETY_ANALYSIS {
    return room.empty() ? 0 : list_.groupSize(roomKey(domain, room));
  }
  // After a change of the client's isLoggedIn, isAdmin, domainName or room:
  // puts it into the indexes its fields now call for.
  void reindex(TClient& c) NO_THREAD_SAFETY_ANALYSIS {
    list_.setGroup(c, c.isLoggedIn && !c.room.empty() ? roomKey(c.domainName, c.room) : std::string());
    list_.setWatcher(c, c.isLoggedIn && c.isAdmin);
  }

 private:
  static std::string roomKey(const std::string& domain, const std::string& room) { return domain + '\0' + room; }

  net::ConnectionList& list_;
  log::DeferLogPosts defer_;  // declared before the lock: ends after its release
  LockGuard<RecursiveMutex> lock_;
};

// The client's fields an action reads, taken under the contexts lock.
ClientView viewOf(ServerContext& m, TClient& client);

}  // namespace parlo::socket
