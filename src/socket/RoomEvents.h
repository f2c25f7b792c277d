#pragma once
// A node of a cluster: the notices of entries into and leaves from rooms
// that other nodes published, each with the room's event number from the
// store (cluster/SharedUsers.h). A member gets the events numbered after its
// own entry and before its leave. The store's answers to this node and the
// events of other nodes come over different connections, so an event may
// arrive before the answer to an entry that came before it, or after the
// answer to a leave that came after it: the events of the last seconds are
// kept, and a member's entry replays those numbered after it; and so are the
// members that left, which still get the events numbered before their leave.
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "net/Connection.h"
#include "socket/Client.h"

namespace parlo::socket {

struct RoomEvent {
  int64_t number = 0;
  std::string skip;   // the user it is about, who does not get it
  std::string frame;  // the notice as sent
  std::chrono::steady_clock::time_point arrived;
  uint64_t arrival = 0;  // this node's count of events, set by remember()
};

// A client that left a room: the events numbered between its entry and its
// leave are still its.
struct RoomLeaver {
  std::weak_ptr<net::Connection> connection;
  int64_t entry = 0;
  int64_t leave = 0;
  std::chrono::steady_clock::time_point arrived;
};

// Guarded by the contexts lock (Client.h), which also guards the members'
// entry numbers that it is checked against.
class RecentRoomEvents {
 public:
  void remember(const std::string& domain, const std::string& room, RoomEvent event) REQUIRES(contextsLocked);
  // The arrival number the next event will get.
  uint64_t nextArrival() const REQUIRES(contextsLocked) { return arrivals_ + 1; }
  void rememberLeaver(const std::string& domain, const std::string& room, RoomLeaver leaver)
      REQUIRES(contextsLocked);
  // The events of the room numbered after `entry` that arrived as
  // `fromArrival` or later, oldest first.
  std::vector<RoomEvent> after(const std::string& domain, const std::string& room, int64_t entry,
                               uint64_t fromArrival = 0) REQUIRES(contextsLocked);
  // Calls f(TClient&) for each client still connected that left the room
  // after event `number` and had entered it before.
  template <class F>
  void forEachLeaverBefore(const std::string& domain, const std::string& room, int64_t number, F&& f)
      REQUIRES(contextsLocked) {
    auto it = rooms_.find(key(domain, room));
    if (it == rooms_.end()) return;
    for (const RoomLeaver& leaver : it->second.leavers)
      if (leaver.entry < number && number < leaver.leave)
        if (auto connection = leaver.connection.lock()) f(clientOf(*connection));
  }
  void clear() REQUIRES(contextsLocked) { rooms_.clear(); }

 private:
  struct Recent {
    std::deque<RoomEvent> events;
    std::deque<RoomLeaver> leavers;
  };
  static std::string key(const std::string& domain, const std::string& room) { return domain + '\0' + room; }
  void forgetOld(Recent& recent, std::chrono::steady_clock::time_point now) REQUIRES(contextsLocked);
  Recent& roomAt(const std::string& domain, const std::string& room, std::chrono::steady_clock::time_point now)
      REQUIRES(contextsLocked);

  std::unordered_map<std::string, Recent> rooms_ GUARDED_BY(contextsLocked);
  uint64_t arrivals_ GUARDED_BY(contextsLocked) = 0;
};

}  // namespace parlo::socket
