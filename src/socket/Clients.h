#pragma once
// Walks over the socket server's live connections under the contexts lock,
// and the sender's view read under it.
#include <memory>
#include <mutex>
#include <vector>

#include "core/FramedList.h"
#include "net/ConnectionList.h"
#include "net/TcpServer.h"
#include "socket/Client.h"
#include "socket/SocketParts.h"

namespace parlo::socket {

// Holds the contexts lock for its lifetime. Recursive: a walk may run
// clean-up that walks. What the holder logs is queued once the lock is
// released, so it never waits on the log queue under the lock. For the
// analysis it holds the role contextsLocked (Client.h): the clients' fields
// it guards are read and written through it, and the functions handed to
// its walks say so (REQUIRES(contextsLocked)).
class SCOPED_CAPABILITY ContextsLock {
 public:
  explicit ContextsLock(SocketParts& m) ACQUIRE(contextsLocked)
      : list_(m.socketServer.tcpServer().contexts()), lock_(list_.mutex()) {}
  ~ContextsLock() RELEASE() {}
  ContextsLock(const ContextsLock&) = delete;
  ContextsLock& operator=(const ContextsLock&) = delete;

  // Takes one entry out by position (a walk that removes as it goes); all entries.
  void eraseAt(size_t index) REQUIRES(contextsLocked) {
    list_.assertHeld();
    list_.eraseAt(index);
  }
  void clear() REQUIRES(contextsLocked) {
    list_.assertHeld();
    list_.clear();
  }
  const std::vector<std::shared_ptr<net::Connection>>& entries() REQUIRES(contextsLocked) {
    list_.assertHeld();
    return list_.entries();
  }
  static TClient& client(const std::shared_ptr<net::Connection>& c) { return clientOf(*c); }

  // Calls f(TClient&) for each entry in list order.
  template <class F>
  void forEach(F&& f) REQUIRES(contextsLocked) {
    list_.assertHeld();
    for (auto& c : list_.entries()) f(clientOf(*c));
  }
  // Calls f(TClient&) for each client that is logged in and in `room` of
  // `domain`, in list order. f must not move clients between rooms.
  template <class F>
  void forEachInRoom(const std::string& domain, const std::string& room, F&& f) REQUIRES(contextsLocked) {
    if (room.empty()) return;
    list_.assertHeld();
    list_.forEachInGroup(roomKey(domain, room), [&](net::Connection& c) {
      heldByThisWalk();
      f(clientOf(c));
    });
  }
  // Calls f(TClient&) for each logged-in administrator, in list order.
  template <class F>
  void forEachAdmin(F&& f) REQUIRES(contextsLocked) {
    list_.assertHeld();
    list_.forEachWatcher([&](net::Connection& c) {
      heldByThisWalk();
      f(clientOf(c));
    });
  }
  // How many administrators are logged in.
  size_t adminCount() REQUIRES(contextsLocked) {
    list_.assertHeld();
    return list_.watcherCount();
  }
  size_t roomSize(const std::string& domain, const std::string& room) REQUIRES(contextsLocked) {
    if (room.empty()) return 0;
    list_.assertHeld();
    return list_.groupSize(roomKey(domain, room));
  }
  // How many clients carry `domain` as their domainName.
  size_t domainCount(const std::string& domain) REQUIRES(contextsLocked) {
    list_.assertHeld();
    return list_.tagCount(domainTag(domain));
  }
  // Whether a client of `domain` has `nickName`, ignoring the case of ASCII letters.
  bool nickNameInUse(const std::string& domain, const std::string& nickName) REQUIRES(contextsLocked) {
    list_.assertHeld();
    return list_.tagCount(nickNameTag(domain, nickName)) > 0;
  }
  // After a change of the client's isLoggedIn, isAdmin, domainName, nickName
  // or room: puts it into the indexes its fields now call for.
  void reindex(TClient& c) REQUIRES(contextsLocked) {
    list_.assertHeld();
    list_.setGroup(c.connection, c.isLoggedIn && !c.room.empty() ? roomKey(c.domainName, c.room) : std::string());
    list_.setWatcher(c.connection, c.isLoggedIn && c.isAdmin);
    if (c.domainName.empty() && c.nickName.empty())
      list_.setTags(c.connection, {});
    else
      list_.setTags(c.connection, {domainTag(c.domainName), nickNameTag(c.domainName, c.nickName)});
  }

 private:
  // Inside a walk's call-back from the list, which knows nothing of the role:
  // the walk runs under this lock.
  static void heldByThisWalk() ASSERT_CAPABILITY(contextsLocked) {}
  static std::string roomKey(const std::string& domain, const std::string& room) { return domain + '\0' + room; }
  static std::string domainTag(const std::string& domain) { return 'd' + domain; }
  static std::string nickNameTag(const std::string& domain, const std::string& nickName) {
    return 'n' + domain + '\0' + toUpperAscii(nickName);
  }

  net::ConnectionList& list_;
  log::DeferLogPosts defer_;  // declared before the lock: ends after its release
  LockGuard<RecursiveMutex> lock_;
};

// The client's fields an action reads, taken under the contexts lock.
ClientView viewOf(SocketParts& m, TClient& client);
// The same, for a holder of the lock.
ClientView viewLocked(const TClient& client) REQUIRES(contextsLocked);

}  // namespace parlo::socket
